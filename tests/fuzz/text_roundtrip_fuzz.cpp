// Text-mode writing, then reading back. Input: a flags byte (bits 0-1: the
// data is repeated 1 to 4 times, so that short inputs still fill several
// 4096-byte blocks and 5120-byte staging passes), a count of put-size bytes
// and those bytes, then the data; CR and 1A bytes are left out of it, since
// reading would not give them back as written.
//
// Properties: every put is accepted; the file then holds the data with each
// LF as CR LF; reopening and reading the whole file gives the data again;
// each close gives back every block and handle.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/reference/text_stream.h"
#include "tests/fake_platform.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/random_text.h"
#include "tests/support/text_model.h"

namespace {

struct WritePlan {
  std::string data;
  std::vector<std::uint8_t> put_codes;
};

WritePlan TakePlan(FuzzInput& input) {
  WritePlan plan;
  const int repeats = 1 + (input.Byte() & 3);
  plan.put_codes = input.Bytes(input.Byte());
  const std::vector<std::uint8_t> rest = input.Rest();
  std::string body(rest.begin(), rest.end());
  body.erase(std::remove_if(
                 body.begin(), body.end(),
                 [](char byte) { return byte == kModelCarriageReturn || byte == kModelEndMark; }),
             body.end());
  plan.data.reserve(body.size() * static_cast<std::size_t>(repeats));
  for (int i = 0; i < repeats; ++i) plan.data += body;
  return plan;
}

// One put from one code byte, its top two bits picking the kind: 1 to 64
// single-byte puts, or a block put of 1 to 64 bytes, of a multiple of 67
// bytes up to past the staging size, or of about the buffer's size.
// Returns the bytes put.
std::size_t Put(TextStream* stream, std::uint8_t code, const std::string& data, std::size_t at) {
  const std::size_t low = code & 63u;
  const std::size_t left = data.size() - at;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data()) + at;
  std::size_t size = 0;
  switch (code >> 6) {
    case 0:
      size = std::min(low + 1, left);
      for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK(PutByte(stream, bytes[i]) == bytes[i]);
      return size;
    case 1:
      size = low + 1;
      break;
    case 2:
      size = (low + 1) * 67;
      break;
    default:
      size = kStreamBufferSize - 32 + low;
      break;
  }
  size = std::min(size, left);
  const auto block = static_cast<std::int32_t>(size);
  FUZZ_CHECK(PutBlock(stream, bytes, block) == block);
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const WritePlan plan = TakePlan(input);

  FakePlatform fake;
  TextStream record;
  TextStream* stream = OpenTextStream(fake, kFakePath, kTestNotedByte, record);
  FUZZ_CHECK(stream != nullptr);
  std::size_t written = 0;
  for (std::size_t puts = 0; written < plan.data.size(); ++puts) {
    const std::uint8_t code =
        plan.put_codes.empty() ? 0 : plan.put_codes[puts % plan.put_codes.size()];
    written += Put(stream, code, plan.data, written);
  }
  FUZZ_CHECK(!stream->error);
  FUZZ_CHECK(CloseTextStream(stream) == 0);
  const std::string file = ModelWrite(plan.data);
  FUZZ_CHECK(fake.Content() == file);
  FUZZ_CHECK(fake.live_allocations() == 0 && fake.open_handles() == 0);

  stream = OpenTextStream(fake, kFakePath, kTestNotedByte, record);
  FUZZ_CHECK(stream != nullptr);
  std::vector<std::uint8_t> read_back(fake.bytes.size());
  const std::uint64_t stored = ReadItems(read_back.data(), 1, read_back.size(), stream);
  FUZZ_CHECK(stored == plan.data.size());
  FUZZ_CHECK(std::string(read_back.begin(),
                         read_back.begin() + static_cast<std::ptrdiff_t>(stored)) == plan.data);
  FUZZ_CHECK(CloseTextStream(stream) == 0);
  FUZZ_CHECK(fake.Content() == file);
  FUZZ_CHECK(fake.live_allocations() == 0 && fake.open_handles() == 0);
  return 0;
}
