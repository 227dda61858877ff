// CRTMPSink: status and statistics events, the host's status callback.
// Threads and locks: see rtmp_sink.h. The observer and the callback are
// called under the sink lock; they must only queue what they get.
#include <exception>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

// Null is accepted and ends the events, though the status callback still runs. As the observer is
// called under the same lock, no other thread is still inside the old observer's SendNotifyEvent
// call when this returns.
void CRTMPSink::SetEventObserver(NotifyEventObserver* observer) {
  COwnedLockGuard guard(sink_lock_);
  observer_ = observer;
}

// Null is refused; ClearStatusNotifyHandler removes a handler. The two values are handed back as
// the callback's first arguments and change together with it under the lock, so a call never mixes
// two registrations.
HRESULT CRTMPSink::SetStatusNotifyHandler(DWORD value1, DWORD value2, RTMPStatusNotifyHandler handler) {
  if (handler == nullptr) return E_INVALIDARG;
  COwnedLockGuard guard(sink_lock_);
  handler_ = handler;
  handler_value1_ = value1;
  handler_value2_ = value2;
  return S_OK;
}

HRESULT CRTMPSink::ClearStatusNotifyHandler() {
  COwnedLockGuard guard(sink_lock_);
  handler_ = nullptr;
  handler_value1_ = 0;
  handler_value2_ = 0;
  return S_OK;
}

RTMPConnectionStatus CRTMPSink::GetConnectionStatus() {
  COwnedLockGuard guard(sink_lock_);
  return status_;
}

// Takes the same path as a change of status: the callback is called again too, and if the sink is
// not connected the statistics are cleared once more.
void CRTMPSink::SendCurrentStatusEvent() {
  COwnedLockGuard guard(sink_lock_);
  SendNotifyEvent(EC_ORVA_RTMP_WRITER_STATUS, &status_, sink_id_.c_str());
}

// The status is stored before the event goes out. The observer gets a pointer to status_ itself,
// which the next change overwrites, so it has to copy the value during the call.
void CRTMPSink::SendStatus(RTMPConnectionStatus status) {
  COwnedLockGuard guard(sink_lock_);
  status_ = status;
  SendNotifyEvent(EC_ORVA_RTMP_WRITER_STATUS, &status_, sink_id_.c_str());
}

// Reached with the sink lock already held, from SendStatus for example, so that lock must let its
// owner enter again.
HRESULT CRTMPSink::SendNotifyEvent(LONG code, const void* value, const char* text) {
  if (value == nullptr) return -1;
  const bool isStatus = code == EC_ORVA_RTMP_WRITER_STATUS;
  if (isStatus) {
    orvaDbgLog(TRACE, 3, L"CRTMPSink::SendNotifyEvent: invoking notify event with %i",
               *static_cast<const LONG*>(value));
  }
  COwnedLockGuard guard(sink_lock_);
  // Starts as a success value, so a status still reaches the callback when no observer is set.
  HRESULT result = 1;
  if (observer_ != nullptr) {
    try {
      result = observer_->NotifyEvent(code, reinterpret_cast<LONG_PTR>(value), reinterpret_cast<LONG_PTR>(text));
    } catch (...) {
      orvaDbgLog(ERROR, 0, L"CRTMPSink::SendNotifyEvent: error/exception");
      result = E_FAIL;
    }
  } else {
    orvaDbgLog(TRACE, 5, L"CRTMPSink::SendNotifyEvent: No event observer set");
  }
  // A failing or throwing observer ends the event here: for a status, the statistics are then not
  // cleared and the callback is not called.
  if (result < 0) {
    orvaDbgLog(ERROR, 0, L"RTMPSink::SendNotifyEvent: Error: NotifyEvent failed with code: 0x%X",
               static_cast<unsigned>(result));
    return result;
  }
  // Only a status goes on to SendStatusEvent. The statistics event raised there comes back through
  // this method with another code and stops here, which ends the recursion.
  if (isStatus) SendStatusEvent(*static_cast<const RTMPConnectionStatus*>(value));
  return 0;
}

// Under the sink lock (SendNotifyEvent's).
void CRTMPSink::SendStatusEvent(RTMPConnectionStatus status) {
  if (status != RTMPWriterConnected) {
    orvaDbgLog(TRACE, 3, L"RTMPSink::SendStatusEvent: not connected, sending EC_ORVA_RTMP_WRITER_STATS");
    // The buffer size is carried over because meter_.Update does not fill it in again; the rates
    // and counts go back to their defaults.
    const LONG bufferSize = statistics_.output_buffer_size;
    statistics_ = RTMPWriterStatistics{};
    statistics_.output_buffer_size = bufferSize;
    SendNotifyEvent(EC_ORVA_RTMP_WRITER_STATS, &statistics_, sink_id_.c_str());
  } else {
    orvaDbgLog(TRACE, 3, L"RTMPSink::SendStatusEvent: connected, sending EC_ORVA_RTMP_WRITER_STATS bitrate %d %d",
               static_cast<int>(statistics_.output_bitrate & 0xFFFFFFFF),
               static_cast<int>(statistics_.output_bitrate >> 32));
  }
  if (handler_ == nullptr) return;
  try {
    handler_(handler_value1_, handler_value2_, status);
  } catch (...) {
    orvaDbgLog(ERROR, 0, L"RTMPSink::SendStatusEvent: Exception raised calling NotifyHandlerFunction: 0x%X",
               static_cast<unsigned>(-1));
  }
}

// On the multiplex thread. The client's counters are atomics (the observer's
// lock comes after the sink lock).
void CRTMPSink::SendStatistics(LONGLONG now) {
  COwnedLockGuard guard(sink_lock_);
  StatisticsSample sample;
  sample.now = now;
  sample.bufferFillness = client_.GetSendBufferFillness();
  sample.bytesSent = client_.GetBytesSent();
  sample.ack = client_.GetSnifferStats(own_port_, settings_.port);
  sample.serverBytes = client_.GetServerBytesAcknowledged();
  sample.videoUnitsSent = video_units_sent_;
  sample.audioUnitsSent = audio_units_sent_;
  meter_.Update(sample, settings_.outputPacketSize, &statistics_);
  orvaDbgLog(TRACE, 5, L"SendStatistics Sending notify event (stats), output_buffer_fillness=%i",
             statistics_.output_buffer_fillness);
  SendNotifyEvent(EC_ORVA_RTMP_WRITER_STATS, &statistics_, sink_id_.c_str());
}

// On the host's thread. The observer watches the connection open now; the
// client drops it when that connection closes, and a reconnection observes
// the new one (ObserveConnection on the reconnecting thread).
HRESULT CRTMPSink::StartSniffing() {
  // Set before the attempt and kept if it fails, so a later successful reconnection tries to
  // observe its own connection.
  sniffing_ = true;
  return ObserveConnection();
}

// Shared by StartSniffing and the reconnect worker. The port pair is registered only after the
// client has started observing; SendStatistics asks for the counters by the same two ports.
HRESULT CRTMPSink::ObserveConnection() {
  const HRESULT result = client_.StartSniffing();
  if (FAILED(result)) return result;
  LONG serverPort = 0;
  {
    COwnedLockGuard guard(sink_lock_);
    serverPort = settings_.port;
  }
  client_.WatchPortPair(own_port_, serverPort);
  return result;
}

void CRTMPSink::StopSniffing() {
  // Cleared first, so a reconnection that checks the flag from here on does not start observing
  // again.
  sniffing_ = false;
  client_.StopSniffing();
}
