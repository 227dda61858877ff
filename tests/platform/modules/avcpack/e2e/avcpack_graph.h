// avcpack as the engine uses it: loaded from its module file by CLSID, set
// up with the engine's call sequence for an RTMP output, fed by the
// synthetic capture device at a chosen size and rate.
#pragma once

#include <string>

#include "com/comptr.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "strmbase/graph_interfaces.h"
#include "support/video_test_filters.h"

namespace avcpacktest {

inline constexpr CLSID CLSID_H264Encoder = com::GuidLiteral("{A88889A8-3C2A-4A32-8EAA-755D491D02A0}");

// The filter from avcpack.ax, or null.
CComPtr<IBaseFilter> CreateAvcpack();

// The engine's options for an H.264 group publishing over RTMP with the
// desktop program's settings: profile Main, level 3.1, the default rate
// control preset (constant rate), I distance 50, quality 3; then
// deinterlacing and threading. The encoder's answer to SetOptions.
HRESULT SetUpLikeTheEngine(IBaseFilter* encoder, int videoBitrate);

// The synthetic device's "Test Pattern" delivering I420 at the size and frame interval.
CComPtr<IBaseFilter> TestPattern(int width, int height, REFERENCE_TIME interval);

using videotest::FreePin;

}  // namespace avcpacktest
