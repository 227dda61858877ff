/*
 * Gives the splitter one IAsyncReader to read from, whatever kind of pin it is connected to.
 * CompleteConnect takes the upstream pin's own reader or makes one over the receive queue, and
 * only then tells the splitter. In push mode Receive copies samples into that queue and, going by
 * the bytes waiting there, asks the splitter to build its outputs or refuses the stream. Inactive
 * sets its flags before it empties the queue, an order Receive relies on.
 */
#include "core/plugins/splitters/framework/splitter_input_pin.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/splitters/framework/async_buffer_reader.h"
#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "strmbase/evcode.h"
#include "winbase/hresult.h"

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"CBaseSplitterInputPin", filter, lock, result, name), splitter_(filter) {}

CBaseSplitterInputPin::~CBaseSplitterInputPin() = default;

HRESULT CBaseSplitterInputPin::CheckMediaType(const CMediaType*) { return S_OK; }

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  reader_.Release();
  CComPtr<IAsyncReader> upstreamReader;
  if (SUCCEEDED(receivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&upstreamReader))) &&
      upstreamReader) {
    pushMode_ = false;
    reader_ = upstreamReader;
  } else {
    pushMode_ = true;
    reader_ = new CAsyncBufferReader(&receiveQueue_);
  }
  // Comes last because the splitter may ask for the reader and the mode, and both are settled only
  // now.
  return splitter_->OnPinConnected(this);
}

HRESULT CBaseSplitterInputPin::BreakConnect() {
  const HRESULT hr = CBaseInputPin::BreakConnect();
  splitter_->RetireOutputs();
  reader_.Release();
  return hr;
}

// In pull mode the flush goes to the upstream filter's own reader; without a connection there is
// no reader and only the queue is cleared.
void CBaseSplitterInputPin::ResetReceived() {
  if (reader_) reader_->BeginFlush();
  receiveQueue_.Clear();
  if (reader_) reader_->EndFlush();
}

HRESULT CBaseSplitterInputPin::Active() {
  CAutoLock lock(m_pLock);
  endOfStream_ = false;
  outputsBuilt_ = false;
  refused_ = false;
  stopping_ = false;
  ResetReceived();
  return S_OK;
}

HRESULT CBaseSplitterInputPin::Inactive() {
  CAutoLock lock(m_pLock);
  endOfStream_ = true;
  // Set before the queue is emptied: a Receive released by the clear must find the flag, or it
  // would go on to add its sample.
  stopping_ = true;
  ResetReceived();
  // Pulling through the upstream reader takes no allocator.
  return m_pAllocator ? CBaseInputPin::Inactive() : S_OK;
}

HRESULT CBaseSplitterInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  if (outputsBuilt_ || refused_) return S_OK;
  BYTE* data = nullptr;
  const LONG size = sample->GetSize();
  const LONG length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&data)) || !data || size <= 0 || length <= 0) return S_OK;

  // Memory stays bounded: the demux thread must read on before more is taken.
  receiveQueue_.WaitUntil([this](const CPacketFifo::Entries&, std::int64_t bytes) {
    return bytes < kPushedQueueLimit || stopping_ || IsFlushing();
  });
  if (stopping_) return S_OK;

  auto packet = std::make_unique<Packet>();
  packet->appendable = TRUE;
  // The smaller value wins: a sample that claims 5000 bytes in a 4096 byte buffer gives 4096.
  packet->data.assign(data, data + std::min(size, length));
  receiveQueue_.Add(std::move(packet), kReceiveMergeLimit);
  if (stopping_) {
    // A stop between the check above and the add: its clear may have run
    // before the add, so nothing pushed outlives it.
    ResetReceived();
    return S_OK;
  }

  const std::int64_t queued = receiveQueue_.Bytes();
  // Each sample from 10 MiB on tries again until the outputs are built, so a stream recognised
  // only at 20 MiB still gets them.
  if (queued >= kPushedBuildThreshold) splitter_->TryBuildPushedOutputs(this);
  if (!outputsBuilt_ && queued >= kPushedRefuseThreshold && !splitter_->HasOutputs()) {
    // No stream could be recognised in 32 MiB: give up instead of collecting without end.
    refused_ = true;
    orvaDbgLog(ERROR, 0, "InputPin::Receive: no stream found in %I64d bytes", queued);
    ResetReceived();
    splitter_->NotifyEvent(EC_ERRORABORT, VFW_E_UNSUPPORTED_STREAM, 0);
  }
  return S_OK;
}

HRESULT CBaseSplitterInputPin::EndOfStream() {
  orvaDbgLog(TRACE, 1, "InputPin::EndOfStream: Received end of stream");
  endOfStream_ = true;
  return S_OK;
}

HRESULT CBaseSplitterInputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT CBaseSplitterInputPin::EndFlush() { return E_UNEXPECTED; }
HRESULT CBaseSplitterInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// Fails before CompleteConnect has chosen a reader and again after BreakConnect has released it.
HRESULT CBaseSplitterInputPin::GetReader(IAsyncReader** reader) {
  if (!reader) return E_POINTER;
  if (!reader_) return VFW_E_NOT_CONNECTED;
  return reader_.CopyTo(reader);
}
