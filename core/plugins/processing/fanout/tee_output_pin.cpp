/*
 * Carries the tee's samples to one downstream pin through a COutputQueue. DecideAllocator chooses
 * the path: with the input's allocator shared, Deliver queues the sample itself; otherwise CopyOf
 * fills a buffer of this pin's own allocator. Active creates the queue and Inactive destroys it,
 * and without one samples and events are dropped with S_OK. Types are checked against the upstream
 * pin and the other outputs' downstream pins, because all carry one stream.
 */
#include "core/plugins/processing/fanout/tee_output_pin.h"

#include <algorithm>

#include "common/debuglog.h"
#include "core/plugins/processing/fanout/plane_layout.h"
#include "core/plugins/processing/fanout/reentry_guard.h"
#include "core/plugins/processing/fanout/tee_filter.h"
#include "core/plugins/processing/fanout/tee_input_pin.h"
#include "strmbase/pospassthru.h"
#include "video/video_format.h"

namespace {

constexpr LONG kDefaultBufferBytes = 4194304;
constexpr LONG kOwnBuffers = 3;
constexpr LONG kQueueSize = 10;

// A sample's flags that travel with its copy.
void CopyFlags(IMediaSample* from, IMediaSample* to) {
  // These queries answer S_FALSE for no, which is a success code, so only S_OK counts as yes.
  to->SetSyncPoint(from->IsSyncPoint() == S_OK);
  to->SetPreroll(from->IsPreroll() == S_OK);
  to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
}

void CopyTimes(IMediaSample* from, IMediaSample* to) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT hr = from->GetTime(&start, &stop);
  if (hr == S_OK) {
    to->SetTime(&start, &stop);
  } else if (hr == VFW_S_NO_STOP_TIME) {
    to->SetTime(&start, nullptr);
  }
}

// The bytes the own buffers need: a frame of this pin's format, and no less
// than the input's buffers, so a copy never cuts a sample.
LONG OwnBufferBytes(const CMediaType& type, IMemAllocator* inputAllocator) {
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  // An image size of 460800 with input buffers of 614400 gives 614400; without an image size, at
  // least the default.
  LONG bytes = header && header->biSizeImage > 0 ? static_cast<LONG>(header->biSizeImage) : kDefaultBufferBytes;
  ALLOCATOR_PROPERTIES input{};
  if (inputAllocator && SUCCEEDED(inputAllocator->GetProperties(&input))) bytes = std::max(bytes, input.cbBuffer);
  return bytes;
}

}  // namespace

CTeeOutputPin::CTeeOutputPin(CTee* tee, HRESULT* result, const std::wstring& name)
    : CBaseOutputPin(L"Tee output pin", tee, &pinLock, result, name.c_str()), tee_(tee), name_(name) {}

CTeeOutputPin::~CTeeOutputPin() {
  if (position_) position_->Release();
}

HRESULT CTeeOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid != IID_IMediaSeeking && iid != IID_IMediaPosition)
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
  *object = nullptr;
  if (!position_) {
    // Only one output may seek the common upstream; position_ then stays with this pin until it
    // goes.
    if (!tee_->TakeSeeking()) return E_NOINTERFACE;
    const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, tee_->Input(), &position_);
    if (FAILED(hr)) {
      tee_->GiveBackSeeking();
      return hr;
    }
  }
  return position_->QueryInterface(iid, object);
}

