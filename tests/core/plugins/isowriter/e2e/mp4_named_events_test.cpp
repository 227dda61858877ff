// The writer's named events reach a callback registered the way the engine
// registers it: function and context through ICodecAPI, then the register
// property; the graph (demux source -> MP4 muxer) runs in this process, so
// the callback sits in the writer's own table. While the callback that
// announces the file runs, the sink is open: the host's calls then meet the
// recording's rules.
#include <gtest/gtest.h>

#include <mutex>

#include "com/taskmem.h"
#include "common/event_callback.h"
#include "core/plugins/isowriter/box/mp4_writer.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/isowriter/filter/mp4_renderer.h"
#include "mp4_graphrun_support.h"
#include "winbase/text.h"
#include "writer_graph.h"

namespace mp4e2e {
namespace {

constexpr MP4WriterClass kMuxerClass{&CLSID_MP4Muxer, L"orvantis MP4 Muxer", 1, 1,
                                     false,           L"DShowMP4Writer",     0, L"SOFTWARE\\orvantis\\MP4Muxer"};

// The engine's side: what the callback saw, and what the writer answered
// to calls made while it announced the file.
struct Host {
  CComPtr<IMP4Mux> mux;
  CComPtr<IFileSinkFilter> fileSink;
  std::mutex lock;
  std::vector<std::string> events;
  HRESULT setMuxType = S_OK;
  HRESULT setMuxParam = S_OK;
  HRESULT setFileName = E_FAIL;
  std::wstring currentFile;
};

LONG OnWriterEvent(LONG_PTR context, BSTR name, const wchar_t* text) {
  auto* host = reinterpret_cast<Host*>(context);
  std::lock_guard guard(host->lock);
  host->events.push_back(winbase::ToNarrow(name) + ": " + winbase::ToNarrow(text));
  if (!std::wstring_view(text).starts_with(L"File recording starts to: ")) return 0;
  host->setMuxType = host->mux->SetMuxType(MP4MUXTYPE_MOV);
  host->setMuxParam = host->mux->SetMuxParam(2);
  host->setFileName = host->fileSink->SetFileName(L"next.mp4", nullptr);
  LPOLESTR current = nullptr;
  if (host->fileSink->GetCurFile(&current, nullptr) == S_OK) host->currentFile = current;
  CoTaskMemFree(current);
  return 0;
}

HRESULT SetPointer(ICodecAPI* codec, const wchar_t* property, const void* pointer) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I8;
  value.llVal = reinterpret_cast<intptr_t>(pointer);
  return codec->SetValue(&FindProperty(kMP4WriterProperties, property)->id, &value);
}

struct EventCase {
  const char* dest;
  bool completes;
};

TEST(Mp4NamedEventsTest, RecordingEventsReachTheCallbackRegisteredThroughCodecApi) {
  const std::string clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  for (const EventCase& c : {EventCase{"events.mp4", true}, EventCase{"missing/events.mp4", false}}) {
    SCOPED_TRACE(c.dest);
    const std::string dest = (ScratchDir() / c.dest).string();
    HRESULT hr = S_OK;
    auto* writer = new CMP4Renderer(kMuxerClass, nullptr, &hr);
    e2e::WriterGraph graph(writer);
    ASSERT_EQ(hr, S_OK);
    Host host;
    CComPtr<ICodecAPI> codec;
    ASSERT_EQ(writer->NonDelegatingQueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&codec)), S_OK);
    ASSERT_EQ(writer->NonDelegatingQueryInterface(IID_IMP4Mux, reinterpret_cast<void**>(&host.mux)), S_OK);
    ASSERT_EQ(writer->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&host.fileSink)), S_OK);
    ASSERT_EQ(SetPointer(codec, L"PROPID_orvaEventCallbackFunction", reinterpret_cast<void*>(&OnWriterEvent)), S_OK);
    ASSERT_EQ(SetPointer(codec, L"PROPID_orvaEventCallbackContext", &host), S_OK);
    VARIANT any;
    VariantInit(&any);
    ASSERT_EQ(codec->SetValue(&FindProperty(kMP4WriterProperties, L"PROPID_orvaEventCallbackRegister")->id, &any),
              S_OK);

    ASSERT_EQ(graph.Build(clip, false, dest), "");
    const std::string result = graph.Run(60000, [](LONG, LONG_PTR, LONG_PTR) {});
    UnregisterEventCallback(reinterpret_cast<LONG_PTR>(&host), &OnWriterEvent);
    EXPECT_EQ(result.empty(), c.completes) << result;

    std::lock_guard guard(host.lock);
    if (!c.completes) {
      EXPECT_EQ(host.events, std::vector<std::string>{"error: Unable to write to file \"" + dest + "\""});
      continue;
    }
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"info: File recording starts to: " + dest, "info: File recording ends"}));
    EXPECT_EQ(host.setMuxType, E_FAIL);
    EXPECT_EQ(host.setMuxParam, E_UNEXPECTED);
    // A name given while recording is kept for the next on-the-fly recording only.
    EXPECT_EQ(host.setFileName, S_OK);
    EXPECT_EQ(winbase::ToNarrow(host.currentFile), dest);
    EXPECT_EQ(CountPackets(dest, "v"), CountPackets(clip, "v"));
  }
}

}  // namespace
}  // namespace mp4e2e
