// CGraphBuilder: the engine's pipeline object. It owns the settings, the
// configuration store, the outputs, the one filter graph with every interface
// the engine holds on it, the engine's worker threads and its locks. Its
// operations live in the files named beside each group below.
//
// Threads and host: the host creates the object on its user-interface thread
// and calls it there; the graph's events are posted to the host's control
// window (a message queue pumped by that thread) and drained there
// (OnMediaControlEvent). Other threads reach it too: the engine's worker
// threads (reconnect, CPU load, overlay refresh), the remote-control server's
// command thread and helpers of the host; they start, stop and poll the graph only
// under the locks below and never fire host events: those go through the window.
// The object is owned through shared ownership (Create); worker threads hold
// it weakly and only for one round at a time, so a thread abandoned after its
// stop time-out keeps alive what it touches and never touches freed memory.
//
// Locks, in the order they are taken: m_graphLock (start, stop, a profile's application),
// m_graphEventLock (draining the events by polling), m_destroyLock (the whole
// of DestroyGraph), m_configLock (SetConfig and the configuration lookups),
// m_overlayLock (the overlay items; held while calling the overlay filter and
// downloading a picture; m_configLock is never taken under it), then the leaf
// locks that guard data only and never call out while held:
// m_adaptiveLock (the adaptive bitrate's state; only the leaf locks below are
// taken under it), then m_graphPointersLock (swapping the graph's interface pointers),
// m_settingsLock (the settings record), m_outputsLock (the outputs),
// m_errorLock (the last error), m_remoteStateLock, m_latestReleaseLock,
// m_keyServerLock (the remote-control server's pointer; never held while the
// server starts or stops, so its command thread never waits for it), and
// the window list's own lock (CWindowList).
// m_logLock is the debug log's lock for a host-chosen log file.
// m_releaseFetchLock is held across the release request of GetConfig
// ("LatestRelease") and takes no other lock but m_latestReleaseLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "com/bstr.h"
#include "com/codecapi.h"
#include "com/comptr.h"
#include "com/moniker.h"
#include "common/event_callback.h"
#include "common/owned_lock.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "engine/config/config_store.h"
#include "engine/config/engine_settings.h"
#include "engine/pipeline/adaptive_bitrate.h"
#include "engine/pipeline/engine_thread.h"
#include "engine/pipeline/output_configuration.h"
#include "engine/pipeline/sample_grabber_callback.h"
#include "engine/pipeline/window_list.h"
#include "engine/util/overlay_picture.h"
#include "strmbase/interfaces.h"
#include "winbase/message.h"

struct RTMPWriterStatistics;

namespace engine {

struct OutputFilter;
struct PluginOptions;
class CServer;
struct FormatCandidate;
struct EngineSettingRow;
class SourceBridge;
enum class GraphKind { kPreview, kBroadcast };

class CGraphBuilder;

// The body of a graph build: the filters and connections of a preview or a
// broadcast, put into the engine's new graph. The engine makes the graph,
// its control and event interfaces around it (BuildGraph).
class IGraphRecipe {
 public:
  virtual ~IGraphRecipe() = default;
  virtual HRESULT Build(CGraphBuilder& engine, GraphKind kind, HWND notifyWindow) = 0;
};

// One forced decoder of the "AddExtraFilter" key.
struct ExtraFilterEntry {
  int kind = 0;  // 1 mp4Audio, 2 mp4Video, 3 mpgAudio, 4 mpgVideo, 0 any other
  CLSID clsid = GUID_NULL;
  std::wstring module;
  std::wstring name;
};

// The window message the graph posts to the notify window for its events.
inline constexpr UINT WM_GRAPHNOTIFY = WM_APP + 1234;
// The control window's private messages: the clip source bridge's segment end
// and notification, and the remote client's exit request.
inline constexpr UINT kClipSegmentEndedMessage = WM_USER + 100;
inline constexpr UINT kBridgeNotificationMessage = WM_USER + 101;
inline constexpr UINT kRemoteExitMessage = WM_USER + 104;

// The capture devices of one kind: a device's index is its position.
struct CaptureDeviceList {
  std::vector<std::wstring> names;
  std::vector<CComPtr<IMoniker>> monikers;
  int Add(const std::wstring& name, IMoniker* moniker) {
    names.push_back(name);
    monikers.emplace_back(moniker);
    return static_cast<int>(names.size()) - 1;
  }
};

inline constexpr int kOverlaySlots = 10;

// Source numbers of the video sources (below 100: a capture device index).
inline constexpr int kSourceDeskGrab = 100;
inline constexpr int kSourceFile = 101;
inline constexpr int kSourceMxf = 102;
inline constexpr int kSourceWmv = 103;
inline constexpr int kSourceDisc = 104;
inline constexpr int kSourceUdp = 105;
inline constexpr int kSourceRtmp = 106;
inline constexpr int kSourceRtsp = 107;
inline constexpr int kSourceIpCamera = 108;
inline constexpr int kSourceDeskGrabNeutral = 109;
inline constexpr int kSourceCaptureCard = 110;

// The format last set on a capture device.
struct CaptureFormat {
  int width = 0;
  int height = 0;
  std::int64_t interval = 0;  // 100 ns units
};

// The interface pointers the engine holds on its current graph, released in
// this order by DestroyGraph.
struct EngineGraph {
  CComPtr<IVideoWindow> m_pVideoWindow;
  CComPtr<IVMRWindowlessControl> m_pWindowlessControl;
  CComPtr<IVMRWindowlessControl9> m_pWindowlessControl9;
  CComPtr<IMediaControl> m_pMediaControl;
  CComPtr<IMediaEventEx> m_pMediaEvent;
  CComPtr<IGraphBuilder> m_pGraph;
  CComPtr<ICaptureGraphBuilder2> m_pCaptureGraphBuilder;
  CComPtr<IBaseFilter> m_pVideoMixer;
  CComPtr<IBaseFilter> m_pVideoTransform;
  CComPtr<IBaseFilter> m_pTextOverlay;
  CComPtr<IBaseFilter> m_pVideoEncoder[kMaxOutputs];
  CComPtr<IBaseFilter> m_pAudioEncoder[kMaxOutputs];
  CComPtr<IBaseFilter> m_pAudioVol;
  CComPtr<IBaseFilter> m_pDVSplitter[2];
  CComPtr<IBaseFilter> m_pDVDecoder[2];
  CComPtr<IBaseFilter> m_pMpegSplitter[2];
  CComPtr<IBaseFilter> m_pMpeg2Decoder[2];
  CComPtr<IBaseFilter> m_pDTDDVDAudioDecoder;
  CComPtr<IBaseFilter> m_pRotationFilter;
  CComPtr<IBaseFilter> m_pColorConvForRotateFilter;
  CComPtr<IBaseFilter> m_pSampleGrabber;
  CComPtr<IBaseFilter> m_pResizeAllOutputsAndPreview;
  CComPtr<IBaseFilter> m_pBridgeAudioSource;
  CComPtr<IBaseFilter> m_pVideoSourceFilter[2];
  CComPtr<IBaseFilter> m_pAudioSourceFilter;
  CComPtr<IBasicAudio> m_pAudioRenderer;
  // The writer of each output and whether it is in use.
  CComPtr<IBaseFilter> m_sinkFilter[kMaxOutputs];
  int m_sinkConnected[kMaxOutputs] = {};
  // Why an output's writer could not be set up (empty when it was).
  std::wstring m_sinkFailure[kMaxOutputs];
  // The resizer ahead of each encoder group's video encoder, by group ordinal.
  CComPtr<IBaseFilter> m_pOutputResizer[kMaxOutputs];