bool CTeeOutputPin::AcceptedByOthers(const CMediaType* type) {
  for (CTeeOutputPin* output : tee_->Outputs()) {
    if (output != this && output->IsConnected() && output->GetConnected()->QueryAccept(type) != S_OK) return false;
  }
  return true;
}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* type) {
  const ReentryGuard reentry(this);
  // The upstream pin may ask downstream again from within QueryAccept; the outer call decides.
  if (reentry.Nested()) return S_OK;
  CTeeInputPin* input = tee_->Input();
  if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
  // H.264 leaves as H.264: another subtype would be a different stream format.
  if (*input->CurrentType().Subtype() == MEDIASUBTYPE_H264 && *type->Subtype() != MEDIASUBTYPE_H264) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (input->GetConnected()->QueryAccept(type) != S_OK || !AcceptedByOthers(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CTeeOutputPin::SetMediaType(const CMediaType* type) {
  if (!tee_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = CBaseOutputPin::SetMediaType(type);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CTeeOutputPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!tee_->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return tee_->Input()->GetConnected()->EnumMediaTypes(enumerator);
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  // Shared buffers carry the upstream pin's type: it must deliver this one.
  CTeeInputPin* input = tee_->Input();
  if (sharedAllocator_ && m_mt != input->CurrentType()) {
    // The input then reconnects, and its CompleteConnect brings the other outputs to this type.
    hr = tee_->ReconnectPin(input->GetConnected(), &m_mt);
    if (FAILED(hr)) return hr;
  }
  tee_->AddOutputIfNoneFree();
  return S_OK;
}

HRESULT CTeeOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return E_POINTER;
  *allocator = nullptr;
  IMemAllocator* shared = tee_->InputAllocator();
  // TRUE tells the downstream pin not to write into these buffers, which other outputs may pass on
  // as well.
  if (shared && SUCCEEDED(pin->NotifyAllocator(shared, TRUE))) {
    sharedAllocator_ = true;
    shared->AddRef();
    *allocator = shared;
    return S_OK;
  }
  const HRESULT hr = CBaseOutputPin::DecideAllocator(pin, allocator);
  if (SUCCEEDED(hr)) sharedAllocator_ = false;
  return hr;
}

HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!tee_->Input()->IsConnected()) return E_UNEXPECTED;
  orvaDbgLog(TRACE, 5, L"DecideBufferSize");
  request->cbBuffer = OwnBufferBytes(m_mt, tee_->InputAllocator());
  request->cbAlign = 1;
  request->cbPrefix = 0;
  for (LONG buffers = kOwnBuffers; buffers > 0; --buffers) {
    request->cBuffers = buffers;
    ALLOCATOR_PROPERTIES actual{};
    // Only a refusal leads to a smaller request. A grant of 2 buffers for a request of 3 ends in
    // E_FAIL without trying 2.
    if (FAILED(allocator->SetProperties(request, &actual))) {
      orvaDbgLog(TRACE, 3, L"Didn't get %d output buffers!", buffers);
      continue;
    }
    orvaDbgLog(TRACE, 5, L"Got %d output buffers", actual.cBuffers);
    return actual.cBuffers < buffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }
  return E_FAIL;
}

HRESULT CTeeOutputPin::Active() {
  CAutoLock lock(tee_);
  std::lock_guard guard(queueLock_);
  if (!IsConnected()) return S_OK;
  if (!queue_) {
    // The queue takes a thread of its own when the downstream pin may block.
    HRESULT hr = S_OK;
    // Batches of one sample: nothing waits in the queue for a batch to fill.
    queue_ = std::make_unique<COutputQueue>(GetConnected(), &hr, TRUE, FALSE, 1, FALSE, kQueueSize);
    if (FAILED(hr)) {
      // The object exists even when its setup failed; kept, it would pass for a working queue.
      queue_.reset();
      return hr;
    }
  }
  CBaseOutputPin::Active();
  return S_OK;
}

HRESULT CTeeOutputPin::Inactive() {
  CAutoLock lock(tee_);
  {
    std::lock_guard guard(queueLock_);
    // Before the base class decommits the allocator: the queue's waiting samples are given back
    // first.
    queue_.reset();
  }
  CBaseOutputPin::Inactive();
  return S_OK;
}

// Takes over one reference to the sample in both branches, so callers must not release it
// afterwards. The lock is held through the call, which keeps Inactive from destroying the queue
// under it.
HRESULT CTeeOutputPin::Queue(IMediaSample* sample) {
  std::lock_guard guard(queueLock_);
  if (!queue_) {
    sample->Release();
    return S_OK;
  }
  return queue_->Receive(sample);  // the queue releases it
}

// S_FALSE means there was nothing to copy and leaves no buffer behind; on S_OK the caller owns the
// copy.
HRESULT CTeeOutputPin::CopyOf(IMediaSample* sample, IMediaSample** copy) {
  IMediaSample* buffer = nullptr;
  HRESULT hr = GetDeliveryBuffer(&buffer, nullptr, nullptr, 0);
  if (FAILED(hr) || !buffer) return FAILED(hr) ? hr : E_FAIL;
  AM_MEDIA_TYPE* changed = nullptr;
  // Comes before the copy, whose output layout is read from m_mt and must already match this
  // buffer.
  if (buffer->GetMediaType(&changed) == S_OK && changed) {
    // The downstream pin asks for another format (a stride of its own) from now on.
    m_mt = *changed;
    DeleteMediaType(changed);
  }
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  const LONG length = sample->GetActualDataLength();
  const LONG size = buffer->GetSize();
  if (FAILED(sample->GetPointer(&from)) || FAILED(buffer->GetPointer(&to)) || !from || !to || length < 1 || size < 1) {
    buffer->Release();
    return S_FALSE;
  }
  CopyTimes(sample, buffer);
  // The result is the output frame's size: a 640x480 YV12 sample of 460800 bytes becomes 506880
  // bytes in a 704-pixel stride.
  const std::size_t copied =
      CopyPayload(PlaneLayoutOf(tee_->Input()->CurrentType()), from, static_cast<std::size_t>(length),
                  PlaneLayoutOf(m_mt), to, static_cast<std::size_t>(size));
  buffer->SetActualDataLength(static_cast<LONG>(copied));
  CopyFlags(sample, buffer);
  *copy = buffer;
  return S_OK;
}

HRESULT CTeeOutputPin::Deliver(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    // Held for the test only: CopyOf may wait for a free buffer, and Inactive needs this lock
    // meanwhile. Queue tests again.
    std::lock_guard guard(queueLock_);
    if (!queue_) return S_OK;  // not active: nothing to deliver to
  }
  if (sharedAllocator_) {
    sample->AddRef();
    return Queue(sample);
  }
  IMediaSample* copy = nullptr;
  const HRESULT hr = CopyOf(sample, &copy);
  // An empty sample isn't a refusal, or the tee could report one to the upstream pin.
  if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
  return Queue(copy);
}

