// Position pass-through: IMediaSeeking and IMediaPosition of a filter that
// has no position of its own, answered by the peer of one of its input pins
// (the upstream filter). CRendererPosPassThru, for renderers, also answers
// the current position from the times of the last sample it was given.
#pragma once

#include "com/cunknown.h"
#include "strmbase/critsec.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/stream_interfaces.h"

// IMediaPosition on a CUnknown. Its IDispatch part offers no members: the
// interface is called from C++ only.
class CMediaPosition : public IMediaPosition, public CUnknown {
 public:
  CMediaPosition(const wchar_t* name, IUnknown* outer);
  CMediaPosition(const wchar_t* name, IUnknown* outer, HRESULT* result);
  DECLARE_IUNKNOWN

  // IMediaPosition and IDispatch.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;
};

class CPosPassThru : public IMediaSeeking, public CMediaPosition {
 public:
  // `pin` (not referenced) belongs to the filter that owns this object; E_POINTER when null.
  CPosPassThru(const wchar_t* name, IUnknown* outer, HRESULT* result, IPin* pin);
  DECLARE_IUNKNOWN

  // IMediaSeeking, then CMediaPosition's.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // The media times of the sample being rendered; E_FAIL when unknown (the peer is asked then).
  virtual HRESULT GetMediaTime(LONGLONG* startTime, LONGLONG* endTime);

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IMediaPosition
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME* time) override;
  HRESULT put_PrerollTime(REFTIME time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(LONG* canSeek) override;
  HRESULT CanSeekBackward(LONG* canSeek) override;

 protected:
  // The peer's interfaces (referenced); E_NOTIMPL when the pin is unconnected or the peer has none.
  HRESULT GetPeer(IMediaPosition** position);
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);

 private:
  template <class Method, class... Args>
  HRESULT ForwardSeeking(Method method, Args... args);
  template <class Method, class... Args>
  HRESULT ForwardPosition(Method method, Args... args);

  IPin* const m_pPin;
};

// Threads: the renderer's streaming thread registers media times while the
// application asks for the position; m_PositionLock guards them.
class CRendererPosPassThru : public CPosPassThru {
 public:
  CRendererPosPassThru(const wchar_t* name, IUnknown* outer, HRESULT* result, IPin* pin);

  // Remembers the sample's times as the current position.
  HRESULT RegisterMediaTime(IMediaSample* sample);
  HRESULT RegisterMediaTime(LONGLONG startTime, LONGLONG endTime);
  HRESULT GetMediaTime(LONGLONG* startTime, LONGLONG* endTime) override;
  // Forgets the times (after a flush or stop).
  HRESULT ResetMediaTime();
  // At end of stream the position is the stop position.
  HRESULT EOS();

 private:
  CCritSec m_PositionLock;
  LONGLONG m_StartMedia = 0;
  LONGLONG m_EndMedia = 0;
  BOOL m_bReset = TRUE;  // no times registered
};

// A new position pass-through on `pin`, aggregated in `outer`, handed out as
// its own IUnknown (one reference).
HRESULT CreatePosPassThru(IUnknown* outer, BOOL renderer, IPin* pin, IUnknown** passThru);
