// The last-error codes that callers act on, numbered as Windows numbers
// them, and how POSIX errno values travel among them.
#pragma once

#include <cstdint>

// Every other failure is some other nonzero code; 0 means no error.
inline constexpr std::uint32_t kErrorNone = 0;
inline constexpr std::uint32_t kErrorBrokenPipe = 109;    // every writer of a pipe has closed
inline constexpr std::uint32_t kErrorNegativeSeek = 131;  // a move before the file's start
inline constexpr std::uint32_t kErrorLockViolation = 33;  // another handle holds the fill lock
// Codes with this bit set carry a POSIX errno in their low bits: the bit
// that Windows leaves to applications' own codes, so that they can never be
// taken for a Windows code, nor for 0.
inline constexpr std::uint32_t kErrnoCodeBit = 0x20000000u;
// The value is not valid UTF-8 (POSIX), numbered as Windows numbers it.
inline constexpr std::uint32_t kErrorNoUnicodeTranslation = 1113;
