// Interfaces a source or parser filter answers about what it reads: the
// progress of opening it, its descriptive texts and its markers (chapters).
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "winbase/types.h"

// Declares abstract contracts only: there is no state or code here, and results come back through
// pointer arguments beside an HRESULT. IAMOpenProgress derives straight from IUnknown, while the
// two content interfaces derive from IDispatch. Callers reach the methods by vtable slot, so
// reordering, inserting or removing one breaks components built against the old layout.
ORVA_INTERFACE(IAMOpenProgress, "8E1C39A1-DE53-11CF-AA63-0080C744528D") : public IUnknown {
  virtual HRESULT QueryProgress(LONGLONG* total, LONGLONG* current) = 0;
  virtual HRESULT AbortOperation() = 0;
};

// Under COM rules the caller owns each BSTR it gets back and frees it with SysFreeString.
ORVA_INTERFACE(IAMMediaContent, "FA2AA8F4-8B62-11D0-A520-000000000000") : public IDispatch {
  virtual HRESULT get_AuthorName(BSTR* text) = 0;
  virtual HRESULT get_Title(BSTR* text) = 0;
  virtual HRESULT get_Rating(BSTR* text) = 0;
  virtual HRESULT get_Description(BSTR* text) = 0;
  virtual HRESULT get_Copyright(BSTR* text) = 0;
  virtual HRESULT get_BaseURL(BSTR* text) = 0;
  virtual HRESULT get_LogoURL(BSTR* text) = 0;
  virtual HRESULT get_LogoIconURL(BSTR* text) = 0;
  virtual HRESULT get_WatermarkURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoBannerImage(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoBannerURL(BSTR* text) = 0;
  virtual HRESULT get_MoreInfoText(BSTR* text) = 0;
};

// IAMExtendedSeeking::get_ExSeekCapabilities bits.
inline constexpr LONG AM_EXSEEK_CANSEEK = 1;
// Each capability has a bit of its own, so values combine with OR and are tested with AND: 5 means
// AM_EXSEEK_CANSEEK together with AM_EXSEEK_MARKERSEEK.
inline constexpr LONG AM_EXSEEK_CANSCAN = 2;
inline constexpr LONG AM_EXSEEK_MARKERSEEK = 4;
inline constexpr LONG AM_EXSEEK_SCANWITHOUTCLOCK = 8;
inline constexpr LONG AM_EXSEEK_NOSTANDARDREPAINT = 16;
inline constexpr LONG AM_EXSEEK_BUFFERING = 32;
inline constexpr LONG AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64;

// Markers are numbered from 1; times are in seconds.
ORVA_INTERFACE(IAMExtendedSeeking, "FA2AA8F9-8B62-11D0-A520-000000000000") : public IDispatch {
  virtual HRESULT get_ExSeekCapabilities(LONG* capabilities) = 0;
  virtual HRESULT get_MarkerCount(LONG* count) = 0;
  virtual HRESULT get_CurrentMarker(LONG* marker) = 0;
  virtual HRESULT GetMarkerTime(LONG marker, double* seconds) = 0;
  virtual HRESULT GetMarkerName(LONG marker, BSTR* name) = 0;
  virtual HRESULT put_PlaybackSpeed(double speed) = 0;
  virtual HRESULT get_PlaybackSpeed(double* speed) = 0;
};
