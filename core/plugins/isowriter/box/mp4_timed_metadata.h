// The timed-metadata track: "amf0" samples, each one AMF0 "onFI" record with
// the time of day (and the date when the clock is a calendar time).
#pragma once

#include <cstdint>

#include "core/plugins/isowriter/box/mp4_writer.h"

// The 16-byte "amf0" sample entry.
BoxBuffer* MP4Writer_AMF0Entry();

// A block holding one "onFI" record for `seconds` since 1970 (UTC) and
// `microseconds`: key "sd" with "%d-%m-%Y" when the year is after 1980, key
// "st" with "%H:%M:%S.mmm". Its times are left to the caller. Null without memory.
SampleBlock* MP4Sample_NewOnFI(int64_t seconds, int64_t microseconds);
