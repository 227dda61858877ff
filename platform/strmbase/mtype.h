// Media types: AM_MEDIA_TYPE, the CMediaType class over it and the helpers
// that copy and free them. Format blocks and AM_MEDIA_TYPE structures handed
// across components are allocated with CoTaskMemAlloc, so any component can
// free what another made.
#pragma once

#include "com/unknown.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "winbase/guid.h"
#include "winbase/types.h"

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // unused by this framework; released with the type
  ULONG cbFormat;
  BYTE* pbFormat;
};
using _AMMediaType = AM_MEDIA_TYPE;

// Frees the format block and the pUnk reference; the structure itself stays.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees the format block and then the structure (CoTaskMemFree). Null is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Deep copy into an uninitialised target. E_OUTOFMEMORY leaves the target without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A deep copy in a new CoTaskMemAlloc'ed structure, or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majorType);
  CMediaType(const AM_MEDIA_TYPE& type, HRESULT* result = nullptr);
  CMediaType(const CMediaType& type, HRESULT* result = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& type);
  CMediaType& operator=(const AM_MEDIA_TYPE& type);
  bool operator==(const CMediaType& type) const;
  bool operator!=(const CMediaType& type) const { return !(*this == type); }

  HRESULT Set(const CMediaType& type);
  HRESULT Set(const AM_MEDIA_TYPE& type);

  BOOL IsValid() const { return majortype != GUID_NULL; }
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  // A size of 0 means variable-size samples.
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

  ULONG FormatLength() const { return cbFormat; }
  BYTE* Format() const { return pbFormat; }
  // Replaces the format block with a copy of `length` bytes; FALSE when out of memory.
  BOOL SetFormat(const BYTE* format, ULONG length);
  void ResetFormatBuffer();
  // A format block of `length` bytes (the current one when it has that size, else
  // a new uninitialised one); null when out of memory, the old block then stays.
  BYTE* AllocFormatBuffer(ULONG length);
  // Like AllocFormatBuffer, keeping as much of the old contents as fits.
  BYTE* ReallocFormatBuffer(ULONG length);

  // Fixed-size samples of 1 byte, everything else zero; frees nothing.
  void InitMediaType();
  // Whether the major type or the format type is left open.
  BOOL IsPartiallySpecified() const;
  // Whether this type fits every field the partial type specifies.
  BOOL MatchesPartial(const CMediaType* partial) const;
};
