// Text that tests build their templates and values from, written once.
#pragma once

#include <string>

#include "native_char.h"  // PathChar: the platform's path character

// `text` `times` times over.
inline std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  repeated.reserve(text.size() * static_cast<std::size_t>(times > 0 ? times : 0));
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// `count` lines of about 30 bytes, "keyN = a value of some length", each
// ended by `line_end`, or by CR LF every `cr_lf_every` lines (0: never).
inline std::string Lines(int count, const std::string& line_end, int cr_lf_every = 0) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "key" + std::to_string(i) + " = a value of some length";
    text += cr_lf_every != 0 && i % cr_lf_every == 0 ? std::string("\r\n") : line_end;
  }
  return text;
}

// ASCII text in the platform's path characters, as settings and arguments come.
inline std::basic_string<PathChar> Native(const std::string& text) {
  return std::basic_string<PathChar>(text.begin(), text.end());
}
