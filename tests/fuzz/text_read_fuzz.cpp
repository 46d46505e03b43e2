// The text-mode read of a disk file, cut into requests of sizes taken from
// the input. Input: a flags byte (bit 0: requests go to ReadText itself
// rather than ReadItems; bits 1-2: the file body is repeated 1 to 4 times, so
// that short inputs still make files that cross the 4096-byte buffer and
// request boundaries), a count of request-size bytes and those bytes, then
// the file body.
//
// Properties: the open removes exactly one final 1A; one ReadItems of the
// file's length delivers what the model of text mode says; requests of any
// sizes deliver the same bytes; the end-mark flag tells whether a 1A stopped
// the read; the close gives back every block and handle.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/reference/text_mode.h"
#include "tests/reference/text_stream.h"
#include "tests/fake_platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/random_text.h"
#include "tests/support/text_model.h"

namespace {

struct ReadPlan {
  bool through_read_text = false;
  std::string content;
  std::vector<std::uint8_t> size_codes;
};

ReadPlan TakePlan(FuzzInput& input) {
  ReadPlan plan;
  const std::uint8_t flags = input.Byte();
  plan.through_read_text = (flags & 1u) != 0;
  const int repeats = 1 + ((flags >> 1) & 3);
  plan.size_codes = input.Bytes(input.Byte());
  const std::vector<std::uint8_t> body = input.Rest();
  for (int i = 0; i < repeats; ++i) plan.content.append(body.begin(), body.end());
  return plan;
}

constexpr std::size_t kLargestCodedSize = 64 * 97;

// A request size from one code byte. The top two bits pick the kind:
// small sizes (1 to 64, one byte among them), the size that makes the
// request end on the next CR of the file, sizes in steps of 97 up to past
// the 5120-byte staging size, and sizes around the 4096-byte buffer.
std::uint32_t RequestSize(std::uint8_t code, const FakePlatform& fake) {
  const std::uint32_t low = code & 63u;
  switch (code >> 6) {
    case 0:
      return low + 1;
    case 1: {
      const auto position = static_cast<std::size_t>(fake.position);
      const std::size_t left = position < fake.bytes.size() ? fake.bytes.size() - position : 0;
      const auto* at = left > 0 ? fake.bytes.data() + position : nullptr;
      const auto* cr =
          left > 0 ? static_cast<const std::uint8_t*>(std::memchr(at, '\r', left)) : nullptr;
      const std::size_t to_cr = cr != nullptr ? static_cast<std::size_t>(cr - at) : left;
      return static_cast<std::uint32_t>(to_cr + 1 + low % 2);
    }
    case 2:
      return (low + 1) * 97;
    default:
      return kStreamBufferSize - 32 + low;
  }
}

void CheckClosed(TextStream* stream, const FakePlatform& fake) {
  FUZZ_CHECK(CloseTextStream(stream) == 0);
  FUZZ_CHECK(fake.live_allocations() == 0);
  FUZZ_CHECK(fake.open_handles() == 0);
}

// One ReadItems of the file's length after the open.
std::string ReadWhole(const std::string& content, bool& stopped_at_end_mark) {
  FakePlatform fake;
  fake.SetContent(content);
  TextStream record;
  TextStream* stream = OpenTextStream(fake, kFakePath, kTestNotedByte, record);
  FUZZ_CHECK(stream != nullptr);
  FUZZ_CHECK(fake.Content() == ModelAfterOpen(content));

  std::vector<std::uint8_t> destination(fake.bytes.size());
  const std::uint64_t stored = ReadItems(destination.data(), 1, destination.size(), stream);
  FUZZ_CHECK(stored <= destination.size());
  stopped_at_end_mark = StoppedAtEndMark(stream);
  CheckClosed(stream, fake);
  return std::string(destination.begin(),
                     destination.begin() + static_cast<std::ptrdiff_t>(stored));
}

// Requests of the planned sizes, in turn and over again, until the data ends.
std::string ReadInPieces(const ReadPlan& plan, bool& stopped_at_end_mark) {
  FakePlatform fake;
  fake.SetContent(plan.content);
  TextStream record;
  TextStream* stream = OpenTextStream(fake, kFakePath, kTestNotedByte, record);
  FUZZ_CHECK(stream != nullptr);

  // Each request's destination is the tail of this block, so that a store
  // past the request's end is an overflow, without an allocation per request.
  const std::size_t largest_request =
      std::max<std::size_t>(plan.content.size() + 2, kLargestCodedSize);
  const auto block = std::make_unique<std::uint8_t[]>(largest_request);

  std::string delivered;
  // Every request that delivers anything takes at least one byte of the file.
  const std::size_t most_requests = plan.content.size() + 2;
  std::size_t requests = 0;
  for (bool more = true; more; ++requests) {
    FUZZ_CHECK(requests <= most_requests);
    const std::uint8_t code =
        plan.size_codes.empty() ? 0 : plan.size_codes[requests % plan.size_codes.size()];
    const std::uint32_t size = RequestSize(code, fake);
    FUZZ_CHECK(size <= largest_request);
    std::uint8_t* const destination = block.get() + (largest_request - size);
    std::size_t got = 0;
    if (plan.through_read_text) {
      const std::int32_t result = ReadText(stream->file, destination, size, stream->read_notes);
      FUZZ_CHECK(result >= 0 && static_cast<std::uint32_t>(result) <= size);
      got = static_cast<std::size_t>(result);
      more = got > 0;
    } else {
      const std::uint64_t result = ReadItems(destination, 1, size, stream);
      FUZZ_CHECK(result <= size);
      got = static_cast<std::size_t>(result);
      more = got == size;
    }
    delivered.append(reinterpret_cast<const char*>(destination), got);
  }
  FUZZ_CHECK(!stream->error);
  stopped_at_end_mark = StoppedAtEndMark(stream);
  CheckClosed(stream, fake);
  return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const ReadPlan plan = TakePlan(input);
  const std::string after_open = ModelAfterOpen(plan.content);
  const bool has_end_mark = after_open.find(kModelEndMark) != std::string::npos;

  bool whole_stopped = false;
  const std::string whole = ReadWhole(plan.content, whole_stopped);
  FUZZ_CHECK(whole == ModelRead(after_open));
  FUZZ_CHECK(whole_stopped == has_end_mark);

  bool pieces_stopped = false;
  FUZZ_CHECK(ReadInPieces(plan, pieces_stopped) == whole);
  FUZZ_CHECK(pieces_stopped == has_end_mark);
  return 0;
}
