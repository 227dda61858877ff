// CRTMPSinkProperties: the RTMP writer's property page: the destination,
// the writer's settings (IFileSinkFilter, ISinkMode, ICodecAPI), Connect and
// Disconnect, and live statistics with the connection state.
//
// Threads: the property frame's UI thread runs the page; a status thread of
// the page reads the statistics every 40 ms and posts them to the page's
// window, where the UI thread writes the texts. The status thread shares
// only a StatusShare (its own reference to the filter's ICodecAPI and the
// last values read) with the page, so one left behind by OnDeactivate never
// touches the page. Lock: StatusShare::lock, a leaf.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <thread>

#include "com/codecapi.h"
#include "com/comptr.h"
#include "strmbase/page_support.h"
#include "strmbase/stream_interfaces.h"
#include "writer/interfaces.h"

enum RtmpPageControl {
  kRtmpUrl = 1001,
  kRtmpOutputBufferSize = 1002,
  kRtmpLiveMode = 1003,
  kRtmpAllowBFrames = 1004,
  kRtmpStatOutputBufferSize = 1005,
  kRtmpStatOutputBufferFillness = 1006,
  kRtmpStatOutputBitrate = 1007,
  kRtmpStatBufferedVideo = 1008,
  kRtmpStatBufferedAudio = 1009,
  kRtmpStatAudioBitrate = 1010,
  kRtmpStatVideoBitrate = 1011,
  kRtmpOutputPacketSize = 1013,
  kRtmpWriteTimecode = 1014,
  kRtmpFirstTimecode = 1015,
  kRtmpSystemTimeAsTimecode = 1016,
  kRtmpTcpNoDelay = 1017,
  kRtmpSocketBufferSize = 1018,
  kRtmpUseAuthentication = 1019,
  kRtmpUserName = 1020,
  kRtmpPassword = 1021,
  kRtmpReconnectAttempts = 1022,
  kRtmpReconnectInterval = 1023,
  kRtmpConnect = 1024,
  kRtmpDisconnect = 1025,
  kRtmpStatus = 1026,
  kRtmpSendTimeout = 1027,
  kRtmpReceiveTimeout = 1028,
  kRtmpPassthroughPadding = 1029,
};

// The statistics the status thread reads, in the order of kRtmpStatisticTexts.
inline constexpr size_t kRtmpStatistics = 7;
struct RtmpStatus {
  std::array<LONG, kRtmpStatistics> numbers{};
  bool connected = false;
  bool operator==(const RtmpStatus&) const = default;
};

class CRTMPSinkProperties final : public CCommandDirtyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  ~CRTMPSinkProperties() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

  struct StatusShare;

 private:
  explicit CRTMPSinkProperties(IUnknown* outer);
  void FillControls();
  void StopStatusThread();
  // Writes the texts whose values changed since they were last shown.
  void ShowStatus(const RtmpStatus& status);

  CComPtr<ICodecAPI> m_codecApi;
  CComPtr<IFileSinkFilter> m_fileSink;
  CComPtr<ISinkMode> m_sinkMode;
  std::shared_ptr<StatusShare> m_share;
  std::thread m_statusThread;
  std::optional<RtmpStatus> m_shown;
};