  // ---- graphs: the grabber's frame store
  CComPtr<SampleGrabberCallback> m_sampleGrabberCallback;

};

class CGraphBuilder : public std::enable_shared_from_this<CGraphBuilder> {
  struct ConstructionKey {
    explicit ConstructionKey() = default;
  };

 public:
  static std::shared_ptr<CGraphBuilder> Create();
  explicit CGraphBuilder(ConstructionKey);
  ~CGraphBuilder();
  CGraphBuilder(const CGraphBuilder&) = delete;
  CGraphBuilder& operator=(const CGraphBuilder&) = delete;

  // ---- start, stop and tear-down (graph_control.cpp, graph_teardown.cpp)
  HRESULT StartBroadcast(HWND notifyWindow, bool startWorkerThreads = true);
  HRESULT StartPreview(HWND notifyWindow);
  HRESULT StopBroadcast(HWND notifyWindow, bool stopWorkerThreads = true);
  HRESULT StopPreview();
  HRESULT RunGraph(HWND notifyWindow);
  // Builds the broadcast graph without running it, so that the writers connect
  // to their servers; E_FAIL when an output did not connect (sinks_connect.cpp).
  HRESULT StartConnectSinks();
  HRESULT StopGraph();
  HRESULT DestroyGraph();
  // Ends the sources' streams of a running broadcast and waits (bounded)
  // until every writer has written what the encoders held (graph_drain.cpp).
  void DrainGraph();
  // True while StopBroadcast ends the streams and tears the graph down: the
  // graph's end of stream is the engine's own then, not the graph ending by itself.
  bool StoppingBroadcast() const { return m_stoppingBroadcast.load(); }
  bool HasMultipleWriters();
  // -1 before the registry settings were loaded, 0 idle, 1 previewing, 2 broadcasting.
  int EngineState() const { return m_engineState.load(); }

  // ---- graph building (graph_build.cpp)
  void SetGraphRecipe(std::shared_ptr<IGraphRecipe> recipe);
  HRESULT BuildGraph(GraphKind kind, HWND notifyWindow);
  HRESULT CreateInstanceOfGraphBuilder(IGraphBuilder** graph);

  // ---- property pages (property_pages.cpp)
  // The object's property frame, modal: over `parent` at 30, 30, else at 0, 0
  // without an owner. S_FALSE for an object without pages. Call it holding no
  // engine lock: the frame runs until the user closes it.
  static HRESULT ShowPropertyPages(IUnknown* object, HWND parent);
  // The same on a thread of its own, which holds its own reference to the
  // object and no lock; S_OK at once.
  static HRESULT ShowPropertyPagesAsync(IUnknown* object);
  // The current graph (a new reference; null when there is none).
  CComPtr<IGraphBuilder> Graph();
  CComPtr<IMediaControl> MediaControl();
  CComPtr<IMediaEventEx> MediaEvent();
  // The graph's interface pointers, for the building thread (which holds the graph lock).
  EngineGraph& GraphInterfaces() { return m_graph; }
  // Encoder groups of the last broadcast build (the build sets them).
  void SetEncoderGroups(EncoderGroups groups);
  int EncoderGroupCount();

  // ---- settings (settings_load.cpp)
  void InitVariables();
  HRESULT LoadRegistrySettings(HWND controlWindow);
  bool IsCaptureRegionValid();
  // A copy of the settings, for a consistent read of several fields.
  EngineSettings Settings() const;
  template <class T>
  T Setting(T EngineSettings::*field) const {
    std::lock_guard guard(m_settingsLock);
    return m_settings.*field;
  }
  void UpdateSettings(const std::function<void(EngineSettings&)>& change);
  std::wstring SourceFileName(int slot) const;
  void SetSourceFileName(int slot, const std::wstring& name);

