// Interfaces of capture devices and the capture graph: the system device
// enumerator, the capture graph builder, and what capture filters and their
// pins offer (stream formats, pin category, frame rates, latency, stream
// control, buffer sizes, input mixing, crossbars). Only the methods the
// system calls are declared.
#pragma once

#include "com/guidliteral.h"
#include "com/moniker.h"
#include "com/unknown.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/mtype.h"
#include "strmbase/stream_interfaces.h"

// The property set of a pin's category (IKsPropertySet) and its one property.
inline constexpr GUID AMPROPSETID_Pin = com::GuidLiteral("{9B00F101-1567-11D1-B3F1-00AA003761C5}");
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN = com::GuidLiteral("{FB6C4283-0353-11D1-905F-0000C0CC16BA}");

// IKsPropertySet::QuerySupported answers.
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = static_cast<HRESULT>(0x80070492);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490);

// Capabilities of an audio capture pin (IAMStreamConfig::GetStreamCaps).
struct AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
};
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

ORVA_INTERFACE(ICreateDevEnum, "29840822-5B84-11D0-BD3B-00A0C911CE86") : public IUnknown {
  // The devices of a category; S_FALSE with a null enumerator when it has none.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) = 0;
};

ORVA_INTERFACE(IAMStreamConfig, "C6E13340-30AC-11D0-A18C-00A0C9118956") : public IUnknown {
  // Takes one of the formats GetStreamCaps describes (VFW_E_INVALIDMEDIATYPE otherwise).
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  // The format set, else the first capability's; the caller frees it (DeleteMediaType).
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  // *size: the bytes of one capability record (VIDEO_ or AUDIO_STREAM_CONFIG_CAPS).
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

ORVA_INTERFACE(IKsPropertySet, "31EFAC30-515C-11D0-A9AA-00AA0061BE93") : public IUnknown {
  virtual HRESULT Set(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceBytes, LPVOID data,
                      DWORD dataBytes) = 0;
  virtual HRESULT Get(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceBytes, LPVOID data,
                      DWORD dataBytes, DWORD* returnedBytes) = 0;
  virtual HRESULT QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) = 0;
};

ORVA_INTERFACE(IAMVideoControl, "6A2E0670-28E4-11D0-A18C-00A0C9118956") : public IUnknown {
  // The frame intervals a capability (`index`, of size `dimensions`) offers,
  // as a CoTaskMemAlloc'ed array (null when only *count is wanted).
  virtual HRESULT GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count, LONGLONG** frameRates) = 0;
};

ORVA_INTERFACE(IAMLatency, "62EA93BA-EC62-11D2-B770-00C04FB6BD3D") : public IUnknown {
  virtual HRESULT GetLatency(REFERENCE_TIME* latency) = 0;
};

ORVA_INTERFACE(IAMPushSource, "F185FE76-E64E-11D2-B76E-00C04FB6BD3D") : public IAMLatency {
  virtual HRESULT GetPushSourceFlags(ULONG* flags) = 0;
  virtual HRESULT SetPushSourceFlags(ULONG flags) = 0;
  // Added to every time stamp the pin sets.
  virtual HRESULT SetStreamOffset(REFERENCE_TIME offset) = 0;
  virtual HRESULT GetStreamOffset(REFERENCE_TIME* offset) = 0;
  virtual HRESULT GetMaxStreamOffset(REFERENCE_TIME* maxOffset) = 0;
  virtual HRESULT SetMaxStreamOffset(REFERENCE_TIME maxOffset) = 0;
};

struct AM_STREAM_INFO {
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStartCookie;
  DWORD dwStopCookie;
  DWORD dwFlags;
};
inline constexpr DWORD AM_STREAM_INFO_START_DEFINED = 0x1;
inline constexpr DWORD AM_STREAM_INFO_STOP_DEFINED = 0x2;
inline constexpr DWORD AM_STREAM_INFO_DISCARDING = 0x4;

ORVA_INTERFACE(IAMStreamControl, "36B73881-C2C8-11CF-8B46-00805F6CEF60") : public IUnknown {
  // Samples before this stream time are discarded; null starts at once,
  // MAX_TIME cancels a pending start.
  virtual HRESULT StartAt(const REFERENCE_TIME* start, DWORD cookie) = 0;
  // Samples after this stream time are discarded; null stops at once, MAX_TIME cancels.
  virtual HRESULT StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) = 0;
  virtual HRESULT GetInfo(AM_STREAM_INFO* info) = 0;
};

ORVA_INTERFACE(IAMBufferNegotiation, "56ED71A0-AF5F-11D0-B3F0-00AA003761C5") : public IUnknown {
  // Negative fields leave that property to the pin.
  virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;
};

ORVA_INTERFACE(IAMAudioInputMixer, "54C39221-8380-11D0-B3F0-00AA003761C5") : public IUnknown {
  virtual HRESULT put_Enable(BOOL enable) = 0;
  virtual HRESULT get_Enable(BOOL* enable) = 0;
  virtual HRESULT put_Mono(BOOL mono) = 0;
  virtual HRESULT get_Mono(BOOL* mono) = 0;
  virtual HRESULT put_MixLevel(double level) = 0;
  virtual HRESULT get_MixLevel(double* level) = 0;
};

ORVA_INTERFACE(IAMCrossbar, "C6E13380-30AC-11D0-A18C-00A0C9118956") : public IUnknown {
  virtual HRESULT get_PinCounts(LONG* outputPins, LONG* inputPins) = 0;
  virtual HRESULT CanRoute(LONG outputPin, LONG inputPin) = 0;
  virtual HRESULT Route(LONG outputPin, LONG inputPin) = 0;
  virtual HRESULT get_IsRoutedTo(LONG outputPin, LONG* inputPin) = 0;
  virtual HRESULT get_CrossbarPinInfo(BOOL isInputPin, LONG pinIndex, LONG* relatedPin, LONG* physicalType) = 0;
};

ORVA_INTERFACE(IAMGraphStreams, "632105FA-072E-11D3-8AF9-00C04FB6BD3D") : public IUnknown {
  virtual HRESULT SyncUsingStreamOffset(BOOL useStreamOffset) = 0;
  virtual HRESULT SetMaxGraphLatency(REFERENCE_TIME maxLatency) = 0;
};

// The plug-in control (CLSID_DirectShowPluginControl): filters it disables
// are never inserted by intelligent connect, in the whole process.

ORVA_INTERFACE(IAMPluginControl, "0E26A181-F40C-4635-8786-976284B52981") : public IUnknown {
  // S_OK when disabled, S_FALSE when not.
  virtual HRESULT IsDisabled(REFCLSID clsid) = 0;
  virtual HRESULT SetDisabled(REFCLSID clsid, BOOL disabled) = 0;
};

ORVA_INTERFACE(ICaptureGraphBuilder2, "93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D") : public IUnknown {
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  // An interface of the pin of `category` (any direction; null: none) and
  // major type `type` (null: any) of `filter`, else of the filter, else of
  // the filters (and their pins) upstream of it. E_NOINTERFACE when none has it.
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                void** object) = 0;
  // Connects the output pin of `category` and `type` of `source` (a filter
  // or an output pin) through `intermediate` (optional) to `sink`, with
  // intelligent connect; without a sink the stream is rendered.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                               IBaseFilter* sink) = 0;
  // The index-th pin of `source` with the direction, category and type asked
  // (category and type null: any); only unconnected ones when `unconnected`.
  virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                          BOOL unconnected, int index, IPin** pin) = 0;
};
