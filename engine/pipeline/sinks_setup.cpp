// The writer list of a broadcast graph: one writer per output (one per
// encoder group of Windows Media outputs), and whether the graph can be used.
// Runs on the thread that builds the graph, under m_graphLock; the writer
// slots are written under m_graphPointersLock (the host's and the worker
// threads' readers take it too).
#include <set>

#include "common/debuglog.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/engine_events.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"

namespace engine {

// Sets up the writer of the outputs in `list` into the slot of `slot`; a
// failure keeps its reason for the host (the last error the set-up recorded).
HRESULT CGraphBuilder::SetupSinkInSlot(int sinkType, const std::vector<OutputConfiguration>& list, int slot,
                                       CComPtr<IBaseFilter>& secondFilter) {
  // The slot is copied out here and written back after SetupSink, so the slow set-up runs on
  // locals while readers of the slots can still take m_graphPointersLock.
  CComPtr<IBaseFilter> writer;
  int connected = 0;
  {
    std::lock_guard guard(m_graphPointersLock);
    writer = m_graph.m_sinkFilter[slot];
    connected = m_graph.m_sinkConnected[slot];
  }
  // An unchanged count after a failed SetupSink means it recorded no reason; LastErrorMessage
  // would then return an older, unrelated error, so a generic text with the HRESULT is used.
  const int errorsBefore = LastErrorCount();
  const HRESULT hr = SetupSink(sinkType, list, writer, secondFilter, connected);
  std::wstring failure;
  if (FAILED(hr)) {
    failure = LastErrorCount() != errorsBefore ? LastErrorMessage()
                                               : winbase::FormatW(L"the writer could not be set up (0x%08X)", hr);
  }
  {
    // The three fields change under one lock, so a reader never pairs a new writer with an old
    // flag. On success the empty text clears an earlier reason, which is how ReportFailedOutputs
    // tells the two apart.
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_sinkFilter[slot] = writer;
    m_graph.m_sinkConnected[slot] = connected;
    m_graph.m_sinkFailure[slot] = failure;
  }
  const EngineSettings settings = Settings();
  if (SUCCEEDED(hr) && (settings.m_useTcpSniffing || settings.m_autoApplyAdaptiveBitrate)) EnableSniffing();
  return hr;
}

// Works in two passes: the first sets up writers and carries on past failures, the second looks at
// which slots hold a writer and decides whether the graph can be used.
HRESULT CGraphBuilder::SetupSinks(CComPtr<IBaseFilter> (&secondFilters)[kMaxOutputs]) {
  const std::vector<OutputConfiguration> outputs = Outputs();
  const EncoderGroups groups = EncoderGroupMap();
  const int count = std::min(static_cast<int>(outputs.size()), kMaxOutputs);
  HRESULT accumulated = 0;
  std::set<int> handled;
  for (int i = 0; i < count; ++i) {
    const int sinkType = outputs[i].sinkType;
    // The output is skipped with its reason stored, and accumulated stays untouched. If nothing
    // but such outputs exist, the last line therefore has to supply E_FAIL itself.
    if (sinkType == kSinkIllegal) {
      LogErrorA(0, "Unknown sink type %d", sinkType);
      RecordIllegalDestination(i, outputs[i]);
      continue;
    }
    if (sinkType != kSinkWmvFile && sinkType != kSinkWmvNetwork) {
      // The OR keeps the severity bit of a failure, so FAILED(accumulated) holds once one set-up
      // has failed.
      accumulated |= SetupSinkInSlot(sinkType, {outputs[i]}, i, secondFilters[i]);
      continue;
    }
    // A group is set up when its first member comes up. With a group of outputs 1 and 3, i = 1
    // builds a list of both and fills slot 1; i = 3 is then found in handled and skipped.
    if (handled.contains(i)) continue;
    for (const auto& [key, group] : groups) {
      if (std::find(group.outputs.begin(), group.outputs.end(), i) == group.outputs.end()) continue;
      std::vector<OutputConfiguration> list;
      for (int member : group.outputs) {
        // Members past the slot limit are left out of the writer's list.
        if (member < count) list.push_back(outputs[member]);
        handled.insert(member);
      }
      const int first = group.outputs.front();
      accumulated |= SetupSinkInSlot(kSinkWmvNetwork, list, first, secondFilters[first]);
      break;
    }
  }

  int inUse = 0;
  for (int i = 0; i < count; ++i) {
    std::lock_guard guard(m_graphPointersLock);
    if (m_graph.m_sinkFilter[i]) {
      ++inUse;
      continue;
    }
    if (Setting(&EngineSettings::m_startStreamingWithAllSinks)) {
      LogErrorA(0, "At least one sink could not be used in the capture graph -> stopping");
      // StartConnectSinks reads this flag after BuildGraph and gives up with E_FAIL.
      m_sinkSetupFailed.store(1);
      return E_FAIL;
    }
  }
  if (inUse > 0) return S_OK;
  LogErrorA(0, "No Sinks are used in the capture graph -> stopping");
  m_sinkSetupFailed.store(1);
  // Also reached with an empty output list, where accumulated is 0; returning that would report
  // success for a graph without writers.
  return FAILED(accumulated) ? accumulated : E_FAIL;
}

void CGraphBuilder::RecordIllegalDestination(int index, const OutputConfiguration& output) {
  const std::wstring reason = output.url.empty() ? winbase::FormatW(L"output %d has no destination", index)
                                                 : winbase::FormatW(L"output %d: no writer takes the destination %s",
                                                                    index, LoggedAddress(output).c_str());
  SetLastError(kUnknownDestinationType, reason);
  std::lock_guard guard(m_graphPointersLock);
  m_graph.m_sinkFailure[index] = reason;
}

// The reasons are copied under the lock, and logging and notifying happen after it is released, so
// neither runs with the slots locked.
void CGraphBuilder::ReportFailedOutputs() {
  std::vector<std::pair<int, std::wstring>> failures;
  {
    std::lock_guard guard(m_graphPointersLock);
    for (int i = 0; i < kMaxOutputs; ++i) {
      if (!m_graph.m_sinkFailure[i].empty()) failures.emplace_back(i, m_graph.m_sinkFailure[i]);
    }
  }
  CComQIPtr<IMediaEventSink> sink(Graph().p);
  for (const auto& [index, reason] : failures) {
    LogErrorW(0, L"Output %d failed at start, the others go on: %s", index, reason.c_str());
    if (sink) sink->Notify(ENGINE_OUTPUT_FAILED, index, reinterpret_cast<LONG_PTR>(reason.c_str()));
  }
}

// Looks at the whole slot array. A Windows Media group counts once, because its writer sits in a
// single slot.
int CGraphBuilder::WriterSlotsInUse() {
  std::lock_guard guard(m_graphPointersLock);
  int inUse = 0;
  for (const CComPtr<IBaseFilter>& writer : m_graph.m_sinkFilter) inUse += writer ? 1 : 0;
  return inUse;
}

}  // namespace engine
