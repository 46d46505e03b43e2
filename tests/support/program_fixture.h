// A scratch file and the real program: writes the file, runs the program on
// it, and checks that the program printed nothing, as it never may.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/real_files.h"
#include "tests/support/run_program.h"

class ProgramTest : public ::testing::Test {
 protected:
  // Writes `content` to the file, runs the program on it with `value`, and
  // returns the status; the file's new bytes are then in `after`.
  int Fill(const std::string& content, const std::string& value) {
    WriteFileBytes(file, content);
    const ProgramRun run = RunProgram({file, value});
    EXPECT_EQ(run.output, "");
    after = ReadFileBytes(file);
    return run.status;
  }

  ScratchDir dir;
  std::string file = dir.File("template.txt");
  std::string after;
};
