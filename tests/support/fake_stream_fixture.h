// A stream over the scripted platform, shared by the stream's and text
// mode's tests: Open() makes the fake file and opens it with an empty log,
// and the teardown closes what is still open and checks that nothing stays
// open or allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/reference/text_stream.h"
#include "tests/fake_platform.h"
#include "tests/support/random_text.h"

class FakeStreamTest : public testing::Test {
 protected:
  void Open(const std::string& content, std::uint32_t type = kFileTypeDisk) {
    os.SetContent(content);
    os.file_type = type;
    stream = OpenTextStream(os, kFakePath, kTestNotedByte, record);
    ASSERT_NE(stream, nullptr);
    os.ClearLog();
  }

  std::int32_t Close() {
    const std::int32_t result = CloseTextStream(stream);
    stream = nullptr;
    return result;
  }

  void TearDown() override {
    if (stream != nullptr) Close();
    EXPECT_EQ(os.open_handles(), 0);
    EXPECT_EQ(os.live_allocations(), 0);
  }

  FakePlatform os;
  TextStream record;  // the stream record, owned here as callers own theirs
  TextStream* stream = nullptr;
};
