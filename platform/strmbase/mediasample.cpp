/*
 * Carries one media buffer with its times, flags and optional media type, and goes back to its
 * allocator for reuse. The single setters and the bulk GetProperties and SetProperties work on the
 * same members, and bits in m_dwFlags tell whether the stored times and type count. The sample
 * owns its media type as a private copy, while the buffer memory is merely pointed at. The last
 * Release wipes the flags and hands the sample to the allocator, so a holder must not touch it
 * after giving up its reference.
 */
#include "strmbase/mediasample.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "com/cunknown.h"
#include "strmbase/allocator.h"

namespace {

// Whether the first `size` bytes of AM_SAMPLE2_PROPERTIES hold a field ending at `fieldEnd`.
constexpr bool Holds(DWORD size, std::size_t fieldEnd) { return fieldEnd <= size; }

}  // namespace

// Gives the offset just past a field, for use with Holds. The leading cbData takes four bytes and
// ends at 4, so a size of 4 holds it and a size of 3 does not.
#define SAMPLE2_FIELD_END(field) (offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

CMediaSample::CMediaSample(const wchar_t*, CBaseAllocator* allocator, HRESULT* result, BYTE* buffer, LONG length)
    : m_pBuffer(buffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(allocator) {
  // A negative length is only reported through `result`; the object is still built with it, so the
  // creator has to check.
  if (length < 0 && result) *result = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaSample || iid == IID_IMediaSample2 || iid == IID_IUnknown) {
    // IMediaSample2 extends IMediaSample, so one pointer serves all three identifiers.
    return GetInterface(static_cast<IMediaSample2*>(this), object);
  }
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  // The count is kept in a local because the allocator may hand the sample out again as soon as
  // ReleaseBuffer has it; no member may be read after that call.
  const LONG count = --m_cRef;
  if (count == 0) {
    // The reset comes before ReleaseBuffer so that the next user starts without old flags or type.
    // The stored times stay, but with their bits cleared GetTime and GetMediaTime report them as
    // not set. m_lActual keeps its last value.
    if (m_dwFlags & Sample_TypeChanged) SetMediaType(nullptr);
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(count);
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = m_Start;
  if (!(m_dwFlags & Sample_StopValid)) {
    *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = m_End;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start) {
    m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
    return S_OK;
  }
  m_Start = *start;
  m_dwFlags |= Sample_TimeValid;
  if (end) {
    m_End = *end;
    m_dwFlags |= Sample_StopValid;
  } else {
    m_dwFlags &= ~Sample_StopValid;
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL syncPoint) {
  m_dwFlags = syncPoint ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
  return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  m_dwFlags = preroll ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!(m_dwFlags & Sample_TypeChanged)) return S_FALSE;
  *type = CreateMediaType(m_pMediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  // The old type goes first, so when the copy fails the sample is left with no type and a clear
  // flag. `type` must therefore not be the sample's own pointer as given out by GetProperties.
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  m_dwFlags &= ~Sample_TypeChanged;
  if (!type) return S_OK;
  m_pMediaType = CreateMediaType(type);
  if (!m_pMediaType) return E_OUTOFMEMORY;
  m_dwFlags |= Sample_TypeChanged;
  return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  m_dwFlags = discontinuity ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_MediaStart;
  *end = m_MediaStart + m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  if (!end) return E_POINTER;
  m_MediaStart = *start;
  // The end is stored as a distance in a LONG, so the span must fit 32 bits: start 1000 and end
  // 1040 store 40, and GetMediaTime adds it back to get 1040.
  m_MediaEnd = static_cast<LONG>(*end - *start);
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (size == 0) return S_OK;
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  props.cbData = std::min<DWORD>(size, sizeof(props));
  // The media time bit is internal: the structure has no media time fields, and SetProperties
  // refuses the bit.
  props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // This is the sample's own type, not a copy as from GetMediaType. The caller must not free it,
  // and it lasts only until the type is replaced or the sample goes back to its allocator.
  props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
  // A caller with a shorter structure gets just its leading bytes, and cbData tells how many were
  // filled in.
  std::memcpy(properties, &props, props.cbData);
  return S_OK;
}

// Checks everything first and changes nothing on failure. The buffer and its
// size cannot be changed: a given pointer or size must be the sample's own.
HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  if (!Holds(size, SAMPLE2_FIELD_END(cbData))) return S_OK;
  if (!properties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  std::memcpy(&props, properties, std::min<std::size_t>(size, sizeof(props)));
  // The smaller of the two sizes counts: with `size` 48 and cbData 32, only fields that end by
  // byte 32 are looked at. The call is refused only if both exceed the known structure.
  size = std::min(size, props.cbData);
  if (size > sizeof(props)) return E_INVALIDARG;

  const bool hasFlags = Holds(size, SAMPLE2_FIELD_END(dwSampleFlags));
  if (hasFlags) {
    // Bits outside 0x1FF and the media time bit 0x20 are refused: 0x11 passes, while 0x21 and
    // 0x200 do not.
    if (props.dwSampleFlags & (~Sample_ValidFlags | Sample_MediaTimeValid)) return E_INVALIDARG;
    // Valid times need the times themselves.
    if ((props.dwSampleFlags & Sample_TimeValid) && !(m_dwFlags & Sample_TimeValid) &&
        !Holds(size, SAMPLE2_FIELD_END(tStop))) {
      return E_INVALIDARG;
    }
  }
  // A null pointer or a zero size counts as not given and passes.
  if (Holds(size, SAMPLE2_FIELD_END(pbBuffer)) && props.pbBuffer && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
  if (Holds(size, SAMPLE2_FIELD_END(cbBuffer)) && props.cbBuffer && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;
  if (Holds(size, SAMPLE2_FIELD_END(lActual)) && (props.lActual < 0 || props.lActual > m_cbBuffer)) {
    return E_INVALIDARG;
  }
  AM_MEDIA_TYPE* newType = nullptr;
  const bool setsType =
      hasFlags && Holds(size, SAMPLE2_FIELD_END(pMediaType)) && (props.dwSampleFlags & Sample_TypeChanged);
  if (setsType) {
    if (!props.pMediaType) return E_POINTER;
    // Copying here, before any member changes, lets an allocation failure leave the sample as it
    // was. It also allows a caller to pass back the type pointer it got from GetProperties, since
    // the old type is deleted only later.
    newType = CreateMediaType(props.pMediaType);
    if (!newType) return E_OUTOFMEMORY;
  }

  if (Holds(size, SAMPLE2_FIELD_END(dwStreamId))) m_dwStreamId = props.dwStreamId;
  // The caller's flags replace the old ones except for the media time bit, which only SetMediaTime
  // and the final Release change. Old flags 0x21 with a given 0x10 become 0x30.
  if (hasFlags) m_dwFlags = props.dwSampleFlags | (m_dwFlags & Sample_MediaTimeValid);
  if (Holds(size, SAMPLE2_FIELD_END(dwTypeSpecificFlags))) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  if (Holds(size, SAMPLE2_FIELD_END(lActual))) m_lActual = props.lActual;
  if (Holds(size, SAMPLE2_FIELD_END(tStart))) m_Start = props.tStart;
  if (Holds(size, SAMPLE2_FIELD_END(tStop))) m_End = props.tStop;
  // A type is only ever replaced here, not removed: without the type bit the old one stays and its
  // flag is set again below. SetMediaType with null removes it.
  if (setsType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = newType;
  }
  // The flag tells whether a type is attached, whatever the caller's flags said.
  m_dwFlags = m_pMediaType ? (m_dwFlags | Sample_TypeChanged) : (m_dwFlags & ~Sample_TypeChanged);
  return S_OK;
}