void CTeeOutputPin::NoteDelivery(HRESULT result) {
  // Logs changes only: S_OK, E_FAIL, E_FAIL, S_OK gives one warning and one recovery. E_FAIL
  // followed by S_FALSE is no change.
  if ((result == S_OK) == (lastDelivery_ == S_OK)) return;
  if (result == S_OK) {
    orvaDbgLog(TRACE, 1, L"Deliver: %s takes samples again", name_.c_str());
  } else {
    orvaDbgLog(TRACE, 0, L"Deliver: Warning: %s refused a sample (hr = 0x%X); the other outputs go on", name_.c_str(),
               result);
  }
  lastDelivery_ = result;
}

HRESULT CTeeOutputPin::DeliverEndOfStream() {
  // Goes through the queue, so it reaches the downstream pin after the samples already waiting
  // there.
  if (queue_) queue_->EOS();
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverBeginFlush() {
  if (queue_) queue_->BeginFlush();
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverEndFlush() {
  if (queue_) queue_->EndFlush();
  return S_OK;
}

HRESULT CTeeOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (queue_) queue_->NewSegment(tStart, tStop, dRate);
  return S_OK;
}

HRESULT CTeeOutputPin::Notify(IBaseFilter*, Quality q) {
  // Only the first output's quality messages go upstream; the source can't follow several
  // renderers at once.
  if (tee_->FirstOutput() != this) return S_OK;
  return tee_->Input()->PassNotify(q);
}
