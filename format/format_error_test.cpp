#include "format/format_error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each error's words, as the report puts them after the directive: a
// directive the tool can never fill says why, and an error that is no fault
// of the directive's says no more than that it cannot be filled.
TEST(FormatErrorWordsTest, EachErrorHasItsWords) {
  struct WordsCase {
    FormatError error;
    std::string words;
  };
  const WordsCase cases[] = {
      {FormatError::None, "cannot be filled"},
      {FormatError::NoTemplate, "cannot be filled"},
      {FormatError::StarWidth, "takes its width from an argument the tool does not have"},
      {FormatError::StarPrecision, "takes its precision from an argument the tool does not have"},
      {FormatError::SecondConversion, "is a second conversion, and the value is taken only once"},
      {FormatError::OtherConversion,
       "takes an argument other than a string, which the tool does not have"},
      {FormatError::WideUnit, "cannot write a unit of the value"},
      {FormatError::OutputTooLong, "would make the output 2 GiB or more"},
      {FormatError::SinkRefused, "cannot be filled"},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    EXPECT_EQ(FormatErrorWords(c.error), c.words);
  }
}

}  // namespace
