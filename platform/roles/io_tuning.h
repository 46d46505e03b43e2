// Every choice that tunes how a fill moves a file's bytes: the sizes of its
// reads and writes, when a stretch goes to the file straight from the
// template buffer, and where blocks are placed in their pages. Each says
// what chose it. The stream and the platforms take them from here alone.
#pragma once

#include <cstddef>
#include <cstdint>

// The read goes in stretches of 256 KiB, each scanned right after its read
// while it is still in the cache; the read also marks its line-end map in
// stretches of this size. 400 reads of 256 KiB cost what one read of 100 MB
// does (31.3 against 31.1 ms, the floor reading in such pieces).
inline constexpr std::size_t kFileFormStretch = std::size_t{256} << 10;

// The largest write: the system's cost per write is lost in the copying,
// and the staging stays in the cache while it is filled. A 30 MB file took
// 19.5 ms in 1 MiB writes, 20.7 ms in 256 KiB writes, 23 ms in 64 KiB
// writes; 4 MiB gained nothing more.
inline constexpr std::uint32_t kLargeWriteBlock = std::uint32_t{1} << 20;

// The staging area on the stack: all that a short output needs, so that a
// small fill takes no block from the memory role for its writes.
inline constexpr std::uint32_t kSmallWriteBlock = 4096;

// A stretch of the template's own bytes of at least this many goes to the
// file straight from the buffer, as a run of a gathered write, where the
// system has one; a shorter one costs less to copy into the staging than
// a run of its own (the system's look at each run, and one of the gathered
// write's kMaxGatheredRuns). Without the gathered write, a stretch that
// the staging copied cost a pass over the template from memory: a `%%`
// every 100 lines of 100 MB took 1.27 to 1.32 times the floor.
inline constexpr std::uint32_t kGatherFrom = 256;

// POSIX: a zeroed block of at least 4 MiB (the template buffer of a large
// file) is advised to use huge pages. Faulted in 4 KiB at a time, its pages
// cost more than the reads that fill them; with 2 MiB pages it takes one
// fault per 2 MiB instead of 512.
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
inline constexpr std::size_t kHugePageAdviceMinimum = 2 * kHugePageSize;

// The copy's page places. On AMD processors of family 19h (measured on an
// EPYC, Zen 4, on 100 MB in 1 MiB transfers) the kernel's copy between a
// buffer and the page cache (rep movsb) runs at half speed where the file's
// offset lies 1 to 15 bytes past the buffer's place in a 4 KiB page (write
// 53 ms against 26), and about 15 % slower from 16 to 31 bytes (30 ms);
// anywhere else at full speed (26 to 28 ms); reads alike (50 and 27 against
// 20.5 ms). Where the rule applies, the template buffer is placed half a
// page into a page (the C library's large blocks start 16 bytes in, where
// every read into them ran about 7 ms per 100 MB slower), a stretch is
// written straight from the buffer only where the copy runs at full speed,
// and the large staging starts at the place in its page where the next
// write lands. On an Intel Xeon (family 6, model 167) no such step showed:
// the rule is off there, on other processors not measured, on Windows and
// in the tests' fake.
struct CopyPlaceRule {
  bool applies = false;
};
inline constexpr std::uint32_t kCopyRuleFamily = 0x19;  // AMD, as CPUID leaf 1 gives it
inline constexpr std::uint64_t kCopyPage = 4096;
inline constexpr std::uint64_t kSlowCopyReach = 31;  // bytes past the source's place
// Where the rule applies, a zeroed block of at least kPlacedFrom bytes asked
// placed lies kPlacedOffset bytes past a page boundary: half a page, as far
// from the slow places as the output's drift against the template allows.
inline constexpr std::size_t kPlacedFrom = std::size_t{256} << 10;
inline constexpr std::size_t kPlacedOffset = 2048;

// Whether the system copies slowly between `from` and the file's offset
// `offset`, under `rule`.
constexpr bool CopiesSlowly(CopyPlaceRule rule, std::int64_t offset, std::uintptr_t from) {
  if (!rule.applies) return false;
  const std::uint64_t ahead = (static_cast<std::uint64_t>(offset) - from) % kCopyPage;
  return ahead - 1 < kSlowCopyReach;
}

// How far into an area at `area` to start staging for a write that lands at
// the file's offset `offset`: the offset's place in its page, so that the
// copy runs at full speed; 0 where the rule does not apply. An area staged
// so holds kCopyPage bytes more than it stages.
constexpr std::uint64_t StagingShift(CopyPlaceRule rule, std::int64_t offset, std::uintptr_t area) {
  return rule.applies ? (static_cast<std::uint64_t>(offset) - area) % kCopyPage : 0;
}
