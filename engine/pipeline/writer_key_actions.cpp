// The configuration keys that act on the running writers at once: the audio
// delay, the MP4 writer's record-on-the-fly control and file name, and the
// RTMP writer's reconnection. Runs on the caller of SetConfig (which holds
// the configuration lock) while the graph streams; the writer references are
// copied under m_graphPointersLock and the writers are called after it is
// left, so their own locks serialise these calls with their streaming threads.
#include "com/codecapi.h"
#include "common/debuglog.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "engine/pipeline/graph_builder.h"
#include "writer/interfaces.h"

namespace engine {
namespace {

GUID RecordOnTheFlyProperty() {
  return FindProperty(kMP4WriterProperties, std::wstring_view(L"PROPID_orvaMP4MuxerRecordOnTheFlyControl"))->id;
}

GUID ReconnectProperty() {
  return FindProperty(kRTMPWriterProperties, std::wstring_view(L"PROPID_orvaRTMPWReconnect"))->id;
}

// The writer's property interface when it supports the property.
CComQIPtr<ICodecAPI> SupportingProperty(IBaseFilter* writer, const GUID& property) {
  CComQIPtr<ICodecAPI> api(writer);
  if (api && api->IsSupported(&property) != S_OK) api.Release();
  return api;
}

}  // namespace

std::vector<CComPtr<IBaseFilter>> CGraphBuilder::RunningWriters() {
  std::vector<CComPtr<IBaseFilter>> writers;
  const int outputs = GetOutputCount();
  for (int i = 0; i < outputs && i < kMaxOutputs; ++i) {
    if (CComPtr<IBaseFilter> writer = WriterInSlot(i)) writers.push_back(writer);
  }
  return writers;
}

void CGraphBuilder::SendAudioDelayToWriters(int delay) {
  for (const CComPtr<IBaseFilter>& writer : RunningWriters()) {
    if (CComQIPtr<ISinkMode> mode(writer.p); mode) {
      orvaDbgLog(TRACE, 2, L"SinkOption: SetAudioDelay %d", delay);
      mode->SetAudioDelay(delay);
    }
  }
}

void CGraphBuilder::SendRecordControlToWriters(int control) {
  const GUID property = RecordOnTheFlyProperty();
  for (const CComPtr<IBaseFilter>& writer : RunningWriters()) {
    CComQIPtr<ICodecAPI> api = SupportingProperty(writer, property);
    if (!api) continue;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = control;
    if (SUCCEEDED(api->SetValue(&property, &value))) {
      orvaDbgLog(TRACE, 2, L"Setting option MP4MuxerRecordOnTheFlyControl: %d", control);
    }
  }
}

void CGraphBuilder::SendFileNameToRecordingWriters(const std::wstring& fileName) {
  const GUID property = RecordOnTheFlyProperty();
  for (const CComPtr<IBaseFilter>& writer : RunningWriters()) {
    CComQIPtr<IFileSinkFilter> sink(writer.p);
    if (sink && SupportingProperty(writer, property)) sink->SetFileName(fileName.c_str(), nullptr);
  }
}

void CGraphBuilder::ReconnectRtmpWriters() {
  const GUID property = ReconnectProperty();
  for (const CComPtr<IBaseFilter>& writer : RunningWriters()) {
    CComQIPtr<ICodecAPI> api = SupportingProperty(writer, property);
    if (!api) continue;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_INT;
    value.intVal = 0;
    if (const HRESULT hr = api->SetValue(&property, &value); FAILED(hr)) {
      orvaDbgLog(TRACE, 1, L"Rtmp ReconnectServer (PROPID_orvaRTMPWReconnect) failed: 0x%X", static_cast<unsigned>(hr));
    }
  }
}

}  // namespace engine
