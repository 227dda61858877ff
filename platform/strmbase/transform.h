// CTransformFilter: one input pin, one output pin, each input sample
// transformed into a new output sample (Transform). The derived filter
// checks types (CheckInputType, CheckTransform), offers output types
// (GetMediaType) and sizes the output buffers (DecideBufferSize).
//
// Threads and locks: the upstream streaming thread runs Receive and
// EndOfStream under m_csReceive; the graph's control thread changes state,
// connects and flushes under m_csFilter. Who needs both takes m_csFilter
// first (as Stop does). Flushing takes only m_csFilter, so it can release a
// Receive blocked downstream.
#pragma once

#include <atomic>

#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"
#include "strmbase/outputpin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR name);

  // "In".
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  // The filter's CheckInputType, and CheckTransform while the output is connected.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // VFW_E_NOT_CONNECTED while the output is not connected.
  HRESULT CheckStreaming() override;

  CMediaType& CurrentMediaType() { return m_mt; }

 protected:
  friend class CTransformFilter;
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const wchar_t* objectName, CTransformFilter* filter, HRESULT* result, LPCWSTR name);
  ~CTransformOutputPin() override;

  // IMediaSeeking and IMediaPosition pass through to the input's upstream pin.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // "Out".
  HRESULT QueryId(LPWSTR* id) override;
  // E_UNEXPECTED until the input is connected.
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  // The filter's CheckTransform from the input's type.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // The filter's output types, none while the input is unconnected.
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // The filter's AlterQuality, else passed upstream.
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  CMediaType& CurrentMediaType() { return m_mt; }

  IUnknown* m_pPosition = nullptr;  // the position pass-through, made on first request

 protected:
  friend class CTransformFilter;
  CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  // Deletes the pins.
  ~CTransformFilter() override;

  int GetPinCount() override;
  // Makes the pins on first use: 0 the input "XForm In", 1 the output "XForm Out".
  CBasePin* GetPin(int n) override;
  // "In" and "Out".
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  // Stop and Pause tell the derived filter when streaming starts and stops;
  // an unconnected input sends end of stream downstream at Pause.
  HRESULT Stop() override;
  HRESULT Pause() override;

  // To supply in a derived filter.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
  virtual HRESULT CheckInputType(const CMediaType* in) = 0;
  virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;

  // Optional hooks.
  virtual HRESULT StartStreaming();
  virtual HRESULT StopStreaming();
  // S_FALSE passes a quality message upstream.
  virtual HRESULT AlterQuality(Quality q);
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);
  virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
  virtual HRESULT BreakConnect(PIN_DIRECTION direction);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin);

  // Called by the input pin; the defaults pass the call downstream.
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  // GetPin for pins of other names: made on first use, 0 the input, 1 the output.
  CBasePin* GetPinNamed(int n, LPCWSTR inputName, LPCWSTR outputName);
  // An output buffer with the input sample's times and flags.
  HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample);
  // Transforms and delivers; S_FALSE from Transform drops the sample (once
  // raising EC_QUALITY_CHANGE) and answers S_OK.
  virtual HRESULT Receive(IMediaSample* sample);

 protected:
  friend class CTransformInputPin;
  friend class CTransformOutputPin;

  BOOL m_bEOSDelivered = FALSE;
  // Set on the streaming thread, cleared by Pause on the control thread.
  std::atomic<BOOL> m_bSampleSkipped{FALSE};
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  CCritSec m_csFilter;   // the filter lock
  CCritSec m_csReceive;  // held while a sample or end of stream is processed
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};

