/*
 * Delivers caller-supplied bytes downstream on the calling thread. The three public push functions
 * all lead to the pin's Push, which takes a buffer from the connection's allocator, fills it, sets
 * its properties and returns what Deliver answers. The pin must be connected first, since the
 * allocator is agreed on during connection.
 */
#include "push_source.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace processingtest {

class PushSource::Pin : public CBaseOutputPin {
 public:
  Pin(PushSource* filter, CCritSec* lock, const CMediaType& type, LONG bufferBytes, LONG buffers)
      : CBaseOutputPin(L"Push source pin", filter, lock, &result_, L"Out"),
        type_(type),
        bufferBytes_(bufferBytes),
        buffers_(buffers) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    return *type->Type() == *type_.Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // The request arrives with the downstream pin's wishes, and the larger value wins: a wish for
    // 1 buffer of 1000 bytes against 2 of 4096 here gives 2 of 4096.
    request->cBuffers = std::max(request->cBuffers, buffers_);
    request->cbBuffer = std::max(request->cbBuffer, bufferBytes_);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }

  HRESULT Push(const std::vector<BYTE>& payload, REFERENCE_TIME* start, REFERENCE_TIME* stop, const CMediaType* type,
               bool repeated = false) {
    IMediaSample* sample = nullptr;
    // Without a no-wait flag this blocks the caller until a buffer is free.
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // A payload longer than the buffer is cut to the buffer's size.
    const LONG length = std::min<LONG>(static_cast<LONG>(payload.size()), sample->GetSize());
    // The payload is recognised by the address of its bytes, not their content, so the caller must
    // keep the same vector alive and unmodified between repeated pushes. A buffer seen for the
    // first time has a null entry and gets the copy.
    const bool holdsPayload = repeated && filledWith_[data] == payload.data();
    if (!holdsPayload) std::memcpy(data, payload.data(), static_cast<size_t>(length));
    // An ordinary push clears the entry, so a later repeated push into this buffer copies again.
    filledWith_[data] = repeated ? payload.data() : nullptr;
    sample->SetActualDataLength(length);
    // Null pointers, as PushWithType passes, leave the sample without times.
    sample->SetTime(start, stop);
    sample->SetSyncPoint(TRUE);
    if (type) sample->SetMediaType(const_cast<CMediaType*>(type));
    hr = Deliver(sample);
    // Drops this function's reference whether or not the delivery succeeded; otherwise the buffer
    // could not return to the allocator.
    sample->Release();
    return hr;
  }

 private:
  HRESULT result_ = S_OK;
  const CMediaType type_;
  const LONG bufferBytes_;
  const LONG buffers_;
  std::map<const BYTE*, const BYTE*> filledWith_;  // buffer -> the repeated payload it holds
};

PushSource::PushSource(const CMediaType& type, LONG bufferBytes, LONG buffers)
    : CBaseFilter(L"Push source", nullptr, &filterLock_, GUID_NULL),
      pin_(new Pin(this, &filterLock_, type, bufferBytes, buffers)) {}

PushSource::~PushSource() { delete pin_; }

CBasePin* PushSource::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

IPin* PushSource::Output() { return pin_; }

HRESULT PushSource::Push(const std::vector<BYTE>& payload, REFERENCE_TIME start, REFERENCE_TIME stop) {
  return pin_->Push(payload, &start, &stop, nullptr);
}

HRESULT PushSource::PushRepeated(const std::vector<BYTE>& payload, REFERENCE_TIME start, REFERENCE_TIME stop) {
  return pin_->Push(payload, &start, &stop, nullptr, true);
}

HRESULT PushSource::PushWithType(const std::vector<BYTE>& payload, const CMediaType& type) {
  return pin_->Push(payload, nullptr, nullptr, &type);
}

HRESULT PushSource::EndOfStream() { return pin_->DeliverEndOfStream(); }

}  // namespace processingtest
