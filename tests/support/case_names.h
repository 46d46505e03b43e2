// Names each case of a parameterised test after its `name` member, so that
// a failure says which row of a table it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct ByName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};
