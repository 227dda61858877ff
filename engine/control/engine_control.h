// CTestDLG2: the engine control. It holds one pipeline object, its control
// window and the connection point of its host events, answers the host's
// commands through IDispatch (the dispatch table, control_dispatch_table.cpp,
// and the members in control_*_members.cpp), loads its extent and
// windowless flag from a property bag, and runs the close sequence.
//
// Threads: the host creates the control on its user-interface thread, calls
// it there and pumps the control window there; host events (OnStop, OnEvent,
// OnLMouseDown) are fired only from that window. Other threads (the
// remote-control server's state callback, the event-callback registry's
// raising threads) queue their events under pendingLock_, a leaf lock, and
// post to the window, which fires them. The pipeline object takes its own locks.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "com/connection_point.h"
#include "com/cunknown.h"
#include "com/dispatchtable.h"
#include "com/errorinfo.h"
#include "com/property_bag.h"
#include "engine/control/control_window.h"
#include "engine/control/preview_frame_fetcher.h"
#include "engine/control/rtmp_activex.h"
#include "engine/pipeline/graph_builder.h"
#include "ui/ole_interfaces.h"

namespace engine {

class CTestDLG2 final : public CUnknown,
                        public com::TableDispatch<IRTMPActiveXCommands, CTestDLG2>,
                        public com::ConnectionPointContainer,
                        public ISupportErrorInfo,
                        public IPersistPropertyBag,
                        public IOleObject,
                        public IOleInPlaceObject,
                        public IHostEvents {
 public:
  // The class factory's creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CTestDLG2(IUnknown* outer);
  ~CTestDLG2() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  static std::span<const com::DispatchMember<CTestDLG2>> DispatchMembers();

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) override;

  // IOleObject and IOleInPlaceObject (control_activation.cpp): a container
  // activates the control in place; its window becomes a child of the
  // container's window.
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT Close(DWORD saveOption) override;
  HRESULT DoVerb(LONG verb, MSG* message, IOleClientSite* site, LONG index, HWND parent, const RECT* position) override;
  HRESULT GetExtent(DWORD aspect, SIZE* extent) override;
  HRESULT GetWindow(HWND* window) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT SetObjectRects(const RECT* position, const RECT* clip) override;
  // Asks the container whether the control sits in a web page and logs what it finds.
  HRESULT GetBrowser();

