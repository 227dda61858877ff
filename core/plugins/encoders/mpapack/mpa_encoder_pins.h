// The MPEG audio encoder's pins: "Input" takes 16-bit PCM in a WAVEFORMATEX
// type and hands samples and end of stream to the filter under the receive
// lock; "Output" offers MPEG-1 audio with the 40-byte wave format, asks for
// one 4096-byte buffer and answers seeking through the input's upstream pin.
//
// Threads and locks: as CEncoderFilter. Flushing runs under the filter lock.
#pragma once

#include "strmbase/inputpin.h"
#include "strmbase/outputpin.h"

class CEncoderFilter;

class CEncoderInputPin : public CBaseInputPin {
 public:
  CEncoderInputPin(CEncoderFilter* filter, HRESULT* result);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // VFW_E_NOT_CONNECTED while the output is not connected, else the base checks.
  HRESULT CheckStreaming() override;

  // The connection's wave format; null while unconnected.
  const WAVEFORMATEX* WaveFormat() const;

 private:
  CEncoderFilter* filter_;
};

class CEncoderOutputPin : public CBaseOutputPin {
 public:
  CEncoderOutputPin(CEncoderFilter* filter, HRESULT* result);
  ~CEncoderOutputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  IMemAllocator* Allocator() { return m_pAllocator; }
  IMemInputPin* Downstream() { return m_pInputPin; }

 private:
  CEncoderFilter* filter_;
  IUnknown* position_ = nullptr;  // the position pass-through, made on first request
};
