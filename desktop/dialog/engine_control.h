// The engine control hosted in the main dialog (slot 1000), called by DISPID
// through IDispatch. A failing call raises ui::DispatchException, which the
// UI layer reports like the class library (logged, message box with its
// text) when it leaves a handler; StartPreview and StartBroadcast are also
// offered guarded, answering the failure's code instead (0 on success).
//
// Threads: the UI thread; GetAudioLevel also from the level polling thread
// through the same dispatch pointer.
#pragma once

#include <string>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "winbase/types.h"

namespace tavoran {

inline constexpr int kEngineControlId = 1000;

class CRtmpactivexdlg1 {
 public:
  // Binds to the control the dialog hosts in `slot` (null: no control).
  void Attach(HWND slot);
  IDispatch* Dispatch() const { return dispatch_; }
  // The control's own window inside the slot, null when it has none.
  HWND ControlWindow() const;

  LONG InitEncoder();
  void SetEnablePreview(LONG value);
  std::wstring GetDestinationURL();
  void SetDestinationURL(const std::wstring& url);
  LONG GetVideoSource();
  void SetVideoSource(LONG value);
  LONG GetAudioSource();
  void SetAudioSource(LONG value);
  LONG GetVideoBitrate();
  void SetVideoBitrate(LONG value);
  LONG GetAudioBitrate();
  void SetAudioBitrate(LONG value);
  LONG GetVideoWidth();
  void SetVideoWidth(LONG value);
  LONG GetVideoHeight();
  void SetVideoHeight(LONG value);
  double GetVideoFrameRate();
  void SetVideoFrameRate(double value);
  LONG GetNumberOfVideoSources();
  LONG GetNumberOfAudioSources();
  void StartPreview();
  void StartBroadcast();
  void StopPreview();
  void StopBroadcast();
  // The guarded forms: the failure's status code, 0 on success.
  HRESULT StartPreviewChecked();
  HRESULT StartBroadcastChecked();
  std::wstring GetVideoSourceName(LONG index);
  std::wstring GetAudioSourceName(LONG index);
  void CheckVideoFormat();
  LONG GetOutputFormat();
  void SetOutputFormat(LONG value);
  LONG GetVideoSource2();
  void SetVideoSource2(LONG value);
  std::wstring GetFileSourceFilename();
  void SetFileSourceFilename(const std::wstring& path);
  LONG GetVideoMixer();
  void SetVideoMixer(LONG value);
  std::wstring GetTextOverlayText();
  void SetTextOverlayText(const std::wstring& text);
  void SetVideoEffect(LONG value);
  void SetShowPropertyPage(LONG value);
  LONG GetEnableResize();
  void SetEnableResize(LONG value);
  LONG GetVideoResizeWidth();
  LONG GetVideoResizeHeight();
  void SetConfig(const std::wstring& key, const std::wstring& value);
  LONG GetAudioVolume();
  void SetAudioVolume(LONG value);
  void SetDestinationURL2(const std::wstring& url);
  void SetLog(const std::wstring& file, LONG level);
  std::wstring GetXmlProfile(LONG mode);
  void SetXmlProfile(LONG mode, const std::wstring& xml);
  void StartBandwidthChecker();
  LONG StopBandwidthChecker();
  LONG GetLastError();
  std::wstring GetColorSpace(LONG index, LONG source);
  void SetColorSpace(LONG colourSpace, LONG source);
  LONG ControlCommand(const std::wstring& command, const std::wstring& argument);
  std::wstring GetResolution(LONG index, LONG source);
  LONG GetNumberOfResolutions(LONG source);
  LONG GetNumberOfColorSpaces(LONG width, LONG height, LONG source);
  LONG GetNumberOfFramerates(LONG width, LONG height, const std::wstring& colourSpace, LONG source);
  double GetFramerate(LONG index, LONG source);
  std::wstring GetCurrentClip();  // GetCurrentStateInfo "Clip.Current"
  std::wstring GetLastErrorMessage();
  void SetVideoResizeWidth(LONG value, LONG output);
  void SetVideoResizeHeight(LONG value, LONG output);
  LONG GetAudioLevel(LONG channel);

 private:
  // The control's dispatch interface; raises a DispatchException naming the missing engine when there is none.
  IDispatch* Engine() const;

  HWND slot_ = nullptr;
  CComPtr<IDispatch> dispatch_;
};

// GetAudioLevel on any dispatch pointer of the control (the polling thread keeps its own).
LONG QueryAudioLevel(IDispatch* control, LONG channel);
// StopBandwidthChecker on any dispatch pointer of the control (the bandwidth worker keeps its own).
LONG QueryStopBandwidthChecker(IDispatch* control);
// "Clip.CurPos" on any dispatch pointer of the control (the clip position thread keeps its own).
LONG QueryClipPosition(IDispatch* control);

// The engine's DISPIDs the dialog calls.
namespace dispid {
inline constexpr DISPID kInitEncoder = 1, kEnablePreview = 2, kDestinationURL = 3, kVideoSource = 4, kAudioSource = 5,
                        kVideoBitrate = 8, kAudioBitrate = 9, kVideoWidth = 10, kVideoHeight = 11, kVideoFrameRate = 12,
                        kNumberOfVideoSources = 13, kNumberOfAudioSources = 14, kStartPreview = 15,
                        kStartBroadcast = 16, kStopPreview = 17, kStopBroadcast = 18, kGetVideoSource = 19,
                        kGetAudioSource = 20, kCheckVideoFormat = 22, kOutputFormat = 23, kVideoSource2 = 24,
                        kVideoEffect = 25, kFileSourceFilename = 33, kVideoMixer = 35, kTextOverlayText = 36,
                        kShowPropertyPage = 40, kEnableResize = 41, kVideoResizeWidth = 42, kVideoResizeHeight = 43,
                        kSetConfig = 46, kAudioVolume = 47, kDestinationURL2 = 48, kSetLog = 51, kGetXmlProfile = 52,
                        kSetXmlProfile = 53, kStartBandwidthChecker = 55, kStopBandwidthChecker = 56, kLastError = 59,
                        kGetAudioLevel = 60, kGetColorSpace = 61, kGetNumberOfColorSpaces = 62, kSetColorSpace = 63,
                        kControlCommand = 64, kGetNumberOfResolutions = 65, kGetNumberOfFramerates = 66,
                        kGetResolution = 67, kGetFramerate = 68, kGetCurrentStateInfo = 69, kLastErrorMessage = 71,
                        kSetVideoResizeWidth = 83, kSetVideoResizeHeight = 85;
}  // namespace dispid

}  // namespace tavoran
