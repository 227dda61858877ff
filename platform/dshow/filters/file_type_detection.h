// The platform's file-type detection: the subtype of MEDIATYPE_Stream whose
// check-byte patterns (HKEY_CLASSES_ROOT "Media Type\{major}\{subtype}",
// values "0", "1", ...) match a file's bytes, else the subtype of the file's
// extension entry ("Media Type\Extensions\.ext", value "Subtype"), else
// MEDIASUBTYPE_NULL.
//
// A pattern is groups of four comma-separated fields: offset, count, mask,
// value (hexadecimal bytes; an empty mask means all bits; a negative offset
// counts from the end of the file). Every group must match. Groups that ask
// for more than kMaxCheckBytes bytes, or that are malformed, never match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "winbase/guid.h"
#include "winbase/types.h"

inline constexpr int kMaxCheckBytes = 4096;

// Reads `count` bytes at `offset` of the file; false when they are not all there.
using CheckByteReader = std::function<bool(std::int64_t offset, int count, BYTE* bytes)>;

// Whether the file (of `fileSize` bytes) matches the pattern text.
bool MatchesCheckBytes(const std::wstring& pattern, std::int64_t fileSize, const CheckByteReader& read);

// The detected subtype for the file at `path`.
GUID DetectStreamSubtype(const std::wstring& path, std::int64_t fileSize, const CheckByteReader& read);
