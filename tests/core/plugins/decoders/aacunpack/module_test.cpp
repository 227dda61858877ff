// aacunpack.so as hosts meet it: registered from its module file, it is the
// filter intelligent connect puts between an AAC pin and a pin that takes
// PCM, and the chain decodes the whole file; the engine's way, by module
// file and class, makes the same filter.
#include "winbase/module.h"

#include <gtest/gtest.h>

#include "aac_fixture.h"
#include "com/cocreate.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "dshow/filters/platform_filters.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

using EntryPoint = HRESULT (*)();

TEST(AacunpackModuleTest, IntelligentConnectPutsTheRegisteredDecoderBehindAnAacPin) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto file = dir / "stereo.aac";
  ASSERT_TRUE(MakeTones(48000, 2, 0.5, file));
  HMODULE module = LoadLibraryW(L"" ORVA_BUILD_LIB_DIR "/aacunpack.ax");
  ASSERT_NE(module, nullptr);
  auto doRegister = reinterpret_cast<EntryPoint>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_NE(doRegister, nullptr);
  videotest::VideoGraph graph;
  ASSERT_EQ(doRegister(), S_OK);

  CComPtr<IBaseFilter> demux;
  ASSERT_EQ(CoCreateInstance(CLSID_DemuxSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&demux)),
            S_OK);
  CComPtr<IFileSourceFilter> source;
  demux->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
  ASSERT_EQ(source->Load(file.wstring().c_str(), nullptr), S_OK);
  auto* sink = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_PCM; });
  CComPtr<IBaseFilter> sinkRef(sink);
  graph.Add(demux, L"demux");
  graph.Add(sinkRef, L"sink");
  ASSERT_EQ(graph.Graph()->Connect(videotest::FreePin(demux, PINDIR_OUTPUT), sink->Input()), S_OK);

  PIN_INFO upstream{};
  CComPtr<IPin> decoderOutput;
  ASSERT_EQ(sink->Input()->ConnectedTo(&decoderOutput), S_OK);
  ASSERT_EQ(decoderOutput->QueryPinInfo(&upstream), S_OK);
  CLSID clsid{};
  upstream.pFilter->GetClassID(&clsid);
  upstream.pFilter->Release();
  EXPECT_EQ(clsid, CLSID_AACAudioDecoder);
  ASSERT_EQ(graph.RunToEnd(60000), S_OK);
  EXPECT_EQ(PcmDifference(orvatest::DecodeToPcm(file), PcmOf(sink->Samples())), "");
}

TEST(AacunpackModuleTest, TheModuleFileMakesTheFilterByItsClass) {
  videotest::VideoGraph graph;  // COM on this thread
  CComPtr<IBaseFilter> filter = videotest::FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/aacunpack.ax", CLSID_AACAudioDecoder);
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
