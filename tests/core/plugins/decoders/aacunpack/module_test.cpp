// aacunpack.so as hosts meet it: registered from its module file, it is the
// filter intelligent connect puts between an AAC pin and a pin that takes
// PCM, and the chain decodes the whole file; the engine's way, by module
// file and class, makes the same filter.
#include "winbase/module.h"

#include <gtest/gtest.h>

#include "aac_fixture.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

TEST(AacunpackModuleTest, IntelligentConnectPutsTheRegisteredDecoderBehindAnAacPin) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto file = dir / "stereo.aac";
  ASSERT_TRUE(MakeTones(48000, 2, 0.5, file));
  videotest::VideoGraph graph;
  ASSERT_EQ(videotest::RegisterModule(L"" ORVA_BUILD_LIB_DIR "/aacunpack.ax"), S_OK);
  CComPtr<IBaseFilter> demux = videotest::DemuxSourceOn(file);
  ASSERT_NE(demux, nullptr);
  auto* sink = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_PCM; });
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(demux, L"demux");
  graph.Add(sinkRef, L"sink");
  ASSERT_EQ(graph.Graph()->Connect(videotest::FreePin(demux, PINDIR_OUTPUT), sink->Input()), S_OK);
  EXPECT_EQ(videotest::UpstreamFilterClass(sink->Input()), CLSID_AACAudioDecoder);
  ASSERT_EQ(graph.RunToEnd(60000), S_OK);
  EXPECT_EQ(PcmDifference(orvatest::DecodeToPcm(file), PcmOf(sink->Samples())), "");
}

TEST(AacunpackModuleTest, TheModuleFileMakesTheFilterByItsClass) {
  videotest::VideoGraph graph;  // COM on this thread
  CComPtr<IBaseFilter> filter =
      videotest::FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/aacunpack.ax", CLSID_AACAudioDecoder);
  ASSERT_NE(filter, nullptr);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_AACAudioDecoder);
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(&pins), S_OK);
  int count = 0;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK; pin->Release()) ++count;
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace aactest
