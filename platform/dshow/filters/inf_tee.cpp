#include "dshow/filters/inf_tee.h"

#include <new>
#include <string>

#include "strmbase/uuids.h"

CUnknown* CInfTee::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* tee = new (std::nothrow) CInfTee(outer);
  if (!tee) *result = E_OUTOFMEMORY;
  return tee;
}

CInfTee::CInfTee(IUnknown* outer) : CTeeFilter(L"Infinite Pin Tee", outer, CLSID_InfTee) { AddOutput(L"Output1", false); }

HRESULT CInfTee::Receive(IMediaSample* sample) {
  // One output that cannot take the sample (not running yet, flushing) does not keep it from the others.
  for (CTeeOutputPin* output : Outputs()) {
    if (output->IsConnected()) output->Deliver(sample);
  }
  return S_OK;
}

void CInfTee::OnOutputConnected() {
  for (CTeeOutputPin* output : Outputs()) {
    if (!output->IsConnected()) return;
  }
  AddOutput(L"Output" + std::to_wstring(Outputs().size() + 1), false);
}