  // ---- capture devices (capture_devices.cpp)
  // Empties both lists and fills them from `enumerator` (null: the system
  // device enumerator), video devices first.
  void EnumerateCaptureDevices(ICreateDevEnum* enumerator = nullptr);
  HRESULT FillCaptureList(ICreateDevEnum* enumerator, REFGUID category);
  // S_OK when the device's property bag was bound (the name "Unknown" when it has none), else E_FAIL.
  static HRESULT GetDeviceName(IMoniker* moniker, std::wstring* name);
  std::vector<std::wstring> VideoDeviceNames() const;
  std::vector<std::wstring> AudioDeviceNames() const;
  // A new reference to the capture filter of the listed device `index`.
  HRESULT GetCaptureDevice(bool video, int index, IBaseFilter** filter);
  // Whether a device bound since the last build delivers DV video.
  bool CaptureOutputIsDV() const { return m_captureOutputIsDV.load() != 0; }
  // Whether the device can be opened and paused in a graph of its own
  // (device_check.cpp); negative when it cannot be used now.
  HRESULT CheckIfDeviceIsBusy(bool video, int index);
  // The device probe records each capture format of a video source slot by
  // its size and name (the FourCC text).
  void RecordCaptureFormat(int slot, int width, int height, const std::wstring& name);
  // Tries the configured format on the selected video devices in a graph of
  // its own; S_OK without trying while a graph exists (device_check.cpp).
  HRESULT CheckVideoFormat();
  // The media kinds of a source filter's pins: 0 none, 1 audio, 2 video, 3 both.
  int GetSourceMediaKinds(IBaseFilter* filter);
  bool SourceAudioIsAC3() const { return m_sourceAudioIsAC3.load() != 0; }

  // ---- capture format negotiation (capture_format.cpp)
  // `builder`: the capture graph builder to use (null: the graph's).
  HRESULT ConfigureVideoCaptureDevice(IBaseFilter* filter, int slot, ICaptureGraphBuilder2* builder = nullptr);
  HRESULT SetStreamConfig(IAMStreamConfig* config, IBaseFilter* filter, IPin* pin, int slot);
  HRESULT SetAppropriateFormat(IAMStreamConfig* config, int slot);
  bool CheckStreamFormat(IAMStreamConfig* config, int width, int height, std::int64_t interval, REFGUID subtype);
  std::int64_t CheckIfFramerateIsActuallySupportedByCamera(std::int64_t interval, const AM_MEDIA_TYPE& type,
                                                           int width, int height, int slot);
  CaptureFormat ActualCaptureFormat() const;

  // ---- capability query (capability_query.cpp)
  void QueryCap(int device, int slot);
  int CollectResolutions(int slot);
  int CollectColorSpaces(int width, int height, int slot);
  int CollectFrameRates(int width, int height, const std::wstring& name, int slot);
  std::vector<std::pair<int, int>> ResolutionList(int slot) const;
  std::vector<std::wstring> ColorSpaceList(int slot) const;
  std::vector<double> FrameRateList(int slot) const;
  std::map<std::wstring, GUID> ColorSpaceGuids() const;
  // Takes over the reference to `filter`.
  bool SetGraphBuilderPropertiesFromVideoDevice(IBaseFilter* filter);

  // ---- crossbar (crossbar.cpp)
  HRESULT SetupCrossbar(IBaseFilter* filter, ICaptureGraphBuilder2* builder);

  // ---- video and audio sources (video_sources.cpp, audio_source.cpp)
  HRESULT CreateSourceFilter(bool videoList, int source, IBaseFilter** filter);
  HRESULT AddVideoCaptureSource(bool& video, std::wstring& name, CComPtr<IBaseFilter>& filter);
  HRESULT AddMixerSources(std::wstring& name, CComPtr<IBaseFilter>& filter);
  HRESULT AddDVSplitterAndDecoder(CComPtr<IBaseFilter>& filter, int index);
  HRESULT AddMPEGSplitterAndDecoder(CComPtr<IBaseFilter>& filter, int index);
  HRESULT LoadFileSource(CComPtr<IBaseFilter>& filter, int index, bool load);
  HRESULT DetermineAudioSource(bool video, bool& audioEnabled, int& mediaKinds, bool crossbar);
  bool MpegSplitterUsed() const { return m_mpegSplitterUsed.load() != 0; }

  // ---- screen capture: the window list and the monitor (screen_capture.cpp)
  void RefreshWindowList();
  int GetNumberOfWindows();
  // The title of window `index`; empty for an index outside the list.
  std::wstring GetWindowCaption(int index);
  // The visible windows a screen capture can take (its exclusion text, handles by index).
  CWindowList& WindowList() { return m_windowList; }
  // The monitor size the first video source reports when it is a screen or
  // capture source; 0 x 0 when it reports none.
  void QueryCurrentMonitorResolution(int* width, int* height);

  // ---- configuration keys (config_keys.cpp, config_key_actions.cpp, config_answers.cpp)
  HRESULT SetConfig(const wchar_t* key, const wchar_t* value);
  std::wstring GetConfig(const wchar_t* key);
  // -1 without `out`; else the answer in *out and 0 when it is not empty, 1 when it is.
  int GetConfig(std::wstring key, std::wstring* out);
  std::wstring InternalConfig(const wchar_t* key);
  int InternalConfig(const wchar_t* key, int defaultValue);
  // "Config Dump:": every stored key with its stored answer, no live value computed.
  void LogConfigDump();

  // ---- settings profiles (engine/config/profile_apply.cpp, profile_collect.cpp, profile_load_save.cpp)
  // Replaces the whole configuration by the record's, after a reset to the
  // defaults; under the graph lock, so no build reads half of it. True.
  bool ApplyOption(PluginOptions& record);
  // The current settings into a fresh record; false before the engine is initialised.
  bool GetGBOption(PluginOptions& record);
  // Load a profile from a file path or from the XML text itself and apply
  // it: S_OK, or E_FAIL with the settings untouched. LoadSettingsFromXml
  // takes either layout (the remote reload's entry point), the other only
  // the live-encoder layout.
  HRESULT LoadSettingsFromXml(const std::wstring& argument);
  HRESULT LoadSettingsFromXmlFmle(const std::wstring& argument);
  // The current settings as a plugin-options or live-encoder document.
  HRESULT GetConfigXml(std::wstring& text);
  HRESULT GetConfigXml_FMLE(std::wstring& text);
  // Writes the current settings to `path` (mode 1 the live-encoder layout,
  // else the plugin-options layout), replacing the file atomically.
  HRESULT SaveXmlProfile(int mode, const std::wstring& path);
  int GetFirstOutputSinkType();

