// The Infinite Pin Tee (CLSID_InfTee): one input, "Output1", "Output2", ...:
// a free output pin appears whenever the last free one is connected, and
// every connected output receives each sample itself, one after the other.
// Threads and locks: see tee_filter.h.
#pragma once

#include "dshow/filters/tee_filter.h"

class CInfTee final : public CTeeFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CInfTee(IUnknown* outer);
  HRESULT Receive(IMediaSample* sample) override;
  void OnOutputConnected() override;
};
