// Registration of a splitter's input formats with the platform's file-type
// detection under HKEY_CLASSES_ROOT "Media Type": check-byte patterns per
// subtype of MEDIATYPE_Stream (values "0", "1", ... and "Source Filter") and
// extension entries under "Media Type\Extensions"; and reading the bitmap
// header of a video media type.
#pragma once

#include <string>

#include "strmbase/mtype.h"
#include "winbase/registry.h"

// Opens `key` with full access and deletes its sub key (when one is named).
bool DeleteClassesRootKey(LPCWSTR key, LPCWSTR subKey);
// Creates or opens `key`\`subKey` and, when a text is given, sets the value to it.
bool SetClassesRootValue(LPCWSTR key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value);

// One check-byte pattern as value "0" of the subtype's key; the same subtype's
// key under the null major type and the extensions' keys (a list ended by
// null) are removed. Registry failures are not reported.
void RegisterSourcePattern(REFCLSID source, REFGUID subtype, LPCWSTR pattern, const LPCWSTR* extensions);
// The same with one value per pattern (a list ended by null), named by its position.
void RegisterSourcePatterns(REFCLSID source, REFGUID subtype, const LPCWSTR* patterns, const LPCWSTR* extensions);

// The registry text of a GUID, with braces.
std::wstring GuidText(REFGUID guid);

// The BITMAPINFOHEADER of a VideoInfo, MPEGVideo, VideoInfo2 or MPEG2Video
// format block; false (header zeroed) for other formats or a block too short
// to hold its structure.
bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);