  // IHostEvents: fired on the control window's thread.
  void OnEvent(const std::wstring& type, const wchar_t* result) override;
  void OnStop(const std::wstring& result) override;
  void Repaint() override {}
  LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled) override;

  // The close sequence of the window's close and destroy and of the
  // destructor; safe to repeat.
  LRESULT CloseEncoder();
  HWND ControlWindowHandle() const { return window_ ? window_->Handle() : nullptr; }
  bool WindowlessAllowed() const { return windowless_; }
  bool FetchingFrames() { return fetcher_.Running(); }
  SIZE Extent() const { return extent_; }
  CGraphBuilder& Engine() { return *engine_; }

  // ---- the dispatch members, in the order of the table
  // control_graph_members.cpp: start, stop, configuration and state
  HRESULT InitEncoder();
  HRESULT StartPreview();
  HRESULT StartBroadcast();
  HRESULT StopPreview();
  HRESULT StopBroadcast();
  HRESULT get_PluginVersion(LONG* version);
  HRESULT CheckVideoFormat();
  HRESULT GetConfig(BSTR property, BSTR* value);
  HRESULT SetConfig(BSTR property, BSTR value);
  HRESULT SetLog(BSTR file, LONG level);
  HRESULT GetXmlProfile(LONG mode, BSTR* text);
  HRESULT SetXmlProfile(LONG mode, BSTR text);
  HRESULT SaveXmlProfile(LONG mode, BSTR filePath);
  HRESULT StartBandwidthChecker();
  HRESULT StopBandwidthChecker(LONG* bitrate);
  HRESULT StartConnect();
  HRESULT get_LastError(LONG* error);
  HRESULT get_LastErrorMessage(BSTR* text);
  HRESULT ControlCommand(BSTR command, BSTR value, LONG* result);
  HRESULT GetCurrentStateInfo(BSTR query, BSTR* result);
  HRESULT get_ActivateKeyServer(LONG* value);
  HRESULT put_ActivateKeyServer(LONG value);
  HRESULT RefreshWindowList();
  HRESULT GetNumberOfWindows(LONG* count);
  HRESULT GetWindowCaption(LONG index, BSTR* caption);
  HRESULT GetIndexOfOverlay(BSTR name, LONG* index);
  HRESULT sendCommandObject(BSTR streamName, BSTR commandName, VARIANT argument);
  HRESULT SendMetadata(BSTR handlerName, BSTR metadata, BSTR type, LONG index);

  // control_output_members.cpp: destinations, outputs, bitrates and sizes
  HRESULT get_DestinationURL(BSTR* url);
  HRESULT put_DestinationURL(BSTR url);
  HRESULT get_DestinationURL2(BSTR* url);
  HRESULT put_DestinationURL2(BSTR url);
  HRESULT get_OutputFormat(LONG* format);
  HRESULT put_OutputFormat(LONG format);
  HRESULT get_VideoBitrate(LONG* bitrate);
  HRESULT put_VideoBitrate(LONG bitrate);
  HRESULT get_AudioBitrate(LONG* bitrate);
  HRESULT put_AudioBitrate(LONG bitrate);
  HRESULT get_EnableResize(LONG* enabled);
  HRESULT put_EnableResize(LONG enabled);
  HRESULT get_VideoResizeWidth(LONG* width);
  HRESULT put_VideoResizeWidth(LONG width);
  HRESULT get_VideoResizeHeight(LONG* height);
  HRESULT put_VideoResizeHeight(LONG height);
  HRESULT SetVideoBitrate(LONG bitrate, LONG index);
  HRESULT GetVideoBitrate(LONG index, LONG* bitrate);
  HRESULT SetAudioBitrate(LONG bitrate, LONG index);
  HRESULT GetAudioBitrate(LONG index, LONG* bitrate);
  HRESULT SetOutputURL(BSTR url, LONG index);
  HRESULT GetOutputURL(LONG index, BSTR* url);
  HRESULT AddOutput(BSTR name, LONG* index);
  HRESULT RemoveOutput(LONG index);
  HRESULT GetNumberOfOutputs(LONG* count);
  HRESULT ClearOutputs();
  HRESULT SetVideoResizeWidth(LONG width, LONG index);
  HRESULT GetVideoResizeWidth(LONG index, LONG* width);
  HRESULT SetVideoResizeHeight(LONG height, LONG index);
  HRESULT GetVideoResizeHeight(LONG index, LONG* height);

  // control_capture_members.cpp: sources, formats and stored capture settings
  HRESULT get_EnablePreview(LONG* value);
  HRESULT put_EnablePreview(LONG value);
  HRESULT get_VideoSource(LONG* value);
  HRESULT put_VideoSource(LONG value);
  HRESULT get_AudioSource(LONG* value);
  HRESULT put_AudioSource(LONG value);
  HRESULT get_VideoFormat(BSTR* value);
  HRESULT put_VideoFormat(BSTR value);
  HRESULT get_AudioFormat(BSTR* value);
  HRESULT put_AudioFormat(BSTR value);
  HRESULT get_VideoWidth(LONG* value);
  HRESULT put_VideoWidth(LONG value);
  HRESULT get_VideoHeight(LONG* value);
  HRESULT put_VideoHeight(LONG value);
  HRESULT get_VideoFrameRate(DOUBLE* value);
  HRESULT put_VideoFrameRate(DOUBLE value);
  HRESULT get_NumberOfVideoSources(LONG* count);
  HRESULT get_NumberOfAudioSources(LONG* count);
  HRESULT GetVideoSource(LONG index, BSTR* name);
  HRESULT GetAudioSource(LONG index, BSTR* name);
  HRESULT get_VideoSource2(LONG* value);
  HRESULT put_VideoSource2(LONG value);
  HRESULT get_VideoEffect(LONG* value);
  HRESULT put_VideoEffect(LONG value);
  HRESULT get_CaptureWidth(LONG* value);
  HRESULT put_CaptureWidth(LONG value);
  HRESULT get_CaptureHeight(LONG* value);
  HRESULT put_CaptureHeight(LONG value);
  HRESULT get_RegionLeft(LONG* value);
  HRESULT put_RegionLeft(LONG value);
  HRESULT get_RegionTop(LONG* value);
  HRESULT put_RegionTop(LONG value);
  HRESULT get_RegionRight(LONG* value);
  HRESULT put_RegionRight(LONG value);
  HRESULT get_RegionBottom(LONG* value);
  HRESULT put_RegionBottom(LONG value);
  HRESULT get_FileSourceFilename(BSTR* value);
  HRESULT put_FileSourceFilename(BSTR value);
  HRESULT get_FileSource2Filename(BSTR* value);
  HRESULT put_FileSource2Filename(BSTR value);
  HRESULT get_VideoMixer(LONG* value);
  HRESULT put_VideoMixer(LONG value);
  HRESULT get_TextOverlayText(BSTR* value);
  HRESULT put_TextOverlayText(BSTR value);
  HRESULT get_MP4MuxMode(LONG* value);
  HRESULT put_MP4MuxMode(LONG value);
  HRESULT get_OriginalVideoSize(LONG* value);
  HRESULT put_OriginalVideoSize(LONG value);
  HRESULT get_ShowPropertyPage(LONG* value);
  HRESULT put_ShowPropertyPage(LONG value);
  HRESULT get_AudioDelay(DOUBLE* value);
  HRESULT put_AudioDelay(DOUBLE value);
  HRESULT get_ReconnectDelay(LONG* value);
  HRESULT put_ReconnectDelay(LONG value);
  HRESULT get_ReconnectAttempts(LONG* value);
  HRESULT put_ReconnectAttempts(LONG value);
  HRESULT GetColorSpace(LONG index, LONG videoSource, BSTR* name);
  HRESULT GetNumberOfColorSpaces(LONG width, LONG height, LONG videoSource, LONG* count);
  HRESULT SetColorSpace(LONG index, LONG videoSource);
  HRESULT GetNumberOfResolutions(LONG videoSource, LONG* count);
  HRESULT GetNumberOfFramerates(LONG width, LONG height, BSTR colorSpace, LONG videoSource, LONG* count);
  HRESULT GetResolution(LONG index, LONG videoSource, BSTR* resolution);
  HRESULT GetFramerate(LONG index, LONG videoSource, DOUBLE* rate);

  // control_preview_members.cpp: audio, preview frames and snapshots
  HRESULT get_AudioVolume(LONG* volume);
  HRESULT put_AudioVolume(LONG volume);
  HRESULT get_AudioPreviewVolume(LONG* volume);
  HRESULT put_AudioPreviewVolume(LONG volume);
  HRESULT get_AudioLevel(LONG* level);
  HRESULT GetAudioLevel(LONG channel, LONG* level);
  HRESULT GetPreviewImage(CHAR* buffer, LONG size);
  HRESULT GetPreviewDimensions(LONG* width, LONG* height, LONG* size);
  HRESULT MakeSnapshotJpegBase64(BSTR* base64);
  HRESULT SaveSnapshot(BSTR path);

 private:
  // Fails with error info: the description `text`, the class's ProgID as source.
  static HRESULT Fail(const wchar_t* text, HRESULT hr);
  // The remote-control server's state callback (any thread).
  static void OnRemoteState(void* context, int state);
  // The event-callback registry's callback (the raising thread).
  static LONG OnRegistryEvent(LONG_PTR context, BSTR name, const wchar_t* text);
  // Queues an event for the window's thread (any thread).
  void QueueEvent(std::wstring type, std::optional<std::wstring> result);
  void FirePendingEvents();
  // The destination text stored in output `index` after `SetUrl` classified it;
  // the failure's error info as SetUrl's answer -1 gives.
  HRESULT StoreClassifiedDestination(int index, const std::wstring& text, const wchar_t* failureText);
  template <class T>
  HRESULT GetStored(T EngineSettings::*field, LONG* value);
  template <class T>
  HRESULT PutStored(T EngineSettings::*field, LONG value);

  struct PendingEvent {
    std::wstring type;
    std::optional<std::wstring> result;
  };

  com::ConnectionPoint events_{GetOwner(), this, IID_IRTMPActiveXEvents};
  std::shared_ptr<CGraphBuilder> engine_;
  PreviewFrameFetcher fetcher_{engine_};  // runs for a windowless host
  std::wstring videoFormat_;
  std::wstring audioFormat_;
  int colorSpaceSelection_[2] = {-1, -1};
  bool windowless_ = false;
  SIZE extent_{};
  CComPtr<IOleClientSite> clientSite_;
  bool inPlaceActive_ = false;
  std::mutex pendingLock_;
  std::deque<PendingEvent> pending_;       // under pendingLock_
  std::unique_ptr<ControlWindow> window_;  // last: its messages may reach every member above
};

}  // namespace engine
