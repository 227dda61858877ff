// Interfaces of filters, pins, media samples, allocators, clocks and seeking,
// with their structures and constants.
#pragma once

#include "com/persist.h"
#include "com/unknown.h"
#include "strmbase/mtype.h"
#include "winbase/types.h"

// Declares the binary contract through which media filters find each other, connect and pass
// buffers; there is no implementation here. Filters are driven through IMediaFilter and
// IBaseFilter. Their pins agree on an AM_MEDIA_TYPE through Connect and ReceiveConnection, and on
// an IMemAllocator through IMemInputPin, after which samples move downstream by Receive. End of
// stream, flushes and new segments follow the same path, while quality messages and seeking
// requests travel upstream. Callers reach methods by their position in the vtable and structures
// by their layout, so the order of methods and fields, the signatures and the base interfaces must
// stay as they are.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IReferenceClock;

// A filter passes through paused on its way between stopped and running, so streaming is set up on
// the step from stopped to paused, as CTransformFilter::Pause does.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Counts WCHARs with the terminating null, so a name holds at most 127 characters.
inline constexpr int MAX_PIN_NAME = 128;
// Also fixes the offset of FILTER_INFO::pGraph, which follows the array.
inline constexpr int MAX_FILTER_NAME = 128;

// Whoever receives this from QueryPinInfo must release pFilter when it is not null, or the filter
// is never freed.
struct PIN_INFO {
  IBaseFilter* pFilter;  // holds a reference
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

// A null pGraph means the filter is in no graph; otherwise the caller of QueryFilterInfo releases
// it.
struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // holds a reference when not null
};

// cbBuffer leaves out the prefix: 4 buffers of 1000 bytes with a prefix of 8 take at least 4 *
// 1008 = 4032 bytes, before alignment.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// Flags of AM_SAMPLE2_PROPERTIES::dwSampleFlags.
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
// Describes the buffer that carries the new type, not the content, so
// CTransformFilter::InitializeOutputSample does not copy it from input to output.
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
// Vouches for tStart only; tStop has its own bit, AM_SAMPLE_STOPVALID. A sample with both times
// carries 0x10 | 0x100 = 0x110.
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
inline constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;
// This and the next constant are values of dwStreamId, to be compared for equality; they are not
// bits of dwSampleFlags.
inline constexpr DWORD AM_STREAM_MEDIA = 0;
inline constexpr DWORD AM_STREAM_CONTROL = 1;

// Callers may exchange just the leading part of this structure by passing a byte count, so fields
// can't be reordered. With 4-byte DWORD and LONG and 8-byte times, tStart is at offset 16 and
// dwStreamId at 32: a size of 16 stops before the times, a size of 32 includes both.
struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;  // bytes of this structure the caller uses
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

// Flags of IMemAllocator::GetBuffer.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
// The inverse of AM_SAMPLE_SPLICEPOINT: it is set when the coming sample is not a sync point.
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
// Without this flag GetBuffer waits until a sample is free; with it the call fails at once
// instead.
inline constexpr DWORD AM_GBF_NOWAIT = 4;

// IAMFilterMiscFlags::GetMiscFlags.
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

// IMediaSeeking capabilities.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
inline constexpr DWORD AM_SEEKING_Source = 0x100;

// IMediaSeeking::SetPositions flags.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
// Has both low bits set, so testing a single bit would mistake it for absolute or relative
// positioning. It makes the stop position count from the current position.
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
// Mask first, then compare: 0x0D & 0x3 = 0x1 is absolute positioning, and the remaining 0x0C is
// SeekToKeyFrame with ReturnTime.
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
// Makes the position argument an output too: the value passed in is overwritten with the
// equivalent reference time.
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
inline constexpr DWORD AM_SEEKING_Segment = 0x10;
inline constexpr DWORD AM_SEEKING_NoFlush = 0x20;

enum QualityMessageType { Famine = 0, Flood = 1 };

// Late is in 100 ns units and positive when samples come too late: 500000 means 50 ms late. A
// Proportion of 800 asks for 80 percent of the full rate.
struct Quality {
  QualityMessageType Type;
  LONG Proportion;  // 1000 = full rate
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

// Handles that IReferenceClock signals: an event (AdviseTime) or a semaphore (AdvisePeriodic).
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

// Pointers of a CoTaskMemAlloc'ed GUID array (ISpecifyPropertyPages::GetPages).
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

// Run's tStart is the clock time at which stream time zero falls. After Run(50000000) a sample
// stamped 10000000 is due at clock time 60000000, one second after the start. GetState may wait up
// to its timeout for a state change still under way.
ORVA_INTERFACE(IMediaFilter, "56A86899-0AD4-11CE-B03A-0020AF0BA770") : public IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
  virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

// FindPin takes the id that IPin::QueryId gives, which may differ from the name in PIN_INFO.
// JoinFilterGraph with a null graph tells the filter that it has left; the filter keeps no
// reference on the graph, since the graph already holds the filter and a cycle would free neither.
ORVA_INTERFACE(IBaseFilter, "56A86895-0AD4-11CE-B03A-0020AF0BA770") : public IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** enumerator) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

