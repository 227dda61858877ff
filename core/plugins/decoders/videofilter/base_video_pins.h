// The pins and input allocator of the base video and audio filters. The input pin takes
// a new format on a running connection (the upstream filter's next sample
// announces it through the allocator); the output pin asks the filter
// before it accepts a new type on an existing connection.
//
// Threads: ReceiveConnection on a connected input runs on the upstream
// filter's thread under the filter lock; GetBuffer runs on the upstream
// streaming thread. The pending type is guarded by the allocator's lock.
#pragma once

#include "strmbase/allocator.h"
#include "strmbase/transform.h"

// What the output pin asks before it takes a new type on its connection.
class OutputTypeCheck {
 public:
  virtual HRESULT CheckOutputType(const CMediaType* out) = 0;

 protected:
  ~OutputTypeCheck() = default;
};

class CBaseVideoInputAllocator : public CMemAllocator {
 public:
  CBaseVideoInputAllocator(HRESULT* result);
  // VFW_E_NOT_COMMITTED unless committed; a buffer carries the pending type once.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  void SetPendingMediaType(const CMediaType* type);

 private:
  CMediaType pending_;  // empty (GUID_NULL major type) when none
};

class CBaseVideoInputPin : public CTransformInputPin {
 public:
  CBaseVideoInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR name);
  ~CBaseVideoInputPin() override;

  // On a connected pin: a new format for the running connection.
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  // The pin's private allocator, made on first use.
  HRESULT GetAllocator(IMemAllocator** allocator) override;

 private:
  HRESULT ChangeFormat(const CMediaType& type);

  CBaseVideoInputAllocator* allocator_ = nullptr;  // referenced
};

class CBaseVideoOutputPin : public CTransformOutputPin {
 public:
  CBaseVideoOutputPin(const wchar_t* objectName, CTransformFilter* filter, OutputTypeCheck* check, HRESULT* result,
                      LPCWSTR name);
  // While connected, the filter's CheckOutputType must accept the type first.
  HRESULT CheckMediaType(const CMediaType* type) override;

 private:
  OutputTypeCheck* check_;
};
