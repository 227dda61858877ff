// Data messages and commands into the live RTMP connections of the current
// graph, through the RTMP writers' own interfaces. SendMetadata runs on the
// host's thread; SendRTMPCommand takes m_graphLock for its walk. Both copy
// each writer out of its slot under m_graphPointersLock and call it outside.
#include "common/debuglog.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

CComPtr<IBaseFilter> CGraphBuilder::WriterInSlot(int slot) {
  if (slot < 0 || slot >= kMaxOutputs) return nullptr;
  std::lock_guard guard(m_graphPointersLock);
  return m_graph.m_sinkFilter[slot];
}

HRESULT CGraphBuilder::SendMetadata(const std::wstring& handler, const std::wstring& json, const std::wstring& type,
                                    int output) {
  orvaDbgLog(TRACE, 1, L"CGraphBuilder::SendMetadata %d", output);
  const int first = output < 0 ? 0 : output;
  const int end = output < 0 ? GetOutputCount() : output + 1;
  HRESULT hr = S_OK;
  for (int i = first; i < end; ++i) {
    CComPtr<IBaseFilter> writer = WriterInSlot(i);  // an index past the ten slots finds none
    if (!writer) {
      orvaDbgLog(TRACE, 1, L"WARNING: CGraphBuilder::SendMetadata: NO SINK?");
      continue;
    }
    CComQIPtr<IRTMPMetadataSink> metadata(writer.p);
    if (!metadata) continue;
    orvaDbgLog(TRACE, 1, L"CGraphBuilder::SendMetadata %s %s %s", handler.c_str(), json.c_str(), type.c_str());
    hr = metadata->SendInvokeString(handler.c_str(), json.c_str(), type.c_str(), TRUE);
  }
  if (hr == E_INVALIDARG) LogErrorA(0, "SendMetaData Error: Invalid Json String?");
  return hr;
}

HRESULT CGraphBuilder::SendRTMPCommand(const std::wstring& stream, const std::wstring& command,
                                       const VARIANT* argument) {
  orvaDbgLog(TRACE, 1, L"SendRTMPCommand %s %s", MaskedText(stream).c_str(), command.c_str());
  COwnedLockGuard guard(m_graphLock);
  HRESULT hr = E_FAIL;
  const int outputs = GetOutputCount();
  for (int i = 0; i < outputs; ++i) {
    CComPtr<IBaseFilter> writer = WriterInSlot(i);
    if (!writer) {
      orvaDbgLog(TRACE, 1, L"Error: SendRTMPCommand: no RTMP?");
      continue;
    }
    CComQIPtr<IRTMPCommandSink> commands(writer.p);
    if (!commands) {
      orvaDbgLog(TRACE, 1, L"Error: SendRTMPCommand: no IRTMPCommandSink?");
      continue;
    }
    // The writer only reads the argument; the caller keeps it.
    hr = commands->SendRTMPCommand(stream.c_str(), command.c_str(), const_cast<VARIANT*>(argument));
  }
  return hr;
}

}  // namespace engine
