// Graph pieces for the audio encoder tests: PCM media types, PCM cut into
// timed blocks for the test source, and the synthetic "Test Tone" capture
// device set to a rate, channel count and block length.
#pragma once

#include <cstdint>
#include <vector>

#include "com/comptr.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/mtype.h"
#include "support/video_test_filters.h"

namespace audiotest {

// 16-bit PCM in a WAVEFORMATEX type.
CMediaType PcmType(int rate, int channels);

// `pcm` in blocks of `blockFrames` sample frames (the last one shorter), each
// timed from its first sample.
std::vector<videotest::Frame> PcmBlocks(const std::vector<int16_t>& pcm, int rate, int channels, int blockFrames);

// The device bound, its format set and its blocks sized; null when any step fails.
CComPtr<IBaseFilter> ToneDevice(int rate, int channels, int blockFrames);

// Runs the graph until `done` holds (bounded only to end a failing test), then stops it.
HRESULT RunUntil(videotest::VideoGraph* graph, const std::function<bool()>& done);

}  // namespace audiotest
