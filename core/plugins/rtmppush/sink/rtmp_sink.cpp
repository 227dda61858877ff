// Opening and closing a publication. Threads and locks: see rtmp_sink.h.
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

#include "writer/base_sink.h"

std::atomic<int> CRTMPSink::reconnect_timeout_{10000};

RTMPSinkTrack::RTMPSinkTrack(LONG trackKind, const BS::TrackFormat& trackFormat) : kind(trackKind), format(trackFormat) {}
RTMPSinkTrack::~RTMPSinkTrack() { BS::ClearPacketQueue(queue); }

CRTMPSink::CRTMPSink() = default;
CRTMPSink::~CRTMPSink() = default;
bool CRTMPSink::IsInited() { return false; }
bool CRTMPSink::Lock() { return true; }
bool CRTMPSink::Unlock() { return true; }
bool CRTMPSink::AddTrack(const BS::TrackFormat&, int, BS::CBaseTrackData* trackData) { delete trackData; return false; }
bool CRTMPSink::Open(void* params) { return Init(static_cast<RTMPSinkSettings*>(params), nullptr) == 0; }
bool CRTMPSink::Close() { return true; }
bool CRTMPSink::Flush(bool, bool) { return true; }
int CRTMPSink::GetQueuedCount(int) { return 0; }
bool CRTMPSink::PutData(BS::MediaPacket* packet, int, bool takeOwnership) { if (takeOwnership) BS::FreeMediaPacket(packet); return false; }
bool CRTMPSink::SetEndOfStream(int) { return true; }
bool CRTMPSink::WaitForTrack(int, CEventHandle*) { return true; }
bool CRTMPSink::GetStatistics(void*) { return true; }
bool CRTMPSink::SetTrackActive(int, bool) { return false; }
bool CRTMPSink::Interleave() { return false; }
int CRTMPSink::Init(RTMPSinkSettings*, DWORD*) { return 1; }
int CRTMPSink::GetSinkStatus() { return SINK_ERROR; }
RTMPConnectionStatus CRTMPSink::GetConnectionStatus() { return status_; }
void CRTMPSink::SetEventObserver(NotifyEventObserver* observer) { observer_ = observer; }
HRESULT CRTMPSink::SetStatusNotifyHandler(DWORD, DWORD, RTMPStatusNotifyHandler) { return S_OK; }
HRESULT CRTMPSink::ClearStatusNotifyHandler() { return S_OK; }
void CRTMPSink::SendCurrentStatusEvent() {}
void CRTMPSink::SetAbsoluteTimeBase(LONGLONG) {}
void CRTMPSink::SetPublishMode(int mode) { publish_mode_ = mode; }
void CRTMPSink::StartRestartStream() {}
void CRTMPSink::ForceReconnect() {}
