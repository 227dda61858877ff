/*
 * Creates the pins and the debug log of an audio transform filter and answers the pin, type and
 * buffer questions of a connecting graph. The constructor makes both pins at once, so GetPin only
 * hands out pointers, and the type checks come from the derived filter.
 */
#include "core/plugins/decoders/audiofilter/base_audio_filter.h"

#include <new>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/module.h"

CBaseAudioFilter::CBaseAudioFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CTransformFilter(name, outer, clsid) {
  HMODULE module = nullptr;
  // An address inside this module is enough to find its handle; with the reference count
  // unchanged, no FreeLibrary is owed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kOutputBuffers), &module);
  orvaDbgInitialise(module);
  HRESULT hr = S_OK;
  if (result) *result = S_OK;
  m_pInput = new (std::nothrow) CBaseAudioInputPin(L"Audio input pin", this, &hr, L"Input");
  if (m_pInput) m_pOutput = new (std::nothrow) CBaseAudioOutputPin(L"Audio output pin", this, this, &hr, L"Output");
  // The output pin is not tried without an input pin, so at most the input pin is left to delete.
  if (!m_pInput || !m_pOutput) {
    delete m_pInput;
    m_pInput = nullptr;
    if (result) *result = E_OUTOFMEMORY;
  }
}

CBasePin* CBaseAudioFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CBaseAudioFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return E_POINTER;
  return CheckInputType(in) == S_OK && CheckOutputType(out) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBaseAudioFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  request->cBuffers = kOutputBuffers;
  request->cbBuffer = kOutputBufferBytes;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less: 4 buffers of 65536 bytes end in E_FAIL.
  return actual.cBuffers < kOutputBuffers || actual.cbBuffer < kOutputBufferBytes ? E_FAIL : S_OK;
}
