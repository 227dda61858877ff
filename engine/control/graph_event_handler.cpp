/*
 * Turns the graph's queued events into engine calls and host events. One window message empties
 * the whole queue: OnMediaControlEvent passes each event to Handle, and a Drain record collects
 * what the batch has shown so far. Handlers that find the graph at an end only mark the Drain
 * through Stop; Finish acts on that mark once the queue is empty, so the graph is not torn down
 * under events still waiting. lostSinks_ outlives a batch and links a writer's earlier
 * disconnected status to the error abort that follows it.
 */
#include "engine/control/graph_event_handler.h"

#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "engine/control/json_text.h"
#include "engine/pipeline/engine_events.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"
#include "winbase/text.h"

namespace engine {
namespace {

// These numbers reach the host as decimal text. The first four are event types; kMp4FailureReason
// is a stop reason and goes out through OnStop.
constexpr int kStatisticsType = 10;
constexpr int kStatusType = 11;
constexpr int kClipEndedType = 111;
constexpr int kRemoteExitType = 112;
constexpr int kMp4FailureReason = 90;
// The second parameter of a writer's EC_ERRORABORT for an output that takes no more data.
constexpr LONG_PTR kWriterOutputLost = 2;

constexpr HRESULT kRtmpDisconnected = static_cast<HRESULT>(0x80040411);
constexpr HRESULT kRtmpReconnecting = static_cast<HRESULT>(0x80040412);

std::wstring Decimal(int value) { return winbase::FormatW(L"%d", value); }

// The sink id as the inside of a JSON string.
std::wstring SinkId(LONG_PTR param) { return JsonStringContent(reinterpret_cast<const char*>(param)); }

// A null pointer gives -1, which matches none of the status values 0, 1 and 2 that the callers
// test, so such an event falls through their branches.
LONG PointedValue(LONG_PTR param) { return param ? *reinterpret_cast<const LONG*>(param) : -1; }

// Only a full disk gets words of its own. That error yields "(0x80070070: the disk is full)"; any
// other shows just its hexadecimal code.
std::wstring AbortText(HRESULT error) {
  const wchar_t* known = error == HRESULT_FROM_WIN32(ERROR_DISK_FULL) ? L": the disk is full" : L"";
  return winbase::FormatW(L"the broadcast stopped on an error of a filter (0x%08X%s)", error, known);
}

}  // namespace

LRESULT GraphEventHandler::OnMediaControlEvent(UINT message, WPARAM, LPARAM lParam, BOOL* handled) {
  *handled = TRUE;
  orvaDbgLog(TRACE, 4, L"Ax:OnMediaControlEvent %u %d", message, static_cast<int>(lParam));
  Drain drain;
  // The interface is asked for again before each event, because handling one can run host code
  // that changes the graph. A null answer ends the loop.
  for (CComPtr<IMediaEventEx> events = engine_.MediaEvent(); events; events = engine_.MediaEvent()) {
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // With a timeout of 0 the call does not wait, so an empty queue fails at once and ends the
    // drain.
    if (FAILED(events->GetEvent(&code, &param1, &param2, 0))) break;
    Handle(drain, code, param1, param2);
    // The parameters may point to strings or records owned by the event, so they are freed only
    // after Handle has finished reading them.
    events->FreeEventParams(code, param1, param2);
  }
  Finish(drain);
  return 0;
}

void GraphEventHandler::Handle(Drain& drain, LONG code, LONG_PTR param1, LONG_PTR param2) {
  switch (code) {
    case EC_COMPLETE:
    case EC_USERABORT:
      orvaDbgLog(TRACE, 3, L"%s", code == EC_COMPLETE ? L"EC_COMPLETE" : L"EC_USERABORT");
      if (code == EC_COMPLETE && engine_.StoppingBroadcast()) return;  // the stop ended the streams
      // Completion brings no reason of its own, so the type of the batch's last report serves.
      // Statistics followed by EC_COMPLETE stop with 10; EC_COMPLETE alone stops with 0.
      Stop(drain, drain.batchCode);
      host_.Repaint();
      return;
    case EC_ERRORABORT: return OnErrorAbort(drain, param1, param2);
    case EC_STATE_CHANGE:
      orvaDbgLog(TRACE, 3, L"EC_STATE_CHANGE %d", static_cast<int>(param1));
      // Ids left from an earlier run would raise the lost count in OtherOutputsGoOn and could stop
      // a broadcast that still has working outputs.
      lostSinks_.clear();  // a broadcast that runs: its writers start afresh
      return;
    case EC_QUALITY_CHANGE: orvaDbgLog(TRACE, 3, L"EC_QUALITY_CHANGE"); return;
    case EC_SHUTTING_DOWN: orvaDbgLog(TRACE, 3, L"EC_SHUTTING_DOWN"); return;
    case EC_CLOCK_CHANGED: orvaDbgLog(TRACE, 3, L"EC_CLOCK_CHANGED"); return;
    case EC_VMR_RENDERDEVICE_SET: orvaDbgLog(TRACE, 3, L"EC_VMR_RENDERDEVICE_SET"); return;
    case EC_PAUSED:
      orvaDbgLog(TRACE, 1, L"OnMediaControlEvent EC_PAUSE (%d,%x) %d %d %x %x", code, code, static_cast<int>(param1),
                 static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
      return;
    case EC_FULLSCREEN_LOST:
      orvaDbgLog(TRACE, 3, L"EC_FULLSCREEN_LOST");
      host_.Repaint();
      return;
    case EC_LOADSTATUS: {
      const wchar_t* texts[] = {L"EC_LOADSTATUS - connecting", L"EC_LOADSTATUS - opening", L"EC_LOADSTATUS - open"};
      // The values 4 to 6 map to entries 0 to 2, so 5 logs "opening"; the range test keeps other
      // values from indexing outside the array.
      orvaDbgLog(TRACE, 3, L"%s", param1 >= 4 && param1 <= 6 ? texts[param1 - 4] : L"EC_LOADSTATUS - ?");
      return;
    }
    case SOURCE_BRIDGE_CLIP_ENDED:
      // Once the batch is stopping, batchCode holds the stop reason that Finish sends, so a later
      // report must not overwrite it. That report then goes out under the stop reason as its type.
      if (!drain.stop) drain.batchCode = kClipEndedType;
      orvaDbgLog(TRACE, 3, L"SOURCE_BRIDGE_CLIP_ENDED");
      Report(drain.batchCode, winbase::FormatW(L"%i", static_cast<int>(PointedValue(param1))).c_str());
      return;
    case EXIT_APPLICATION_FROM_REMOTE:
      if (!drain.stop) drain.batchCode = kRemoteExitType;
      orvaDbgLog(TRACE, 3, L"EXIT_APPLICATION_FROM_REMOTE");
      Report(drain.batchCode, nullptr);
      return;
    case EC_ORVA_CRITICAL:
      orvaDbgLog(TRACE, 3, L"EC_ORVA_CRITICAL");
      if (param1 == 1) orvaDbgLog(TRACE, 3, L"AUTH_FAILED");
      Stop(drain, drain.batchCode);
      host_.Repaint();
      return;
    case EC_ORVA_RTMP_WRITER_STATS: return OnWriterStatistics(drain, param1, param2);
    case EC_ORVA_RTMP_WRITER_STATUS: return OnWriterStatus(drain, param1, param2);
    case EC_ORVA_MP4_MUX_STATUS: return OnMuxStatus(drain, param1, param2);
    case ENGINE_OUTPUT_FAILED: return OnOutputFailed(drain, param1, param2);
    default:
      orvaDbgLog(TRACE, 1, L"OnMediaControlEvent UNKNOWN(%d,%x) %d %d %x %x", code, code, static_cast<int>(param1),
                 static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
  }
}

void GraphEventHandler::OnErrorAbort(Drain& drain, LONG_PTR param1, LONG_PTR param2) {
  orvaDbgLog(TRACE, 1, L"OnMediaControlEvent EC_ERRORABORT %d %d %x %x", static_cast<int>(param1),
             static_cast<int>(param2), static_cast<unsigned>(param1), static_cast<unsigned>(param2));
  const HRESULT error = static_cast<HRESULT>(param1);
  if (error == kVideoTimeout) {
    engine_.SetLastError(kVideoTimeout, L"Video Timeout");
  } else if (error == kAudioTimeout) {
    engine_.SetLastError(kAudioTimeout, L"Audio Timeout");
    // Finish needs this flag, as an audio timeout does not end the graph when the first video
    // source is a capture card.
    drain.audioTimeout = true;
  } else if (error == NS_E_NOCONNECTION) {
    LogErrorA(0, "No Network Connection to Server (NS_E_NOCONNECTION)");
    engine_.SetLastError(NS_E_NOCONNECTION, L"Wmv: No Network Connection to Server");
  } else if (OtherOutputsGoOn(param2)) {
    orvaDbgLog(TRACE, 0, L"An output's stream is lost for good: the other outputs go on");
    // Returning before Stop leaves the graph running, unless another event of the same batch has
    // already stopped it.
    return;
  } else if (param2 != kWriterOutputLost) {
    // The host reads why the broadcast stopped, not the last error of an earlier step.
    engine_.SetLastError(error, AbortText(error));
  }
  // The event's second parameter becomes the stop reason. For a lost writer output that is 2, and
  // the last error set by its disconnected status stays in place.
  Stop(drain, static_cast<int>(param2));
  host_.Repaint();
}

// Compares the writers in use with the distinct sinks lost. With three writers and one lost, 3 > 1
// and the rest go on; with two of two lost, 2 > 2 fails and the broadcast stops. The disconnected
// status has to arrive before the abort, since an empty set answers false.
bool GraphEventHandler::OtherOutputsGoOn(LONG_PTR param2) {
  if (param2 != kWriterOutputLost || lostSinks_.empty()) return false;
  // The engine restarts the whole broadcast itself in the other reconnect modes.
  if (engine_.Setting(&EngineSettings::m_useInternalReconnect) != 1) return false;
  return engine_.WriterSlotsInUse() > static_cast<int>(lostSinks_.size());
}

void GraphEventHandler::OnWriterStatistics(Drain& drain, LONG_PTR param1, LONG_PTR param2) {
  orvaDbgLog(TRACE, 3, L"EC_ORVA_RTMP_WRITER_STATS");
  // The graph manager's copy of the writer's record: the adaptation first.
  if (param1) engine_.AdaptiveBitrate(*reinterpret_cast<RTMPWriterStatistics*>(param1));
  if (!drain.stop) drain.batchCode = kStatisticsType;
  const std::wstring cpuText = engine_.GetConfig(L"CpuLoad");
  // An empty setting is reported as -1, which keeps an unknown load apart from a real 0.
  const int cpuLoad = cpuText.empty() ? -1 : static_cast<int>(std::wcstol(cpuText.c_str(), nullptr, 10));
  // Stands in for a missing record, so the text is still complete with zeros. The highest index
  // read below is 13, within the 16 entries.
  static const LONG kNone[16] = {};
  // The record is read by position as a row of LONGs. The indexes passed below follow the order of
  // the JSON members, not that of the record, so a change in the record's layout must be carried
  // over here.
  const LONG* values = param1 ? reinterpret_cast<const LONG*>(param1) : kNone;
  const std::wstring text = winbase::FormatW(
      L"{\"sinkId\" : \"%s\", \"outputBufferSize\" : %d, \"outputBufferFillness\" : %d, \"outputBitrateDefault\" : "
      L"%d, \"outputBitrateFallback\" : %d, \"videoBitrate\" : %d, \"roundTripTime\" : %lu, \"cpuLoad\" : %d}",
      SinkId(param2).c_str(), values[0], values[1], values[6], values[2], values[13], values[8], cpuLoad);
  Report(drain.batchCode, text.c_str());
}

void GraphEventHandler::OnWriterStatus(Drain& drain, LONG_PTR param1, LONG_PTR param2) {
  orvaDbgLog(TRACE, 3, L"EC_ORVA_RTMP_WRITER_STATUS");
  if (!drain.stop) drain.batchCode = kStatusType;
  const LONG status = PointedValue(param1);
  const std::string sinkId = param2 ? reinterpret_cast<const char*>(param2) : "";
  const wchar_t* state = nullptr;
  if (status == 0) {
    state = L"connected";
    // A sink that connects again no longer counts as lost. The reconnecting status leaves the set
    // as it is.
    lostSinks_.erase(sinkId);
  } else if (status == 1) {
    lostSinks_.insert(sinkId);
    state = L"disconnected";
    engine_.SetLastError(kRtmpDisconnected, L"RTMP: disconnected");
  } else if (status == 2) {
    state = L"reconnecting";
    engine_.SetLastError(kRtmpReconnecting, L"RTMP: reconnecting");
  }
  if (!state) return;  // the writer sends no other status
  const std::wstring text =
      winbase::FormatW(L"{\"sinkId\" : \"%s\", \"connectionStatus\" : \"%s\"}", SinkId(param2).c_str(), state);
  Report(drain.batchCode, text.c_str());
}

// An output that failed at start while the others run: told as its status
// "failed" with the reason, as a writer's status events tell a lost stream.
void GraphEventHandler::OnOutputFailed(Drain& drain, LONG_PTR param1, LONG_PTR param2) {
  if (!drain.stop) drain.batchCode = kStatusType;
  const std::vector<OutputConfiguration> outputs = engine_.Outputs();
  const auto index = static_cast<std::size_t>(param1);
  // A negative index turns into a huge unsigned one and fails the range test like any index past
  // the end; the sink id is then empty.
  const std::string destination = index < outputs.size() ? winbase::ToNarrow(FullAddress(outputs[index])) : "";
  const std::string reason = param2 ? winbase::ToNarrow(reinterpret_cast<const wchar_t*>(param2)) : "";
  const std::wstring text =
      winbase::FormatW(L"{\"sinkId\" : \"%s\", \"connectionStatus\" : \"failed\", \"error\" : \"%s\"}",
                       JsonStringContent(destination.c_str()).c_str(), JsonStringContent(reason.c_str()).c_str());
  Report(drain.batchCode, text.c_str());
}

void GraphEventHandler::OnMuxStatus(Drain& drain, LONG_PTR param1, LONG_PTR param2) {
  const LONG status = PointedValue(param1);
  orvaDbgLogA(TRACE, 3, "EC_ORVA_MP4_MUX_STATUS %d", static_cast<int>(status));
  if (status == 0) {
    orvaDbgLog(TRACE, 3, L"MP4: started to write file");
  } else if (status == 1) {
    // If the batch was already stopping, the earlier reason stays, but the last error below is
    // still replaced.
    Stop(drain, kMp4FailureReason);
    engine_.SetLastError(kMp4CannotWrite, L"MP4: cannot write to file");
  } else if (status == 2) {
    orvaDbgLog(TRACE, 3, L"MP4: finished to write file");
    if (param2) {
      orvaDbgLog(TRACE, 9, L"GetEvent 0x%x : Param1 : 0x%x  Param2 : %ls", EC_ORVA_MP4_MUX_STATUS, status,
                 reinterpret_cast<const wchar_t*>(param2));
    } else {
      orvaDbgLog(TRACE, 9, L"Error GetEvent 0x%x : Param1 : 0x%x  Param2 : NULL", EC_ORVA_MP4_MUX_STATUS, status);
    }
  }
}

void GraphEventHandler::Report(int type, const wchar_t* result) { host_.OnEvent(Decimal(type), result); }

// The first reason wins; later calls in the same batch change nothing.
void GraphEventHandler::Stop(Drain& drain, int reason) {
  if (drain.stop) return;
  drain.stop = true;
  drain.batchCode = reason;
}

void GraphEventHandler::Finish(const Drain& drain) {
  if (!drain.stop) return;
  // The graph runs on here although the batch was marked as stopped, and the host gets no OnStop.
  if (drain.audioTimeout && engine_.Settings().m_videoSource[0] == kSourceCaptureCard) return;
  orvaDbgLog(TRACE, 3, L"Event: OnStop");
  const int internalReconnect = engine_.Setting(&EngineSettings::m_useInternalReconnect);
  if (internalReconnect == 0 || internalReconnect == 2) {
    engine_.StopGraph();  // the reconnect thread restarts the broadcast
    return;
  }
  // The graph is gone before the host hears of it, so code run from OnStop does not meet the old
  // one.
  engine_.DestroyGraph();
  host_.OnStop(Decimal(drain.batchCode));
}

}  // namespace engine
