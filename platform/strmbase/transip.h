// CTransInPlaceFilter: a transform that changes (or only looks at) each
// sample where it is and passes the same sample on. Both pins offer the
// types of the pin on the other side, and the filter passes the downstream
// allocator upstream, so no copy is made; when the upstream allocator is
// read-only and the filter modifies data, samples are copied into the
// output pin's own allocator.
//
// Connecting one side reconnects the other through the graph, so the filter
// must be in a graph (IFilterGraph2::ReconnectEx) to connect both pins.
// Threads and locks: as CTransformFilter.
#pragma once

#include "strmbase/transform.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(const wchar_t* objectName, CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

  // The downstream pin's types; VFW_E_NOT_CONNECTED while the output is unconnected.
  HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  // The downstream pin's allocator once the output is connected.
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT CompleteConnect(IPin* receivePin) override;

  // Not referenced.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  BOOL ReadOnly() const { return m_bReadOnly; }

 protected:
  CTransInPlaceFilter* const m_pTIPFilter;
  BOOL m_bReadOnly = FALSE;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(const wchar_t* objectName, CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR name);

  // The upstream pin's types; VFW_E_NOT_CONNECTED while the input is unconnected.
  HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;

  // Takes a reference on the allocator the pin delivers from.
  void SetAllocator(IMemAllocator* allocator);
  IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }
  // Not referenced.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }

 protected:
  CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  // `modifiesData` false for a filter that only looks at samples.
  CTransInPlaceFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result,
                      bool modifiesData = true);

  // Makes the pins on first use: 0 "Input", 1 "Output".
  CBasePin* GetPin(int n) override;
  // Never called: the pins offer the other side's types.
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // Used only when the output has an allocator of its own: the input allocator's count and size.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  // Reconnects the other side with this side's type (VFW_E_NOT_IN_GRAPH outside a graph).
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;
  HRESULT Receive(IMediaSample* sample) override;

  // The derived filter's work on the sample; S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* sample) = 0;

 protected:
  // A copy of the sample in a buffer of the output allocator; null on failure.
  virtual IMediaSample* Copy(IMediaSample* source);
  BOOL TypesMatch() { return InputPin()->CurrentMediaType() == OutputPin()->CurrentMediaType(); }
  BOOL UsingDifferentAllocators() const { return InputPin()->PeekAllocator() != OutputPin()->PeekAllocator(); }
  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }

  bool m_bModifiesData;

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;
};
