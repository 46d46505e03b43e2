// The UTF-8 codec: the decoder takes exactly the encoder's forms, every
// character there is and nothing else, a whole text decodes into UTF-16 or
// is refused by the rows that the POSIX command line runs too, and UTF-16
// pairs its surrogates.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/utf8_cases.h"
#include "text/utf16.h"
#include "text/utf8_to_utf16.h"

namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
    text += ' ';
  }
  return text;
}

// Every character, U+0000 to U+10FFFF less the surrogates, encodes in the
// length its code asks for, decodes back to itself, and is refused when
// its last byte is missing.
TEST(Utf8CodecTest, EveryCharacterComesBackFromItsBytes) {
  for (std::uint32_t code = 0; code <= 0x10FFFF; ++code) {
    if (IsSurrogate(code)) continue;
    std::uint8_t bytes[kUtf8MaxLength] = {};
    const std::int32_t length = EncodeUtf8Character(code, bytes);
    ASSERT_EQ(length, Utf8Length(code)) << std::hex << code;
    std::uint32_t decoded = 0xFFFFFFFF;
    ASSERT_EQ(DecodeUtf8Character(bytes, static_cast<std::size_t>(length), &decoded), length)
        << std::hex << code << ": " << Hex(bytes, static_cast<std::size_t>(length));
    ASSERT_EQ(decoded, code);
    ASSERT_EQ(DecodeUtf8Character(bytes, static_cast<std::size_t>(length) - 1, &decoded), 0)
        << std::hex << code;
  }
}

// Whatever bytes the decoder takes are a character, no surrogate and at
// most U+10FFFF, in the encoder's form: no overlong form gets through.
// Every lead and second byte, with third and fourth bytes at the edges of
// the continuation bytes and beyond them.
TEST(Utf8CodecTest, TakesOnlyTheEncodersForms) {
  const std::uint8_t later_bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0xBE, 0xBF, 0xC0, 0xF5, 0xFF};
  for (int lead = 0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (std::uint8_t third : later_bytes) {
        for (std::uint8_t fourth : later_bytes) {
          const std::uint8_t bytes[] = {static_cast<std::uint8_t>(lead),
                                        static_cast<std::uint8_t>(second), third, fourth};
          std::uint32_t code = 0;
          const std::int32_t length = DecodeUtf8Character(bytes, sizeof bytes, &code);
          if (length == 0) continue;
          ASSERT_FALSE(IsSurrogate(code)) << Hex(bytes, sizeof bytes);
          ASSERT_LE(code, 0x10FFFFu) << Hex(bytes, sizeof bytes);
          std::uint8_t encoded[kUtf8MaxLength] = {};
          ASSERT_EQ(EncodeUtf8Character(code, encoded), length) << Hex(bytes, sizeof bytes);
          ASSERT_EQ(Hex(encoded, static_cast<std::size_t>(length)),
                    Hex(bytes, static_cast<std::size_t>(length)));
        }
      }
    }
  }
}

TEST(Utf8CodecTest, NoBytesStartNoCharacter) {
  std::uint32_t code = 7;
  const std::uint8_t byte = 'a';
  EXPECT_EQ(DecodeUtf8Character(&byte, 0, &code), 0);
  EXPECT_EQ(code, 7u);
}

TEST(Utf8ToUtf16Test, DecodesEveryValidText) {
  for (const ValidUtf8Case& c : ValidUtf8Cases()) {
    SCOPED_TRACE(c.what);
    std::u16string units(c.utf8.size(), u'\xFFFF');
    const std::ptrdiff_t stored = Utf8ToUtf16(c.utf8.data(), c.utf8.size(), units.data());
    ASSERT_GE(stored, 0);
    units.resize(static_cast<std::size_t>(stored));
    EXPECT_EQ(units, c.units);
  }
}

TEST(Utf8ToUtf16Test, RefusesEveryInvalidText) {
  for (const InvalidUtf8Case& c : InvalidUtf8Cases()) {
    SCOPED_TRACE(c.what);
    std::u16string units(c.utf8.size(), u'\0');
    EXPECT_EQ(Utf8ToUtf16(c.utf8.data(), c.utf8.size(), units.data()), -1);
  }
}

// Each row's text in a longer one: the decoder stops within the text it is
// given, and a fault in the middle of valid text is still a fault.
TEST(Utf8ToUtf16Test, JudgesATextByItsBytesAloneWhereverItLies) {
  for (const InvalidUtf8Case& c : InvalidUtf8Cases()) {
    SCOPED_TRACE(c.what);
    const std::string text = "caf\xC3\xA9 " + c.utf8 + " \xE2\x82\xAC";
    std::u16string units(text.size(), u'\0');
    EXPECT_EQ(Utf8ToUtf16(text.data(), text.size(), units.data()), -1);
  }
  // A valid text decodes alone even where invalid bytes follow it.
  const std::string text = "\xC3\xA9\xC3";
  std::u16string units(text.size(), u'\0');
  EXPECT_EQ(Utf8ToUtf16(text.data(), 2, units.data()), 1);
  EXPECT_EQ(units[0], u'\u00E9');
}

TEST(Utf16Test, PairsSurrogatesAndRefusesAHalfAlone) {
  const struct {
    const char* what;
    std::u16string units;  // followed by the string's zero unit
    std::int32_t taken;
    std::uint32_t code;
  } cases[] = {
      {"ASCII", u"a", 1, 0x61},
      {"last unit before the surrogates", u"\uD7FF", 1, 0xD7FF},
      {"first unit after the surrogates", u"\uE000", 1, 0xE000},
      {"lowest pair", u"\xD800\xDC00", 2, 0x10000},
      {"highest pair", u"\xDBFF\xDFFF", 2, 0x10FFFF},
      {"a pair then more", u"\xD83D\xDE00x", 2, 0x1F600},
      {"high half at the end", u"\xD800", 0, 0},
      {"high half before ASCII", u"\xD800\x61", 0, 0},
      {"two high halves", u"\xDBFF\xDBFF", 0, 0},
      {"low half first", u"\xDC00\xD800", 0, 0},
      {"low half alone", u"\xDFFF", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t code = 0;
    EXPECT_EQ(DecodeUtf16Character(c.units.c_str(), &code), c.taken);
    EXPECT_EQ(code, c.code);
  }
}

}  // namespace
