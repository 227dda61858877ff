// avcunpack.so as hosts meet it: registered from its module file, it is the
// filter intelligent connect puts between an H.264 pin and a pin that takes
// I420, and the chain decodes the whole clip.
#include "winbase/module.h"

#include <gtest/gtest.h>

#include "com/cocreate.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "dshow/filters/platform_filters.h"
#include "h264_clips.h"
#include "support/temp_dir.h"

namespace avctest {
namespace {

TEST(AvcunpackModuleTest, IntelligentConnectPutsTheRegisteredDecoderBehindAnH264Pin) {
#if defined(__SANITIZE_THREAD__)
  // Connections run one at a time under the graph's lock; the base video filter's output
  // types look upstream (for a DVD navigator) while the upstream pin, locked, connects to
  // it, which the sanitizer takes for a lock-order inversion between the two filters.
  GTEST_SKIP() << "connection-time lock order of the base video filter";
#endif
  orvatest::TempDir dir("orva-avcunpack");
  const auto clip = dir / "clip.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.4 -c:v libx264", clip));
  videotest::VideoGraph graph;
  ASSERT_EQ(videotest::RegisterModule(L"" ORVA_BUILD_LIB_DIR "/avcunpack.ax"), S_OK);
  CComPtr<IBaseFilter> demux = videotest::DemuxSourceOn(clip);
  ASSERT_NE(demux, nullptr);
  auto* sink = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_I420; });
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(demux, L"demux");
  graph.Add(sinkRef, L"sink");
  ASSERT_EQ(graph.Graph()->Connect(videotest::FreePin(demux, PINDIR_OUTPUT), sink->Input()), S_OK);
  EXPECT_EQ(videotest::UpstreamFilterClass(sink->Input()), CLSID_H264Decoder);
  EXPECT_EQ(graph.RunToEnd(60000), S_OK);
  EXPECT_EQ(sink->Samples().size(), 10u);
}

}  // namespace
}  // namespace avctest
