// CMediaSample: a buffer of an allocator with its times and flags. Its
// reference count goes from 0 to 1 when the allocator hands it out
// (GetBuffer); when it falls back to 0 the sample resets its flags and
// returns to its allocator instead of being deleted.
#pragma once

#include <atomic>

#include "strmbase/stream_interfaces.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
 public:
  // `buffer` of `length` bytes belongs to the allocator; the sample only points into it.
  CMediaSample(const wchar_t* name, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer = nullptr,
               LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Points the sample at other memory; VFW_E_BUFFER_OVERFLOW for a negative length.
  HRESULT SetPointer(BYTE* buffer, LONG length);

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without a start time; VFW_S_NO_STOP_TIME (end = start + 1) without an end.
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  // A null start clears both times; a null end keeps only the start.
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL syncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW unless 0 <= length <= GetSize().
  HRESULT SetActualDataLength(LONG length) override;
  // S_FALSE (and null) when the sample carries no new type; otherwise a copy to DeleteMediaType.
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  // Null removes the type.
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT GetProperties(DWORD size, BYTE* properties) override;
  HRESULT SetProperties(DWORD size, const BYTE* properties) override;

 protected:
  friend class CBaseAllocator;

  // m_dwFlags; the first values equal the AM_SAMPLE_ flags of AM_SAMPLE2_PROPERTIES.
  enum : DWORD {
    Sample_SyncPoint = 0x01,
    Sample_Preroll = 0x02,
    Sample_Discontinuity = 0x04,
    Sample_TypeChanged = 0x08,
    Sample_TimeValid = 0x10,
    Sample_MediaTimeValid = 0x20,
    Sample_TimeDiscontinuity = 0x40,
    Sample_StopValid = 0x100,
    Sample_ValidFlags = 0x1FF,
  };

  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  BYTE* m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  CMediaSample* m_pNext = nullptr;  // link of the allocator's free list
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONG m_MediaEnd = 0;  // media end relative to m_MediaStart
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = AM_STREAM_MEDIA;

 public:
  std::atomic<LONG> m_cRef{0};
};
