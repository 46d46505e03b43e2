// Whether the template the read stored is the file's whole content, which
// the rewrite needs: otherwise the bytes it missed would be lost or garbled.
#pragma once

#include <cstdint>

#include "app/fill_result.h"
#include "stream/text_stream.h"

enum class Coverage : std::uint8_t {
  Whole,        // the template is the whole file
  ReadFailed,   // a read failed
  FileChanged,  // the file was cut short or grew while it was read
  EndMark,      // a 1A ended the read before the file's end
  ZeroByte,     // a zero byte, which text never has, ended the template early
};

// Checks what the read of `measured` bytes stored (`stored` bytes at
// `template_bytes`); where the cause has a place in the template, puts it
// into `result`.
Coverage CheckTemplateCoversFile(FillResult& result, TextStream* stream,
                                 const std::uint8_t* template_bytes, std::uint64_t stored,
                                 std::int32_t measured);

// The reason a refusal for want of coverage gives.
Reason ReasonOf(Coverage coverage);
