// CMP4SinkProperties: the property page of the three MP4 writer classes
// ("Main"): the mux mode with its small-files and MOOV-in-advance flags, the
// timecode track (QuickTime on the broadcast writer, AMF0 on the MP4
// muxers), fast start and four numbers, all through the filter's ICodecAPI.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/codecapi.h"
#include "com/comptr.h"
#include "strmbase/page_support.h"

enum Mp4PageControl {
  kMp4ModeList = 1000,
  kMp4SmallFiles = 1001,
  kMp4MoovInAdvance = 1002,
  kMp4WriteTimecodeTrack = 1003,
  kMp4FirstTimecode = 1004,
  kMp4AdvanceDuration = 1005,
  kMp4MaxVideoFrameSize = 1006,
  kMp4SegmentDuration = 1007,
  kMp4FastStart = 1008,
};

class CMP4SinkProperties final : public CCommandDirtyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;

 private:
  explicit CMP4SinkProperties(IUnknown* outer);
  // The list and both flag boxes from a mux mode value.
  void ShowMuxMode(LONG mode);

  CComPtr<ICodecAPI> m_codecApi;
  bool m_broadcast = false;
};