  // ---- last error (last_error.cpp)
  void SetLastError(HRESULT code, const std::wstring& text);
  HRESULT GetLastError() const;
  std::wstring LastErrorMessage() const;
  // A new BSTR (null for an empty text); S_OK, also for a null `text`.
  HRESULT GetLastErrorMessage(BSTR* text) const;
  // Counts the errors recorded, so a step can tell whether it recorded one.
  int LastErrorCount() const;

  // ---- the clip source bridge (source_bridge_setup.cpp, clip_commands.cpp)
  HRESULT InitSourceBridge(HWND window);
  void FreeSourceBridge();
  // Before the sources are added: the bridge's source filter then stands for them.
  HRESULT SetupSourceBridge(bool video, bool audio, HWND window);
  bool SourceBridgeActive() const { return m_sourceBridgeActive.load() != 0; }
  // The bridge while it is active (null otherwise); callers hold it for their call.
  std::shared_ptr<SourceBridge> ActiveSourceBridge();
  bool IsSourceBridgeOnLiveEntry();
  // The bridge's source filter in the graph (null without one).
  CComPtr<IBaseFilter> BridgeSourceFilter();
  // Bridge mode of AddVideoCaptureSource: the bridge's source filter is the video source.
  HRESULT TakeBridgeSource(std::wstring& name, CComPtr<IBaseFilter>& out);
  int ControlCommand(const std::wstring& command, const std::wstring& argument);
  // "Clip.Current": 0 (the clip on air in *answer while a bridge is active); -1 for other queries.
  int GetCurrentStateInfo(const std::wstring& query, BSTR* answer);

  // ---- graph events (graph_events.cpp)
  HRESULT SetWindowHandler(HWND window, bool bind);
  int GetCurrentGraphState();
  LRESULT OnControlWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
  HRESULT SetLogging(const wchar_t* fileName, int level);
  HWND NotifyWindow() const { return m_notifyWindow.load(); }

  // ---- filter creation (filter_creation.cpp)
  HRESULT CreateCOMInstance(const wchar_t* module, REFCLSID clsid, IBaseFilter** filter);
  HRESULT CreateFilter(IBaseFilter** filter, REFCLSID clsid, const wchar_t* errorText, const wchar_t* module);
  HRESULT CreateAndAddFilter(REFCLSID clsid, const wchar_t* module, const wchar_t* name);
  HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name);
  std::set<std::wstring> KnownFilterNames();

  // ---- connections (filter_connection.cpp, colour_converter_connection.cpp)
  HRESULT ConnectFilters(IBaseFilter* up, IBaseFilter* down, bool capture, const wchar_t* format, ...);
  HRESULT ConnectFiltersEx(IBaseFilter* up, IBaseFilter* down, bool direct, bool dmo, bool capture, bool preview,
                           const wchar_t* format, ...);
  HRESULT ConnectFiltersPreview(bool direct, IBaseFilter* up, IBaseFilter* down, bool capture, bool preview,
                                const wchar_t* pinName, const wchar_t* format, ...);
  void ConnectFiltersCheckSuccess(HRESULT result, const std::wstring& description, const wchar_t* label);
  HRESULT ConnectFiltersWithOptionalColorspaceConverter(const wchar_t* pinName, IBaseFilter* up, IBaseFilter* down,
                                                        bool preview, const wchar_t* upName, const wchar_t* downName);
  HRESULT ConnectTeeToFilter(IBaseFilter* tee, IBaseFilter* converter, IBaseFilter* down, const wchar_t* downName);
  HRESULT SetupForceDecoderFilter(IBaseFilter* decoder, const wchar_t* name, std::wstring& chainName,
                                  CComPtr<IBaseFilter>& chain);
  HRESULT SaveGraphAndListFilters(const wchar_t* file);

  // ---- the system's module filters and forced decoders (module_filters.cpp, extra_filters.cpp)
  HRESULT AddAACDecoder();
  HRESULT AddH264Decoder();
  HRESULT AddMP4Splitter();
  HRESULT AddMPEGSplitter();
  HRESULT AddExtraAudioDecoder(int slot);
  HRESULT AddExtraVideoDecoder(int slot);
  std::vector<ExtraFilterEntry> ExtraFilters();
  HRESULT BlockFiltersForIntelligentConnect();

  // ---- processing filters of the capture and audio branches (capture_filters.cpp, audio_volume_filter.cpp)
  // Puts the AVI Decompressor behind `tail` when the first video source offers
  // v210 or HDYC at the capture size; on success it becomes the tail.
  HRESULT AddAviDecompressor(CComPtr<IBaseFilter>& decompressor, CComPtr<IBaseFilter>& tail, std::wstring& tailName);
  // Into the engine's m_pAudioVol, with the engine's level callback.
  HRESULT AddAudioVolume();
  // The peak level of channel 0 or 1 the audio volume filter reported last;
  // the capture volume for any other channel or without the filter.
  int GetAudioLevel(int channel);

  // ---- writers (stream_restart.cpp)
  // Asks every output's writer to restart its stream on its open connection.
  void RestartStream();

  // ---- host callbacks (host_callbacks.cpp)
  using RemoteStateCallback = void (*)(void* context, int state);
  // The remote-control server calls it with 0 after a remote start and 1 after a remote stop.
  void SetRemoteStateCallback(void* context, RemoteStateCallback callback);
  void NotifyRemoteState(int state);
  // Takes the host's pair out of the event-callback table, under the graph lock.
  void RemoveEventCallback(LONG_PTR context, EventCallback callback);
  // A setting the engine replaced or did not take: logged and raised as the
  // event "warning" (the host, castctl among them, shows it).
  void WarnHost(const std::wstring& text);

