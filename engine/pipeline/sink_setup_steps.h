// Steps of a writer set-up shared by the writer files: the destination text a
// writer receives, the "AllowDomain" pattern test and the option setters.
// They run on the thread that builds the graph.
#pragma once

#include <string>

#include "com/codecapi.h"
#include "engine/config/engine_settings.h"
#include "engine/pipeline/output_configuration.h"
#include "strmbase/interfaces.h"

namespace engine {

// The sink types of the MPEG-2 writers (elementary, transport, program
// stream, HLS), which take their destination through INetSink.
bool IsMpeg2SinkType(int sinkType);

// The URL, then "+" and the stream name when that is longer than one character.
std::wstring WriterDestination(const OutputConfiguration& output);

// `patterns` holds entries separated by ";", each cut at every "*" into
// fragments (empty ones dropped). An entry matches when its fragments occur
// in the host of `url` in their order ("*" stands for any run of
// characters, so "a*b" needs a "b" after an "a"). An empty list matches nothing.
bool UrlMatchesPatternList(const std::wstring& url, const std::wstring& patterns);

// The ICodecAPI properties of the MP4, TS, HLS and RTMP writers.
void SetWriterProperties(ICodecAPI* api, const EngineSettings& settings);
// ISinkMode, then the RTMP options (credentials never logged); `api` may be null.
void SetWriterModes(IBaseFilter* writer, ICodecAPI* api, const EngineSettings& settings);
HRESULT SetSniffing(ICodecAPI* api, bool on);
// S_FALSE when the writer does not report it.
HRESULT ReadTimeForConnectionResponse(ICodecAPI* api, int& milliseconds);

}  // namespace engine