// Connect is called on the output pin, which offers types to the other pin's ReceiveConnection.
// Disconnect undoes one side only, so it must be called on both pins. The streaming calls, from
// EndOfStream to NewSegment, are made on input pins by the pin upstream.
ORVA_INTERFACE(IPin, "56A86891-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

// Next answers S_OK only when it delivers the full count and S_FALSE when it delivers fewer, so a
// loop must compare with S_OK. The caller releases each pin it gets.
ORVA_INTERFACE(IEnumPins, "56A86892-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** enumerator) = 0;
};

// Next hands out CoTaskMemAlloc'ed types; the caller frees them with DeleteMediaType.
ORVA_INTERFACE(IEnumMediaTypes, "89C31040-846B-11CE-97D3-00AA0055595A") : public IUnknown {
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** enumerator) = 0;
};

// The Is methods answer yes with S_OK and no with S_FALSE, both success codes, so SUCCEEDED can't
// tell them apart. GetSize is the capacity of the buffer, GetActualDataLength the part in use.
ORVA_INTERFACE(IMediaSample, "56A8689A-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL syncPoint) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

ORVA_INTERFACE(IMediaSample2, "36B73884-C2C8-11CF-8B46-00805F6CEF60") : public IMediaSample {
  virtual HRESULT GetProperties(DWORD size, BYTE* properties) = 0;
  virtual HRESULT SetProperties(DWORD size, const BYTE* properties) = 0;
};

// Properties are settled while the allocator is decommitted, then Commit makes GetBuffer usable.
// Decommit also wakes callers waiting in GetBuffer, which then fail; stopping a filter depends on
// that. Users release the sample, and its last release leads to ReleaseBuffer.
ORVA_INTERFACE(IMemAllocator, "56A8689C-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

// S_FALSE from Receive tells the sender to stop sending, so it must not be used to report a
// dropped sample. A receiver that keeps the sample after returning needs its own reference.
ORVA_INTERFACE(IMemInputPin, "56A8689D-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

// AdviseTime fires once, at baseTime + streamTime; AdvisePeriodic keeps releasing the semaphore
// until Unadvise is called with its cookie.
ORVA_INTERFACE(IReferenceClock, "56A86897-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event, DWORD_PTR* cookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                 DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

// Positions are in the current time format, so a LONGLONG means nothing without knowing that
// format. CheckCapabilities reads the wanted bits and writes back those that are supported.
ORVA_INTERFACE(IMediaSeeking, "36B73880-C2C8-11CF-8B46-00805F6CEF60") : public IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

ORVA_INTERFACE(IQualityControl, "56A868A5-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
  virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

ORVA_INTERFACE(IAMovieSetup, "A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20") : public IUnknown {
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
};

// The return value is the flag set itself, not an HRESULT, so it must not be tested with
// SUCCEEDED.
ORVA_INTERFACE(IAMFilterMiscFlags, "2DD74950-A890-11D1-ABE8-00A0C905F375") : public IUnknown {
  virtual ULONG GetMiscFlags() = 0;
};

ORVA_INTERFACE(IPinConnection, "4A9A62D3-27D4-403D-91E9-89F540E55833") : public IUnknown {
  virtual HRESULT DynamicQueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT NotifyEndOfStream(HANDLE notifyEvent) = 0;
  virtual HRESULT IsEndPin() = 0;
  virtual HRESULT DynamicDisconnect() = 0;
};

ORVA_INTERFACE(IFileSinkFilter, "A2104830-7C70-11CF-8BCE-00AA00A3F1A6") : public IUnknown {
  virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
  // The name comes back CoTaskMemAlloc'ed.
  virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

ORVA_INTERFACE(IFileSourceFilter, "56A868A6-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
  // The name comes back CoTaskMemAlloc'ed.
  virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

// Reading a byte stream by position: a file source's output pin offers it and
// a parser downstream pulls through it. SyncRead and SyncReadAligned answer
// S_FALSE when fewer bytes than asked were there. The queued requests
// (Request, WaitForNext) carry a sample whose times are byte positions times
// UNITS, as SyncReadAligned's sample does.
ORVA_INTERFACE(IAsyncReader, "56A868AA-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                   IMemAllocator** actual) = 0;
  virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
  virtual HRESULT WaitForNext(DWORD milliseconds, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  // The total length and the length available so far, in bytes (either may be null).
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

ORVA_INTERFACE(ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  // pages->pElems comes back CoTaskMemAlloc'ed.
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};