  // ---- remote control (key_server.cpp)
  // Creates the remote-control server (a running one is restarted) and
  // starts it on "RemoteIP" (7 characters or more, else 127.0.0.1) and
  // "RemoteControlPort" (0: a free port): S_OK when it listens, else S_FALSE.
  HRESULT StartKeyServer();
  // Stops and deletes the server: S_OK; refused (logged, S_FALSE) on the
  // server's own command thread, which cannot wait for itself.
  HRESULT StopKeyServer();
  // The port the remote-control server listens on, -1 without one.
  int KeyServerPort();
  // The window handed to the broadcast start and stop of remote commands.
  HWND GetRemoteNotifyWindow();
  // Loads a settings profile (a path or the profile text) for the remote
  // reload command: LoadSettingsFromXml unless a loader was set (tests).
  using ProfileLoader = std::function<HRESULT(const std::wstring& profile)>;
  void SetProfileLoader(ProfileLoader loader);
  HRESULT LoadProfileForRemote(const std::wstring& profile);
  // Posts a message to the control window (the remote exit request, key events).
  void PostToControlWindow(UINT message, WPARAM wParam);

  // ---- outputs (outputs.cpp)
  int AddOutputConfiguration();
  void RemoveOutputConfiguration(int index);
  std::wstring GetOutputURL(int index);
  int GetOutputCount();
  std::vector<OutputConfiguration> Outputs();
  // Changes output `index` in place; false for an index outside the list.
  bool UpdateOutput(int index, const std::function<void(OutputConfiguration&)>& change);

  // ---- outputs: destinations and sink types (destinations.cpp)
  // The sink type of a destination ("+stream" allowed), setting the
  // engine-wide values it implies; -1 for an illegal destination.
  int SetUrl(const std::wstring& destination, int tolerateEmpty);
  // The sink type without side effects; -1 for a text under 4 characters.
  int GetSinkTypeFromUrl(const std::wstring& destination);
  int SetUrlOfOutput(int index, int tolerateEmpty);
  void SetOutputFormat(int sinkType);

  // ---- outputs: writers (sink_setup.cpp, writer_creation.cpp, sink_options.cpp, sinks_setup.cpp)
  // The writer of one output (or of a Windows Media group): `writer` and
  // `connected` are the output's writer slot and success flag.
  HRESULT SetupSink(int sinkType, const std::vector<OutputConfiguration>& outputs, CComPtr<IBaseFilter>& writer,
                    CComPtr<IBaseFilter>& secondFilter, int& connected);
  HRESULT SetupSinks(CComPtr<IBaseFilter> (&secondFilters)[kMaxOutputs]);
  // The number of writer slots that hold a writer.
  int WriterSlotsInUse();
  // Tells the host of each output whose writer could not be set up while the
  // broadcast runs on without it (ENGINE_OUTPUT_FAILED into the graph).
  void ReportFailedOutputs();
  // The bandwidth check's test broadcast: the samples start afresh, the
  // broadcast starts and the writers measure what their peers acknowledge.
  HRESULT StartBandwidthChecker(HWND window);
  // Ends the bandwidth check's test broadcast; the sampled average in kbit/s
  // into *recommended (bandwidth_check.cpp).
  HRESULT StopBandwidthChecker(HWND window, int* recommended);
  // One sampled output bitrate (bit/s) of the bandwidth check.
  void AddBandwidthSample(std::int64_t bitsPerSecond);
  void EnableSniffing();
  void DisableSniffing();

  // ---- adaptive bitrate (adaptive_bitrate.cpp)
  // One RTMP writer statistics event (the graph manager's copy of its record):
  // smoothed, sampled, and at a decision point output 0's bitrate may change.
  void AdaptiveBitrate(RTMPWriterStatistics& record);

  // ---- outputs: RTMP messages (rtmp_messages.cpp)
  HRESULT SendMetadata(const std::wstring& handler, const std::wstring& json, const std::wstring& type, int output);
  HRESULT SendRTMPCommand(const std::wstring& stream, const std::wstring& command, const VARIANT* argument);

  // ---- outputs: encoder groups and wiring (encoder_groups.cpp, encoder_wiring.cpp)
  void DetermineEncoderGroup();
  int SetupEncoders(bool video, bool audio);
  HRESULT SetupInfTee(CComPtr<IBaseFilter>& tee, const std::wstring& branchName);
  HRESULT ConnectEncoderToSinks(IBaseFilter* encoder, const std::vector<int>& outputs, const std::wstring& branchName);
  HRESULT ConnectVideoEncoders(IBaseFilter* videoTee, IBaseFilter* videoInfTee, IBaseFilter* converter);
  HRESULT ConnectAudioEncoders(IBaseFilter* upstream, const std::wstring& upstreamName, IBaseFilter* audioInfTee,
                               CComPtr<IBaseFilter> (&secondFilters)[kMaxOutputs]);
  // The encoder groups of the last build.
  EncoderGroups EncoderGroupMap();

  // ---- outputs: encoder set-up (encoder_setup.cpp, codec_options_setup.cpp)
  HRESULT SetupEncoder(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder, int kind,
                       OutputConfiguration configuration, bool video, bool audio);
  HRESULT SetVideoCodecOptions(IBaseFilter* encoder, const OutputConfiguration& configuration, int kind);
  HRESULT SetAudioCodecOptions(IBaseFilter* encoder, int bitrate, int kind);

  // ---- outputs: bitrates and frame rates (output_rates.cpp)
  int SetVideoBitrate(int output, int bitrate);
  int SetVideoBitrateOfOutput(int output, int bitrate);
  int SetAudioBitrate(int output, int bitrate);
  int GetVideoBitrate(int output);
  int GetAudioBitrate(int output);
  int SetOutputFrameRate(int output, int rate);
  int GetOutputFrameRate(int output);

  // ---- outputs: resizers (resizers.cpp, resize_settings.cpp)
  int CheckForResizing(int width, int height, int slot);
  HRESULT SetupResizer(int width, int height, int slot);
  HRESULT SetupCropResizer(std::wstring& tailName, CComPtr<IBaseFilter>& tail);
  HRESULT SetRegionOrigin(int left, int top, int output);
  void UpdateRegionFrameSize();
  int SetVideoResizeWidth(int output, int value);
  int SetVideoResizeHeight(int output, int value);
  int GetVideoResizeWidth(int output);
  int GetVideoResizeHeight(int output);

