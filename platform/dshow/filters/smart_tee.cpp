/*
 * Sends each incoming sample to the capture pin as it is and a copy to the preview pin.
 */
#include "dshow/filters/smart_tee.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "strmbase/uuids.h"

CUnknown* CSmartTee::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* tee = new (std::nothrow) CSmartTee(outer);
  if (!tee) *result = E_OUTOFMEMORY;
  return tee;
}

CSmartTee::CSmartTee(IUnknown* outer) : CTeeFilter(L"Smart Tee", outer, CLSID_SmartTee) {
  // The order matters: Receive and DeliverPreview address the capture pin as 0 and the preview pin
  // as 1.
  AddOutput(L"Capture", false);
  AddOutput(L"Preview", true);
}

HRESULT CSmartTee::Receive(IMediaSample* sample) {
  const std::vector<CTeeOutputPin*> outputs = Outputs();
  HRESULT hr = S_OK;
  // Only the capture result goes back upstream; a preview failure is not reported.
  if (outputs[0]->IsConnected()) hr = outputs[0]->Deliver(sample);
  if (outputs[1]->IsConnected()) DeliverPreview(sample);
  return hr;
}

void CSmartTee::DeliverPreview(IMediaSample* sample) {
  CTeeOutputPin* preview = Outputs()[1];
  IMediaSample* copy = nullptr;
  if (FAILED(preview->GetDeliveryBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT))) return;  // dropped
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  sample->GetPointer(&from);
  copy->GetPointer(&to);
  const LONG length = std::min(sample->GetActualDataLength(), copy->GetSize());
  std::memcpy(to, from, static_cast<size_t>(length));
  copy->SetActualDataLength(length);
  copy->SetTime(nullptr, nullptr);
  copy->SetSyncPoint(TRUE);
  copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  preview->Deliver(copy);
  // Gives back the reference GetDeliveryBuffer returned, whatever the delivery's result; the
  // buffer is free again once downstream lets go too.
  copy->Release();
}
