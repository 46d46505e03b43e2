// How the report's one line reaches its destination on POSIX: whole or not
// at all, and never waiting, whatever the destination is and however many
// runs share it.
#pragma once

#include <cstddef>

// Whether the log at `log_path`, which does not exist yet, would be the
// template at `template_path` once created: both are resolved (symbolic
// links in their last part followed, their folders' real paths taken) and
// compared. True too when that cannot be told, so that the caller creates
// nothing it cannot tell apart from the template.
bool LogWouldBeTemplate(const char* log_path, const char* template_path);

// Writes the `size` bytes of `line` to `fd` as one piece or not at all:
//   - a regular file: the room is claimed first, and a write that still
//     comes out short is cut off again when nothing followed it;
//   - a pipe or FIFO: one write of at most PIPE_BUF bytes (longer lines are
//     dropped), which the system makes whole or refuses, through a
//     non-blocking description;
//   - a socket: one non-blocking send, once the socket shows room;
//   - a character device: one write through a non-blocking description.
// `fresh` says that `fd` is a description of the report's own, opened with
// O_NONBLOCK; otherwise (an inherited descriptor) no flag of it is changed:
// a pipe or device is opened anew through /proc/self/fd, or, where that is
// not possible, written only when poll shows room.
void WriteLineWhole(int fd, bool fresh, const char* line, std::size_t size);