  // ---- worker threads (worker_threads.cpp)
  void StartReconnectThread();
  void StopReconnectThread();
  void StartCpuLoadThread();
  void StopCpuLoadThread();
  void StartRefreshOverlaysThread();
  void StopRefreshOverlaysThread();
  // How long DestroyGraph waits for the graph to stop before it lets the stop go on alone.
  void SetGraphStopTimeout(DWORD milliseconds) { m_graphStopTimeout.store(milliseconds); }

  // ---- overlays (overlays.cpp)
  // The source text of overlay slot `slot` (0..9; slot 0 is the control's
  // TextOverlayText); a slot past the count raises the count to it.
  void SetOverlayText(int slot, const std::wstring& text);
  std::wstring OverlayText(int slot);
  int ConfigureVideoOverlay(int mode, const wchar_t* text, int slot);
  HRESULT SetupOverlay(IBaseFilter* overlay, std::wstring& tailName, CComPtr<IBaseFilter>& tail, bool plainConnect);
  void RefreshOverlayItem(const std::wstring& source);
  int SetVideoEffect(int mode);
  // The filter's index of the item shown for `source` (exact match), -1 for none.
  int GetIndexOfOverlay(const std::wstring& source);
  int OverlayTextCount();
  // Forgets the filter, its items and the picture (the graph is destroyed).
  void ReleaseOverlay();
  // Empties the slots (the settings are reset).
  void ClearOverlaySlots();

  // ---- graphs: the engine's own recipe and its steps (standard_graph_recipe.cpp,
  // preview_branch.cpp, tees_and_renderers.cpp, video_mixer.cpp, rotation.cpp,
  // preview_window.cpp, snapshots.cpp, audio_volume.cpp, audio_preview.cpp)
  // Makes the branch filters of a build; a filter that cannot be made stays null.
  void CreateTeesAndRenderers(bool video, bool audio, int audioPreview, CComPtr<IBaseFilter>& videoTee,
                              CComPtr<IBaseFilter>& videoRenderer, CComPtr<IBaseFilter>& converter,
                              CComPtr<IBaseFilter>& audioTee, CComPtr<IBaseFilter>& audioRenderer);
  int SetVideoMixer(int value);
  // The mixing mode, plus 16 for mixer kind 1 and 32 for kind 2.
  int GetVideoMixer();
  int ApplyVideoMixLayout(int kind, int mode);
  HRESULT SetupRotation(std::wstring& tailName, CComPtr<IBaseFilter>& tail);
  int ConfigureRotation(int degrees);
  // The video branch after the video tee: sample grabber, preview window or null
  // renderer. Answers the failures that end the build; a null renderer's result
  // is handed back in `carried`.
  HRESULT SetupVideoPreviewBranch(bool broadcast, IBaseFilter* videoTee, IBaseFilter* videoRenderer, HWND window,
                                  HRESULT& carried);
  // The audio renderers at the end of the audio chain.
  HRESULT SetupAudioRenderers(bool broadcast, IBaseFilter* audioRenderer, IBaseFilter* tail, const std::wstring& tailName);
  HRESULT SetupPreviewWindow(IBaseFilter* tee, IBaseFilter* renderer, HWND window);
  HRESULT SetupVideoRenderer(IBaseFilter* renderer, HWND window);
  void SetVideoWindowAndPosition(HWND window, const RECT* destination);
  void RepaintVideo(HWND window, void* deviceContext);
  void DisplayModeChanged();
  // The latest preview frame as bottom-up rows (24 or 32 bits a pixel, by the
  // preview's format): from the sample grabber when there is one, else from
  // the video renderer. S_OK, or a failure when no frame is at hand.
  HRESULT GetPreviewFrame(std::vector<BYTE>& frame, int& width, int& height);
  HRESULT SaveSnapshot(const std::wstring& file);
  HRESULT GetSnapshotBase64(std::wstring& base64);

  // ---- destination texts of the outputs (output_destination.cpp)
  // Stores "url[+stream name]" in output `index` (split at the first "+");
  // false when there is no such output.
  bool StoreOutputDestination(int index, const std::wstring& text);
  HRESULT SetAudioVolume(int volume);
  int GetAudioVolume();
  HRESULT SetAudioPreviewVolume(int volume);
  int GetAudioPreviewVolume();
  HRESULT SetAudioLatency(IPin* pin, int latency);
  HRESULT SetupAudioPreview(IBaseFilter* audioTee, CComPtr<IBaseFilter>& tail, std::wstring& tailName);

