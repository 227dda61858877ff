// Interfaces of the filter graph: building it (IFilterGraph, IGraphBuilder,
// IFilterGraph2), controlling it (IMediaControl), its events (IMediaEvent,
// IMediaEventEx, and IMediaEventSink for filters) and its position
// (IMediaPosition).
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/unknown.h"
#include "strmbase/stream_interfaces.h"
#include "winbase/types.h"

struct IMoniker;
struct IBindCtx;

ORVA_INTERFACE(IEnumFilters, "56A86893-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** enumerator) = 0;
};

ORVA_INTERFACE(IFilterGraph, "56A8689F-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** enumerator) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

ORVA_INTERFACE(IGraphBuilder, "56A868A9-0AD4-11CE-B03A-0020AF0BA770") : public IFilterGraph {
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
  virtual HRESULT Render(IPin* output) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

ORVA_INTERFACE(IFilterGraph2, "36B73882-C2C8-11CF-8B46-00805F6CEF60") : public IGraphBuilder {
  virtual HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                            IBaseFilter** filter) = 0;
  virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT RenderEx(IPin* output, DWORD flags, DWORD* context) = 0;
};

// How filters raise graph events.
ORVA_INTERFACE(IMediaEventSink, "56A868A2-0AD4-11CE-B03A-0020AF0BA770") : public IUnknown {
  virtual HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Automation-style types of the graph's control interfaces.
using OAFilterState = LONG;  // a FILTER_STATE
using OAEVENT = LONG_PTR;    // an event HANDLE
using OAHWND = LONG_PTR;     // an HWND
using REFTIME = double;      // seconds

ORVA_INTERFACE(IMediaControl, "56A868B1-0AD4-11CE-B03A-0020AF0BA770") : public IDispatch {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // VFW_S_STATE_INTERMEDIATE when the time-out passed while a filter was still changing state.
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(BSTR fileName) = 0;
  virtual HRESULT AddSourceFilter(BSTR fileName, IDispatch** filter) = 0;
  virtual HRESULT get_FilterCollection(IDispatch** collection) = 0;
  virtual HRESULT get_RegFilterCollection(IDispatch** collection) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

ORVA_INTERFACE(IMediaEvent, "56A868B6-0AD4-11CE-B03A-0020AF0BA770") : public IDispatch {
  virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
  // E_ABORT when no event came within the time-out. Free the parameters with FreeEventParams.
  virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* eventCode) = 0;
  virtual HRESULT CancelDefaultHandling(LONG eventCode) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG eventCode) = 0;
  virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

ORVA_INTERFACE(IMediaEventEx, "56A868C0-0AD4-11CE-B03A-0020AF0BA770") : public IMediaEvent {
  // Posts `message` (wParam 0, lParam = instanceData) to the window when events are queued; null stops it.
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
  virtual HRESULT SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// IMediaEventEx::SetNotifyFlags: no events at all are queued.
inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

ORVA_INTERFACE(IMediaPosition, "56A868B2-0AD4-11CE-B03A-0020AF0BA770") : public IDispatch {
  virtual HRESULT get_Duration(REFTIME* length) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
  virtual HRESULT put_StopTime(REFTIME time) = 0;
  virtual HRESULT get_PrerollTime(REFTIME* time) = 0;
  virtual HRESULT put_PrerollTime(REFTIME time) = 0;
  virtual HRESULT put_Rate(double rate) = 0;
  virtual HRESULT get_Rate(double* rate) = 0;
  virtual HRESULT CanSeekForward(LONG* canSeek) = 0;
  virtual HRESULT CanSeekBackward(LONG* canSeek) = 0;
};
