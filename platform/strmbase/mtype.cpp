/*
 * Copies, compares and frees media types, where each structure owns its format block and one
 * reference on pUnk. CopyMediaType and FreeMediaType do the ownership work; the copying
 * constructors, Set and the destructor of CMediaType are built on them. The buffer methods change
 * cbFormat and pbFormat together, because copying and comparing rely on the length to describe the
 * block.
 */
#include "strmbase/mtype.h"

#include <algorithm>
#include <cstring>

#include "com/taskmem.h"

void FreeMediaType(AM_MEDIA_TYPE& type) {
  CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  // The structure copy brought over the source's pointer. Clearing it keeps two types from owning,
  // and later freeing, the same block.
  target->cbFormat = 0;
  target->pbFormat = nullptr;
  // A block without memory behind it counts as none.
  if (source->cbFormat != 0 && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      // No reference has been taken yet, so a later FreeMediaType must not find a pointer to
      // release here.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    target->cbFormat = source->cbFormat;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* majorType) {
  InitMediaType();
  majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* result) {
  InitMediaType();
  const HRESULT hr = CopyMediaType(this, &type);
  if (result) *result = hr;
}

CMediaType::CMediaType(const CMediaType& type, HRESULT* result) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type), result) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& type) {
  Set(type);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  Set(type);
  return *this;
}

// Sample size, the two flags and pUnk take no part, so types that differ only there compare equal.
bool CMediaType::operator==(const CMediaType& type) const {
  if (majortype != type.majortype || subtype != type.subtype || formattype != type.formattype ||
      cbFormat != type.cbFormat) {
    return false;
  }
  return cbFormat == 0 || (pbFormat && type.pbFormat && std::memcmp(pbFormat, type.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& type) { return Set(static_cast<const AM_MEDIA_TYPE&>(type)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
  // Without this test a self-assignment would free the format block it is about to copy.
  if (&type == this) return S_OK;
  FreeMediaType(*this);
  return FAILED(CopyMediaType(this, &type)) ? E_OUTOFMEMORY : S_OK;
}

void CMediaType::SetSampleSize(ULONG size) {
  // Only the flag changes: lSampleSize keeps its old value, and GetSampleSize returns 0 because
  // the flag is clear.
  if (size == 0) {
    SetVariableSize();
    return;
  }
  bFixedSizeSamples = TRUE;
  lSampleSize = size;
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  if (!AllocFormatBuffer(length)) return FALSE;
  std::memcpy(pbFormat, format, length);
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  cbFormat = 0;
  pbFormat = nullptr;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == cbFormat) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  // The old block is freed only once the new one exists, so a failed allocation leaves the type
  // unchanged.
  CoTaskMemFree(pbFormat);
  cbFormat = length;
  pbFormat = block;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == cbFormat) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  // Growing from 40 to 100 bytes copies 40 and leaves the last 60 uninitialised; shrinking from
  // 100 to 40 keeps the first 40.
  if (pbFormat) std::memcpy(block, pbFormat, std::min(length, cbFormat));
  CoTaskMemFree(pbFormat);
  cbFormat = length;
  pbFormat = block;
  return pbFormat;
}

// Overwrites pbFormat and pUnk without releasing them, so a type that already owns something must
// go through FreeMediaType first.
void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

BOOL CMediaType::IsPartiallySpecified() const { return majortype == GUID_NULL || formattype == GUID_NULL; }

// GUID_NULL is a wildcard only in `partial`: a subtype set there does not match an open subtype in
// this type.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (partial->majortype != GUID_NULL && partial->majortype != majortype) return FALSE;
  if (partial->subtype != GUID_NULL && partial->subtype != subtype) return FALSE;
  // With the format type open, the format blocks are not compared at all.
  if (partial->formattype == GUID_NULL) return TRUE;
  if (partial->formattype != formattype || partial->cbFormat != cbFormat) return FALSE;
  return cbFormat == 0 || std::memcmp(pbFormat, partial->pbFormat, cbFormat) == 0;
}
