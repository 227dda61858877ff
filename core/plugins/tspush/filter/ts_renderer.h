// CRenderer: the MPEG-2 TS writer filter. Two input pins, "Video" (MPEG-2
// video or H.264) and "Audio" (MPEG audio or AAC), feed one of its two sinks:
// the transport stream sink (UDP, one file or numbered segments) or the
// elementary-stream sink (the video alone over UDP). A host gives it the
// destination through INetSink or IFileSinkFilter, the PID layout through
// IOrvaTsMapping and the segmenting values through ICodecAPI; pausing the
// graph opens the sink with all of it.
//
// Threads: the host's or graph's control thread runs the interfaces,
// PrepareRendering and SetMode (the last two under the filter lock); the
// upstream streaming threads deliver samples through the framework; the
// sink's multiplex thread calls the output failure handler, which only
// raises a graph event. The settings are touched by the control thread only.
// The sink's locks are taken inside the sink's calls only.
#pragma once

#include <string>

#include "com/codecapi.h"
#include "core/plugins/tspush/filter/ts_interfaces.h"
#include "core/plugins/tspush/filter/ts_settings.h"
#include "writer/base_renderer.h"

class CRenderer : public BS::CBaseRenderer,
                  public IFileSinkFilter,
                  public ISpecifyPropertyPages,
                  public INetSink,
                  public ICodecAPI,
                  public IOrvaTsMapping {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  CRenderer(IUnknown* outer, HRESULT* result);
  ~CRenderer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // BS::CBaseRenderer
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT PrepareRendering() override;
  HRESULT StartRendering() override { return S_OK; }
  HRESULT CheckMediaType(const CMediaType* type, int pinIndex) override;
  HRESULT GetMediaType(int position, CMediaType* type, int pinIndex) override;

  // ICodecProp: nothing to set.
  HRESULT SetProp(REFGUID, void*) override { return E_NOTIMPL; }
  HRESULT GetProp(REFGUID, void*) override { return E_NOTIMPL; }

  // IFileSinkFilter (ts_net_sink.cpp)
  HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // INetSink (ts_net_sink.cpp)
  HRESULT SetDest(LPCWSTR destination, LONG port) override;
  HRESULT SetMode(LONG mode) override;
  HRESULT GetDest(LPWSTR buffer, LONG length, LONG* port) override;
  HRESULT GetMode(LONG* mode) override;
  HRESULT GetNumOfAvailableInterfaces(LONG* count) override;
  HRESULT GetInterfaceAddress(LPWSTR* address, LONG index) override;
  HRESULT GetInterface(LPWSTR* address) override;
  HRESULT SetInterface(LPCWSTR address) override;

  // ICodecAPI (ts_codec_api.cpp)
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

  // IOrvaTsMapping (ts_mapping.cpp)
  HRESULT GetOrvaTsMapping(LONG* pmtPid, LONG* videoPid, LONG* audioPid, LONG* transportStreamId,
                           LONG* programNumber) override;
  HRESULT SetOrvaTsMapping(LONG pmtPid, LONG videoPid, LONG audioPid, LONG transportStreamId,
                           LONG programNumber) override;
  HRESULT LoadOrvaTsMappingDefaults() override;
  HRESULT GetOrvaTsMuxRate(LONG* bitsPerSecond) override;
  HRESULT SetOrvaTsMuxRate(LONG bitsPerSecond) override;

 private:
  void CreatePins(HRESULT* result);
  // A new sink of the mode's kind, which reports output failures to the graph.
  void CreateSink(LONG mode);
  void OnOutputFailed(HRESULT error);
  // Adds the track of a connected pin; false when the sink refuses it.
  bool AddPinTrack(int pinIndex);
  HRESULT RenderingFailed();

  TsWriterSettings settings_;
};
