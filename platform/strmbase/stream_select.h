// IAMStreamSelect: choosing among the streams of one kind a filter offers
// (audio languages, programs), numbered across its groups.
#pragma once

#include "com/unknown.h"
#include "strmbase/mtype.h"

inline constexpr DWORD AMSTREAMSELECTINFO_ENABLED = 0x01;
inline constexpr DWORD AMSTREAMSELECTINFO_EXCLUSIVE = 0x02;
inline constexpr DWORD AMSTREAMSELECTENABLE_ENABLE = 0x01;
inline constexpr DWORD AMSTREAMSELECTENABLE_ENABLEALL = 0x02;

ORVA_INTERFACE(IAMStreamSelect, "C1960960-17F5-11D1-ABE1-00A0C905F375") : public IUnknown {
  virtual HRESULT Count(DWORD * streams) = 0;
  virtual HRESULT Info(LONG index, AM_MEDIA_TYPE * *mediaType, DWORD * flags, LCID * locale, DWORD * group,
                       WCHAR * *name, IUnknown * *object, IUnknown * *unknown) = 0;
  virtual HRESULT Enable(LONG index, DWORD flags) = 0;
};
