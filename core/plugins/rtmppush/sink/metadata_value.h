// The key/value pairs a host hands to the RTMP writer for metadata, cue points
// and named records: an array of pointers to entries, each naming its value's
// type. The values stay the caller's.
#pragma once

#include "winbase/types.h"

// The value types of a MetadataValue.
inline constexpr int kMetadataWideText = 256;    // const wchar_t*
inline constexpr int kMetadataBoolean = 257;     // one byte, nonzero true
inline constexpr int kMetadataInteger = 258;     // a signed 32-bit integer
inline constexpr int kMetadataDouble = 259;      // a double
inline constexpr int kMetadataNarrowText = 260;  // const char*, UTF-8

struct MetadataValue {
  const wchar_t* name;
  const void* value;
  int type;
};
