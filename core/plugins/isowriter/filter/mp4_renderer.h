// CMP4Renderer: the MP4 writer filter, registered under three classes (the
// MP4 muxer, its multi-pin variant and the QuickTime broadcast writer; see
// MP4WriterClass). "Video %d" pins, then "Audio %d" pins feed the recording
// sink CMP4Sink, every audio pin a track of its own (the framework's audio
// merging stays off, so the merge sink CAudioMixer is made but never
// opened). A host gives it the file name through IFileSinkFilter, the mux
// mode through IMP4Mux and every other option through ICodecAPI; pausing the
// graph hands the sink a copy of the settings.
//
// Threads: hosts' COM calls on any thread; the graph's control thread runs
// Pause/Run/Stop and OpenSink; streaming threads deliver samples through the
// framework; the sink's multiplex thread raises the status event through
// NotifyEvent.
// Locks: settings_lock_ guards both settings records and is held only to
// read or change them (never while calling into the sink, which has its own
// locks); the filter and receive locks are the framework's.
#pragma once

#include <mutex>

#include "com/codecapi.h"
#include "com/stream.h"
#include "common/codec_properties.h"
#include "core/plugins/isowriter/filter/mp4_filter_settings.h"
#include "core/plugins/isowriter/filter/mp4_interfaces.h"
#include "core/plugins/isowriter/sink/mp4_sink_settings.h"
#include "writer/adv_renderer.h"

class CMP4Sink;

// One of the module's classes.
struct MP4WriterClass {
  const CLSID* clsid;
  const wchar_t* friendlyName;
  int videoPins;
  int audioPins;
  bool broadcast;
  const wchar_t* objectName;
  int initialMuxType;
  const wchar_t* timeoutKey;  // registry key of "StopTimeoutMs" and "BlockTimeoutMs"
};

class CMP4Renderer : public BS::CAdvRenderer,
                     public IFileSinkFilter,
                     public ISpecifyPropertyPages,
                     public ICodecAPI,
                     public IPersistStream,
                     public IMP4Mux,
                     public IMP4MuxInternal,
                     public IOrvaStartTimecode {
 public:
  template <const MP4WriterClass& kind>
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) {
    return Create(kind, outer, result);
  }

  CMP4Renderer(const MP4WriterClass& kind, IUnknown* outer, HRESULT* result);
  ~CMP4Renderer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // BS::CBaseRenderer and BS::CAdvRenderer
  HRESULT CheckMediaType(const CMediaType* type, int pinIndex) override;
  HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) override;
  int OpenSink() override;
  bool OpenAudioSink(BS::CPureSink* mainSink, int bitsPerSample, int sampleRate, int videoTracks,
                     int channels) override;
  BS::CBaseTrackData* CreateAudioTrackData() override;

  // ISinkMode getters (the framework has the setters).
  HRESULT GetLiveMode(BOOL* live) override;
  HRESULT GetAudioDelay(LONG* milliseconds) override;

  // ICodecProp: the debug-log target.
  HRESULT SetProp(REFGUID property, void* value) override;
  HRESULT GetProp(REFGUID, void*) override { return E_FAIL; }

  // IFileSinkFilter (mp4_mux.cpp)
  HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // ICodecAPI (mp4_codec_api.cpp)
  HRESULT IsSupported(const GUID* api) override;
  HRESULT IsModifiable(const GUID* api) override;
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  // IPersistStream (mp4_persist.cpp)
  HRESULT GetClassID(CLSID* classId) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // IMP4Mux (mp4_mux.cpp)
  HRESULT SetMuxType(int value) override;
  HRESULT SetMuxParam(int value) override;
  HRESULT GetMuxType(int* value) override;
  HRESULT GetMuxParam(int* value) override;
  HRESULT GetFirstTimecode(int* frame) override;
  HRESULT GetWriteTimecodeTrack(bool* write) override;
  HRESULT SetFirstTimecode(int frame) override;
  HRESULT SetWriteTimecodeTrack(bool write) override;

  // IMP4MuxInternal
  HRESULT IsBroadcastWriter() override { return kind_.broadcast ? S_OK : S_FALSE; }

  // IOrvaStartTimecode (mp4_mux.cpp)
  HRESULT GetStartTimecode(LONGLONG* frame, int* rate, int* dropFrame) override;
  HRESULT SetStartTimecode(LONGLONG frame, int rate, int dropFrame) override;

 private:
  static CUnknown* Create(const MP4WriterClass& kind, IUnknown* outer, HRESULT* result);
  CMP4Sink& Sink() const;
  void LoadInitialMuxType();
  void ApplyTimeouts();
  // ICodecAPI actions (mp4_codec_api.cpp).
  HRESULT SetPropertyNumber(const CodecProperty& property, LONGLONG value);
  HRESULT SetTimeout(const CodecProperty& property, LONGLONG value);
  HRESULT SetRecordControl(LONGLONG value);
  HRESULT RegisterPendingCallback();

  const MP4WriterClass& kind_;
  std::mutex settings_lock_;
  MP4SinkSettings settings_;
  MP4FilterSettings filter_settings_;
  bool dirty_ = false;
  HANDLE log_handle_ = INVALID_HANDLE_VALUE;
};
