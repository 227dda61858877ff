// The scripted clip bridge component (see scripted_clip_bridge.h).
#include "scripted_clip_bridge.h"

#include <atomic>

#include "com/builtin_classes.h"
#include "winbase/format.h"

namespace enginetest {
namespace {

// The top bit is set, so FAILED() holds for it, and the cast is needed because the literal does
// not fit a signed 32-bit value.
constexpr HRESULT kUnsupportedAudio = static_cast<HRESULT>(0x8004025C);
constexpr LONGLONG kClipLength = 40000000;
constexpr LONGLONG kLongClipLength = 909000000;

// Not owned, and null drops the entries. A sink hands the value current at its construction to its
// renderer base, so set the log before any sink is made.
std::atomic<dshowtest::ActionLog*> g_log{nullptr};
std::atomic<int> g_made{0};

void Log(const std::wstring& entry) {
  // The pointer is loaded once, so the test and the call use the same log even if another thread
  // replaces it in between.
  if (dshowtest::ActionLog* log = g_log.load()) log->Add(entry);
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

class ScriptedSink : public dshowtest::RecordingRenderer, public IClipBridgeSink {
 public:
  ScriptedSink(const std::wstring& name, LONG streams)
      : RecordingRenderer(name.c_str(), dshowtest::kSubtypeA, g_log.load()), name_(name), streams_(streams) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // The class reaches IUnknown through both bases, so the cast picks the one whose method table
    // the caller expects. Other interfaces are left to the renderer.
    if (iid == IID_IClipBridgeSink) return GetInterface(static_cast<IClipBridgeSink*>(this), object);
    return RecordingRenderer::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT Unused1() override { return E_NOTIMPL; }
  HRESULT Unused2() override { return E_NOTIMPL; }
  HRESULT Unused3() override { return E_NOTIMPL; }
  LONG GetStreamCount() override { return streams_; }
  HRESULT Unused5() override { return E_NOTIMPL; }
  HRESULT Unused6() override { return E_NOTIMPL; }
  HRESULT Flush() override {
    Log(name_ + L" Flush");
    return S_OK;
  }
  const std::wstring& SinkName() const { return name_; }

 private:
  const std::wstring name_;
  const LONG streams_;
};

std::wstring NameOf(IUnknown* sink) {
  CComQIPtr<IClipBridgeSink> bridgeSink(sink);
  // The downcast holds only because the sinks that offer this interface here are ScriptedSink
  // objects; another implementation would break it. A null pointer or an object without the
  // interface gives "none".
  return bridgeSink ? static_cast<ScriptedSink*>(bridgeSink.p)->SinkName() : L"none";
}

class ScriptedController : public CUnknown, public IClipBridgeController {
 public:
  ScriptedController() : CUnknown(L"Scripted clip bridge", nullptr) { ++g_made; }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // Callers asking for IDispatch get the same pointer, but the dispatch methods answer
    // E_NOTIMPL, so the controller works only through direct interface calls.
    if (iid == IID_IClipBridgeController || iid == IID_IDispatch) {
      return GetInterface(static_cast<IClipBridgeController*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT DeclareStream(BOOL isVideo, LONG, LONG) override {
    Log(winbase::FormatW(L"DeclareStream %d", isVideo));
    (isVideo ? video_ : audio_) = true;
    return S_OK;
  }
  HRESULT AttachSinkToGraph(IUnknown* graph, IUnknown** sink) override {
    return AddSink(graph, L"CaptureSink", 2, 0, sink);
  }
  HRESULT Unused3() override { return E_NOTIMPL; }
  // The start of the file name scripts the result, case-sensitively and with any folder counted:
  // "bad1" fails, "video1" gets one stream, "long1" two streams and the long length. A null name
  // counts as empty and gets two streams and the normal length. Refusals come before AddSink, so
  // they leave the graph untouched.
  HRESULT BuildClipGraph(BSTR fileName, IUnknown* graph, IUnknown** sink) override {
    const std::wstring name = fileName ? fileName : L"";
    if (StartsWith(name, L"bad")) return E_FAIL;
    if (StartsWith(name, L"noaudio") && audio_) return kUnsupportedAudio;
    const LONG streams = StartsWith(name, L"video") || StartsWith(name, L"noaudio") ? 1 : 2;
    return AddSink(graph, name, streams, StartsWith(name, L"long") ? kLongClipLength : kClipLength, sink);
  }
  HRESULT AttachRenderSource(IUnknown* sink, IUnknown*, LONG mode, IUnknown** source) override {
    Log(winbase::FormatW(L"AttachRenderSource %s %d", NameOf(sink).c_str(), mode));
    // The member keeps the newest render source alive and drops the one before it, while the
    // caller gets a reference of its own from QueryInterface.
    renderSource_ = static_cast<IBaseFilter*>(new dshowtest::RecordingRenderer(L"RenderSource", GUID_NULL));
    return renderSource_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
  }
  HRESULT BridgeGraphs(IUnknown* sink, IUnknown*, BOOL partial) override {
    // "null" means no sink was passed, whereas NameOf's "none" means an object that is not a
    // bridge sink.
    Log(winbase::FormatW(L"BridgeGraphs %s %d", sink ? NameOf(sink).c_str() : L"null", partial));
    return S_OK;
  }
  HRESULT SetNotifyTarget(LONG_PTR, UINT message) override {
    Log(winbase::FormatW(L"SetNotifyTarget %u", message));
    return S_OK;
  }
  HRESULT SetTimingValue(LONG value) override {
    Log(winbase::FormatW(L"SetTimingValue %d", value));
    return S_OK;
  }
  HRESULT Unused9() override { return E_NOTIMPL; }
  HRESULT Unused10() override { return E_NOTIMPL; }
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT RestartSegment() override {
    Log(L"RestartSegment");
    return S_OK;
  }

 private:
  // Puts a sink and a small media source into the graph and connects them. A length of 0, as for
  // the capture sink, leaves the sink without seeking.
  static HRESULT AddSink(IUnknown* graph, const std::wstring& name, LONG streams, LONGLONG length, IUnknown** sink) {
    CComQIPtr<IGraphBuilder> builder(graph);
    if (!builder) return E_POINTER;
    auto* filter = new ScriptedSink(name, streams);
    // A new filter starts with no references, so this takes the first one and frees the filter on
    // an early return unless the graph holds it too.
    CComPtr<IBaseFilter> held(static_cast<IBaseFilter*>(filter));
    if (length) filter->MakeSeekable(length);
    HRESULT hr = builder->AddFilter(held, name.c_str());
    if (FAILED(hr)) return hr;
    // A clip's media: a source whose stream ends at once, so the graph counts the sink as its renderer.
    auto* media = new dshowtest::NumberedSource(L"Media", 0);
    CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(media));
    if (FAILED(hr = builder->AddFilter(source, L"Media"))) return hr;
    if (FAILED(hr = builder->ConnectDirect(media->Output(), filter->Input(), nullptr))) return hr;
    // The caller receives its own reference, which stays valid when `held` lets go at the end.
    return held->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(sink));
  }

  bool video_ = false;
  bool audio_ = false;
  CComPtr<IBaseFilter> renderSource_;
};

CUnknown* NewScriptedController(IUnknown*, HRESULT*) { return new ScriptedController(); }

// Registering and removing use this same table, so a class added here is covered by both.
const com::ClassEntry kScriptedClasses[] = {{CLSID_ClipBridge, L"Scripted clip bridge", &NewScriptedController}};

}  // namespace

void SetClipBridgeLog(dshowtest::ActionLog* log) { g_log.store(log); }

void RegisterScriptedClipBridge() {
  // Reset before the class can be created, so the count covers only controllers made since this
  // registration. Destroying one does not lower it.
  g_made.store(0);
  com::RegisterBuiltinClasses(kScriptedClasses);
}

void UnregisterScriptedClipBridge() { com::RemoveBuiltinClasses(kScriptedClasses); }

int ScriptedClipBridgesMade() { return g_made.load(); }

}  // namespace enginetest
