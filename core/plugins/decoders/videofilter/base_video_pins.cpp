/*
 * Lets a connected video input pin switch formats without reconnecting, and lets a connected
 * output pin consult its filter about a new type. ReceiveConnection checks the offer, ChangeFormat
 * resizes the private allocator, and the accepted type is parked there until GetBuffer attaches it
 * to a sample. That sample shows the upstream filter from which buffer on the new format applies.
 * Pin and allocator share the pending type, so it is set only after the allocator has been
 * committed again.
 */
#include "core/plugins/decoders/videofilter/base_video_pins.h"

#include <new>

#include "core/plugins/decoders/videofilter/video_media_types.h"

CBaseVideoInputAllocator::CBaseVideoInputAllocator(HRESULT* result)
    : CMemAllocator(L"Video input allocator", nullptr, result) {}

HRESULT CBaseVideoInputAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                            DWORD flags) {
  {
    // The lock covers just the commit test and is dropped before the base call, which can wait for
    // a free buffer; holding it there could block the threads that return buffers or decommit.
    CAutoLock lock(this);
    if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
  }
  const HRESULT hr = CMemAllocator::GetBuffer(sample, start, end, flags);
  if (FAILED(hr)) return hr;
  CAutoLock lock(this);
  if (pending_.majortype != GUID_NULL) {
    (*sample)->SetMediaType(&pending_);
    // Clearing the major type under the same lock as the test gives the type to one sample only; a
    // failed GetBuffer returns earlier and leaves it pending.
    pending_.majortype = GUID_NULL;
  }
  return hr;
}

void CBaseVideoInputAllocator::SetPendingMediaType(const CMediaType* type) {
  CAutoLock lock(this);
  pending_ = *type;
}

CBaseVideoInputPin::CBaseVideoInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result,
                                       LPCWSTR name)
    : CTransformInputPin(objectName, filter, result, name) {}

CBaseVideoInputPin::~CBaseVideoInputPin() {
  if (allocator_) allocator_->Release();
}

HRESULT CBaseVideoInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  if (!allocator_) {
    HRESULT hr = S_OK;
    allocator_ = new (std::nothrow) CBaseVideoInputAllocator(&hr);
    if (!allocator_) return E_OUTOFMEMORY;
    // This reference belongs to the pin and is released in the destructor; the AddRef further down
    // belongs to the caller, who must release it.
    allocator_->AddRef();
  }
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

HRESULT CBaseVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(m_pLock);
  if (!IsConnected()) return CTransformInputPin::ReceiveConnection(connector, type);
  if (!type) return E_POINTER;
  const CMediaType offered(*type);
  // Anything but S_OK refuses the offer, S_FALSE included, and the current format and allocator
  // stay untouched.
  if (CheckMediaType(&offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return ChangeFormat(offered);
}

HRESULT CBaseVideoInputPin::ChangeFormat(const CMediaType& type) {
  IMemAllocator* allocator = nullptr;
  if (FAILED(GetAllocator(&allocator))) return E_FAIL;
  ALLOCATOR_PROPERTIES properties{};
  ALLOCATOR_PROPERTIES actual{};
  BITMAPINFOHEADER bitmap;
  // Buffer size can change only while the allocator is decommitted, hence the order Decommit,
  // SetProperties, Commit. Each step runs only if the previous ones succeeded.
  HRESULT hr = allocator->Decommit();
  if (SUCCEEDED(hr)) hr = allocator->GetProperties(&properties);
  // With biSizeImage 0 or no readable bitmap header the old buffer size is kept.
  if (SUCCEEDED(hr) && GetBitmapInfoHeader(&type, &bitmap) && bitmap.biSizeImage != 0) {
    properties.cbBuffer = static_cast<LONG>(bitmap.biSizeImage);
  }
  if (SUCCEEDED(hr)) hr = allocator->SetProperties(&properties, &actual);
  if (SUCCEEDED(hr)) hr = allocator->Commit();
  if (SUCCEEDED(hr) && actual.cbBuffer != properties.cbBuffer) hr = E_FAIL;
  // Drops the reference GetAllocator added; allocator_ stays valid below through the pin's own
  // reference.
  allocator->Release();
  if (FAILED(hr)) return E_FAIL;
  allocator_->SetPendingMediaType(&type);
  return SUCCEEDED(SetMediaType(&type)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CBaseVideoOutputPin::CBaseVideoOutputPin(const wchar_t* objectName, CTransformFilter* filter, OutputTypeCheck* check,
                                         HRESULT* result, LPCWSTR name)
    : CTransformOutputPin(objectName, filter, result, name), check_(check) {}

HRESULT CBaseVideoOutputPin::CheckMediaType(const CMediaType* type) {
  if (IsConnected()) {
    // Only a failure code stops here; any success code still has to pass the base class check.
    const HRESULT hr = check_->CheckOutputType(type);
    if (FAILED(hr)) return hr;
  }
  return CTransformOutputPin::CheckMediaType(type);
}
