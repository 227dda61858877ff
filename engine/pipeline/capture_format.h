// Helpers of the capture format negotiation shared with the
// capability query: the bitmap header of a video media type,
// the colour-format name of a subtype, and the search of a capture pin's
// capabilities for one subtype. Plain functions; they keep no state.
#pragma once

#include <cstdint>
#include <string>

#include "com/comptr.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/mtype.h"

namespace engine {

// A format candidate: size and frame interval (100 ns units).
struct FormatCandidate {
  int width = 0;
  int height = 0;
  std::int64_t interval = 0;
};

// Sets the frame interval and size of a VideoInfo or VideoInfo2 type (and
// the image size from `bits`, or from the type's own bit count when `bits` is
// below 1); false for other format types.
bool SetBitmapHeader(AM_MEDIA_TYPE& type, int width, int height, std::int64_t interval, int bits);
bool GetBitmapHeader(const AM_MEDIA_TYPE& type, int* width, int* height, std::int64_t* interval);
// The colour-format name: the FourCC characters, "RGB8" ... "RGB32", or "UNKNOWN".
std::wstring GetSubtypeName(REFGUID subtype);
// 10,000,000 / rate, truncated.
std::int64_t IntervalOfRate(double rate);

// The capability of `config` for `subtype` (GUID_NULL: any) that fits the
// request: an exact one (size inside its range, interval inside its range),
// else with `allowClosest` (or any subtype) the closest. Null when none; the
// caller frees the type (DeleteMediaType). `found` gets the size and interval to set.
AM_MEDIA_TYPE* FindSuitableMediaType(IAMStreamConfig* config, int width, int height, std::int64_t interval,
                                     REFGUID subtype, bool allowClosest, bool forceNtscRate, FormatCandidate* found);

// The capture pin's category through IKsPropertySet (the first pin that has
// it); true and the pin when that pin is the capture pin. `who` prefixes the log lines.
bool FindCapturePin(IBaseFilter* filter, const wchar_t* who, CComPtr<IPin>& pin);

}  // namespace engine
