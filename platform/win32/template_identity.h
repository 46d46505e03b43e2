// Whether a place the report would write to is the template file: the
// report never writes into the file being filled, and never creates it.
#pragma once

#include <windows.h>

// Whether the report may write to the open handle `target`: a handle of a
// known kind (a closed or stray standard handle is none) that is known not
// to be the file at `template_path` (null: there is none). A disk file is
// known apart by its identity, the volume's serial number and the file's
// index; where one of the two shows no identity at all, it is not known
// apart and gets nothing. Where no template file opens, nothing can be
// written into it and the answer is yes.
bool MayWriteBesideTemplate(HANDLE target, const wchar_t* template_path);

// Whether the two paths name the same place, though no file need be there:
// each is resolved to its folder's real path (links, `.`, `..`, `/` and
// short names followed) and its last part, without a stream's name, and the
// two are compared as Windows compares names, ignoring case. A folder that
// does not open is taken as its full path.
bool NameTheSamePlace(const wchar_t* first, const wchar_t* second);
