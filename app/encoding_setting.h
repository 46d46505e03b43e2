// FILLTEMPLATE_ENCODING: how wide directives write the value, and with
// `utf-16` the file's own encoding.
#pragma once

#include "format/format_template.h"
#include "native_char.h"  // PathChar: the platform's path character

// The encoding that the setting's value names: null (unset or empty) and
// `latin1` name Latin1, `utf-8` and `utf8` name Utf8, `utf-16` and `utf16`
// name Utf16 (a UTF-16 file), in any case. False for any other value, which
// the run refuses before it opens the file.
bool ParseEncodingSetting(const PathChar* setting, WideEncoding& encoding);
