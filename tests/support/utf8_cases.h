// UTF-8 texts that the decoder must take, with their UTF-16 units, and
// texts it must refuse: the bounds of each form and each way a form can be
// wrong. The codec's own tests and the POSIX command line's decoding of its
// value both run these rows.
#pragma once

#include <string>
#include <vector>

// A text the decoder must accept: `utf8` holds its bytes, `units` the UTF-16 units it must yield,
// and `what` names the row.
struct ValidUtf8Case {
  const char* what;
  std::string utf8;
  std::u16string units;
};

// A text the decoder must refuse; `what` names the way its bytes are wrong.
struct InvalidUtf8Case {
  const char* what;
  std::string utf8;
};

// Built once, on the first call, as a function-local static and handed out by reference, so every
// test that runs the rows shares one vector. Rows pair the lowest and highest value of each byte
// length with its units; a four-byte form becomes two units, e.g. F0 90 80 80 is U+10000, the
// surrogate pair D800 DC00.
inline const std::vector<ValidUtf8Case>& ValidUtf8Cases() {
  static const std::vector<ValidUtf8Case> cases = {
      {"empty", "", u""},
      {"ASCII", "alpha", u"alpha"},
      {"lowest two-byte form", "\xC2\x80", u"\u0080"},
      {"two-byte form", "\xC3\xA9", u"\u00E9"},
      {"highest two-byte form", "\xDF\xBF", u"\u07FF"},
      {"lowest three-byte form", "\xE0\xA0\x80", u"\u0800"},
      {"three-byte form", "\xE2\x82\xAC", u"\u20AC"},
      {"last unit before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first unit after the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"highest three-byte form", "\xEF\xBF\xBF", u"\uFFFF"},
      {"lowest four-byte form", "\xF0\x90\x80\x80", u"\U00010000"},
      {"four-byte form", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"mixed", "a\xC3\xA9\xF0\x9F\x98\x80z", u"a\u00E9\U0001F600z"},
  };
  return cases;
}

// Rows cover overlong forms, surrogates, values above U+10FFFF, lead bytes that start no form,
// forms cut short at the end, and forms whose next byte is not a continuation. For example E0 80
// 80 would give U+0000 in three bytes where one suffices, so it counts as overlong.
inline const std::vector<InvalidUtf8Case>& InvalidUtf8Cases() {
  static const std::vector<InvalidUtf8Case> cases = {
      {"lone continuation byte", "\x80"},
      {"continuation byte after ASCII", "a\xBF"},
      {"overlong two-byte zero", "\xC0\x80"},
      {"overlong two-byte form", "\xC1\xBF"},
      {"overlong three-byte form", "\xE0\x80\x80"},
      {"highest overlong three-byte form", "\xE0\x9F\xBF"},
      {"overlong four-byte form", "\xF0\x80\x80\x80"},
      {"highest overlong four-byte form", "\xF0\x8F\xBF\xBF"},
      {"first surrogate", "\xED\xA0\x80"},
      {"last surrogate", "\xED\xBF\xBF"},
      {"surrogate pair encoded unit by unit", "\xED\xA0\xBD\xED\xB8\x80"},
      {"just above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"},
      {"byte FE", "\xFE"},
      {"byte FF", "\xFF"},
      {"two-byte form cut short", "\xC3"},
      {"three-byte form cut short", "\xE2\x82"},
      {"four-byte form cut short", "\xF0\x9F\x98"},
      {"cut short after a valid form", "\xC3\xA9\xC3"},
      {"ASCII where the second byte belongs", "\xC3\x41"},
      {"ASCII where the third byte belongs", "\xE2\x82\x41"},
      {"ASCII where the fourth byte belongs", "\xF0\x9F\x98\x41"},
      {"bad second byte of a three-byte form", "\xE2\x28\xA1"},
  };
  return cases;
}