 private:
  // graph_control.cpp
  void LoadSettingsOnFirstUse();
  HRESULT AwaitRunningBroadcast();
  void StartAtStartBitrate();
  void RecordRunFailure(HRESULT hr);
  bool IsSingleMp4Output();
  // graph_build.cpp
  HRESULT CreateGraphObjects();
  // graph_teardown.cpp
  bool StopGraphOnHelper();
  static void ReleaseGraphInterfaces(EngineGraph& graph);
  // source_bridge_setup.cpp: the bridge runs and stops in place of the graph
  HRESULT RunSourceBridge();
  HRESULT StopSourceBridge();
  // clip_commands.cpp: the bridge's segment message
  void OnClipSegmentEnded(WPARAM wParam, LPARAM lParam);
  // graph_events.cpp
  bool HandlePolledEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  // settings_load.cpp
  void LoadSettingRows();
  // capture_format.cpp
  std::vector<std::pair<GUID, int>> ColourFormatPreferences(int slot);
  void WarnOfOtherCaptureFormat(int width, int height, double rate, const FormatCandidate& found);
  void ApplyScreenCaptureSettings(IBaseFilter* filter, HRESULT* result);
  // config_keys.cpp, config_key_actions.cpp, config_answers.cpp
  static void LogConfigKeyNotFound(const std::wstring& key);
  void RunKeyAction(const EngineSettingRow& row, const std::wstring& value);
  void RunListOrWindowAction(const EngineSettingRow& row, const std::wstring& value, int n);
  void RunOverlayAction(const EngineSettingRow& row, const std::wstring& value, int n);
  HRESULT RunKeyActionThatWaits(const EngineSettingRow& row, const std::wstring& value);
  void ShowVideoSourcePropertyPages();
  HRESULT ShowDevicePropertyPages(const wchar_t* key, int source);
  // profile_apply.cpp, profile_collect.cpp
  void ApplyCaptureOptions(const PluginOptions& record);
  void ApplyVideoSourceDevice(const PluginOptions& record);
  void ApplyOutputs(const PluginOptions& record, bool& mpegOutputSeen);
  void ApplyOutputRates(const PluginOptions& record);
  void ApplyEncodeOptions(const PluginOptions& record, bool mpegOutputSeen);
  void ApplyOutputOptions(PluginOptions& record);
  void ApplyOptionList(const PluginOptions& record);
  void CollectOptionList(PluginOptions& record);
  std::wstring AnswerConfig(const std::wstring& key, bool live);
  std::wstring ComputedAnswer(const EngineSettingRow& row, const std::wstring& key, bool live);
  std::wstring LookUpConfig(const std::wstring& key, bool live);
  // writer_key_actions.cpp: the writers of the outputs, copied under the pointers lock
  std::vector<CComPtr<IBaseFilter>> RunningWriters();
  void SendAudioDelayToWriters(int delay);
  void SendRecordControlToWriters(int control);
  void SendFileNameToRecordingWriters(const std::wstring& fileName);
  void ReconnectRtmpWriters();
  // release_check.cpp: the release text, fetched when `fetch` and none is known yet
  std::wstring LatestRelease(bool fetch);
  // extra_filters.cpp
  void AddExtraFilter(const std::wstring& value);
  HRESULT AddExtraDecoder(int slot, int mp4Kind, int mpgKind);
  // module_filters.cpp
  HRESULT AddModuleFilter(const wchar_t* module, REFCLSID clsid, const wchar_t* name);
  // filter_connection.cpp
  HRESULT Connect(const wchar_t* label, IBaseFilter* up, IBaseFilter* down, bool direct, bool dmo, bool capture,
                  bool preview, const wchar_t* pinName, const wchar_t* format, va_list args);
  bool UpstreamIsVideoCaptureDevice(IBaseFilter* up);
  HRESULT ConnectThroughConverter(CComPtr<IBaseFilter>& converter, int attempt, const wchar_t* pinName, IBaseFilter* up,
                                  IBaseFilter* down, bool preview, bool capture, const wchar_t* upName,
                                  const wchar_t* downName);
  // worker_threads.cpp
  struct ReconnectState {
    int attempts;  // restarts left; -1 unlimited
    DWORD last;    // tick count of the last trigger
  };
  bool ReconnectRound(ReconnectState& state);
  void ArmReconnection();
  bool IsReconnectionArmed();

  // outputs (writer_creation.cpp, sink_setup.cpp, sinks_setup.cpp, rtmp_messages.cpp)
  HRESULT CreateWriter(int sinkType, CComPtr<IBaseFilter>& writer, CComPtr<IBaseFilter>& secondFilter,
                       const wchar_t*& name);
  HRESULT ConnectRtmpWriter(CComPtr<IBaseFilter>& writer, CComPtr<IBaseFilter>& secondFilter, ICodecAPI* codecApi,
                            const std::wstring& logged);
  HRESULT LoadWmvCore();
  void SwitchSniffing(bool on);
  HRESULT SetupSinkInSlot(int sinkType, const std::vector<OutputConfiguration>& list, int slot,
                          CComPtr<IBaseFilter>& secondFilter);
  // An output whose destination no writer takes: the last error and the output's failure.
  void RecordIllegalDestination(int index, const OutputConfiguration& output);
  CComPtr<IBaseFilter> WriterInSlot(int slot);
  // encoder_wiring.cpp: the groups and the filters of the slots, copied for one wiring step
  struct WiringSnapshot {
    EncoderGroups groups;
    bool streamFilesDirectly = false;
    CComPtr<IBaseFilter> writers[kMaxOutputs];
    int connected[kMaxOutputs] = {};
    CComPtr<IBaseFilter> videoEncoders[kMaxOutputs];
    CComPtr<IBaseFilter> audioEncoders[kMaxOutputs];
    CComPtr<IBaseFilter> resizers[kMaxOutputs];
  };
  WiringSnapshot TakeWiringSnapshot();
  HRESULT ConnectTeeToWriters(IBaseFilter* tee, const EncoderGroup& group, const WiringSnapshot& snapshot,
                              const wchar_t* format);
  HRESULT ConnectGroupVideo(IBaseFilter* videoInfTee, const EncoderGroup& group, int g, const WiringSnapshot& snapshot);
  HRESULT ConnectSingleVideoEncoder(IBaseFilter* videoTee, IBaseFilter* converter, const WiringSnapshot& snapshot);
  // encoder_setup.cpp
  HRESULT CreateEncoder(const OutputFilter& filter, CComPtr<IBaseFilter>& encoder);
  HRESULT AddHardwareConverters();
  HRESULT CreateMpeg2Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder,
                              const OutputConfiguration& configuration, bool video, bool audio,
                              const wchar_t*& videoName);
  HRESULT CreateH264Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder,
                             OutputConfiguration& configuration, bool video, bool audio, const wchar_t*& videoName);
  HRESULT CreateVp8Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder, bool video,
                            bool audio, const wchar_t*& videoName);
  // output_rates.cpp, resize_settings.cpp, resizers.cpp
  CComPtr<IBaseFilter> VideoEncoderOfOutput(int output);
  bool ChangeOutputs(int output, const std::function<void(OutputConfiguration&)>& change);
  int OutputField(int output, int OutputConfiguration::*field);
  int SetResizeDimension(int output, int value, bool width);
  CComPtr<IBaseFilter> ResizerInSlot(int slot);
  // adaptive_bitrate.cpp
  void ResetAdaptiveBitrate();
  bool SampleBitrate(AdaptiveBitrateState& state, const RTMPWriterStatistics& record);
  AdaptiveChange DecideBitrate(AdaptiveBitrateState& state, const EngineSettings& settings, double jump,
                               bool fallback);
  std::mutex m_adaptiveLock;
  AdaptiveBitrateState m_adaptive;  // under m_adaptiveLock
  std::atomic<bool> m_wmvCoreMissingLogged{false};
  std::atomic<std::int64_t> m_bandwidthSampleCount{0};
  std::atomic<std::int64_t> m_bandwidthSampleSum{0};
  // The bandwidth check's start switched the adaptation on (the fallback measurement was in use).
  std::atomic<bool> m_bandwidthCheckForcedAdaptation{false};

  // audio_volume_filter.cpp: the audio volume filter's level callback
  static void OnAudioLevels(void* context, AudioLevels levels);
  void StopAudioLevels(IBaseFilter* volume);

  // settings and configuration
  mutable std::mutex m_settingsLock;
  EngineSettings m_settings;
  std::wstring m_sourceFileName[2];     // under m_settingsLock
  CaptureDeviceList m_videoDeviceList;  // under m_settingsLock
  CaptureDeviceList m_audioDeviceList;  // under m_settingsLock
  // The capture formats of each video source slot by (width, height).
  // (m_capSizeColorSpaces of the capability query.)
  std::multimap<std::pair<int, int>, std::wstring> m_captureFormats[2];  // under m_settingsLock
  // The capability store of each slot, all under m_settingsLock.
  std::multimap<std::tuple<int, int, std::wstring>, double> m_capFrameRates[2];
  std::vector<std::pair<int, int>> m_resolutionList[2];
  std::vector<std::wstring> m_colorSpaceList[2];
  std::vector<double> m_frameRateList[2];
  std::map<std::wstring, GUID> m_colorSpaceGuids;
  CaptureFormat m_actualCaptureFormat;
  COwnedLock m_configLock;
  ConfigStore m_configStore{m_configLock};
  std::vector<ExtraFilterEntry> m_extraFilters;  // under m_configLock

  // outputs
  std::mutex m_outputsLock;
  std::vector<OutputConfiguration> m_outputConfigurations;
  EncoderGroups m_encoderGroups;

  // the graph
  std::mutex m_graphPointersLock;
  EngineGraph m_graph;
  std::shared_ptr<IGraphRecipe> m_recipe;
  std::set<std::wstring> m_knownFilterNames;  // the building thread's
  std::atomic<bool> m_recordErrors{true};

  // state
  std::atomic<int> m_engineState{-1};
  std::atomic<HWND> m_notifyWindow{nullptr};
  std::atomic<HWND> m_controlWindow{nullptr};
  std::atomic<int> m_cpuLoad{0};
  std::atomic<std::int64_t> m_runStartTime{0};
  std::atomic<std::int64_t> m_streamTime{0};  // the last "StreamTime" reading
  std::atomic<int> m_lastClipId{-1};
  std::atomic<int> m_sinkSetupFailed{0};
  std::atomic<bool> m_stoppingBroadcast{false};
  std::atomic<int> m_captureOutputIsDV{0};
  std::atomic<int> m_sourceAudioIsAC3{0};
  std::atomic<int> m_mpegSplitterUsed{0};
  std::atomic<bool> m_formatNegotiationFailed{false};  // the last SetAppropriateFormat found no format
  std::atomic<DWORD> m_graphStopTimeout{10000};
  // graphs: the audio preview volume the host set last (kept across builds and resets)
  std::atomic<int> m_audioPreviewVolume{0};

  // the clip source bridge: the pointer under m_graphPointersLock; the saved
  // clip list on the control window's thread
  std::shared_ptr<SourceBridge> m_pSourceBridge;
  std::atomic<int> m_sourceBridgeActive{0};
  std::vector<std::pair<std::wstring, int>> m_savedClipList;

  // errors
  mutable std::mutex m_errorLock;
  HRESULT m_lastHRError = 0;
  std::wstring m_lastErrorMessage;
  int m_lastErrorCount = 0;

  // logging
  COwnedLock m_logLock;
  std::wstring m_logFilePath;  // "live_capture.log" in the engine's private folder
  std::wstring m_logFileName;
  int m_logLevel = -1;
  int m_logToFile = 0;

  // release check
  std::mutex m_releaseFetchLock;
  std::mutex m_latestReleaseLock;
  std::wstring m_latestRelease;  // under m_latestReleaseLock; kept once an answer came

  // host callbacks
  std::mutex m_remoteStateLock;
  void* m_remoteStateContext = nullptr;                 // under m_remoteStateLock
  RemoteStateCallback m_remoteStateCallback = nullptr;  // under m_remoteStateLock

  // remote control
  std::mutex m_keyServerLock;
  std::shared_ptr<CServer> m_keyServer;        // under m_keyServerLock
  ProfileLoader m_profileLoader;               // under m_keyServerLock
  std::atomic<bool> m_keyServerRunning{false};

  // overlays, under m_overlayLock
  int ConfigureOverlayItem(int mode, const std::wstring& source, int slot);
  void ClearOverlayItems();
  std::optional<std::wstring> DownloadOverlayPicture(const std::wstring& address);
  std::mutex m_overlayLock;
  std::wstring m_overlayText[kOverlaySlots];
  int m_overlayTextCount = 0;
  std::map<std::wstring, int> m_overlaySlots;   // source text -> slot
  std::map<std::wstring, LONG> m_overlayItems;  // source -> the filter's item index
  CComPtr<IOrvaTextOverlay> m_pOverlayControl;
  std::optional<OverlayPicture> m_overlayPicture;

  // threads
  struct ReconnectEvents;
  std::shared_ptr<ReconnectEvents> m_reconnectEvents;  // under m_graphPointersLock
  CEngineThread m_reconnectThread;
  CEngineThread m_cpuLoadThread;
  CEngineThread m_refreshOverlaysThread;

  // the windows a screen capture can take (its own leaf lock)
  CWindowList m_windowList;

  // the engine's locks (order at the top of this file)
  COwnedLock m_graphLock;
  COwnedLock m_graphEventLock;
  COwnedLock m_destroyLock;
};

}  // namespace engine
