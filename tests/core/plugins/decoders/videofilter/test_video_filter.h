// A concrete base video filter for the tests: version 2560, samples dropped.
#pragma once

#include "core/plugins/decoders/videofilter/base_video_filter.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"

namespace videotest {

// Gives the base video filter the overrides it needs to be created in a test, and opens the
// members the tests read or set. Receive answers S_OK and passes nothing on, so what gets
// exercised is type negotiation and buffer handling, not picture data.
inline constexpr CLSID CLSID_TestVideoFilter = com::GuidLiteral("{6A51C2B8-0F7E-4E0E-9D5C-6B1E2A8C0003}");

class TestVideoFilter : public CBaseVideoFilter {
 public:
  TestVideoFilter() : CBaseVideoFilter(L"Test video filter", nullptr, CLSID_TestVideoFilter, nullptr) {}
  int GetVersionNumber() override { return 2560; }
  HRESULT Receive(IMediaSample*) override { return S_OK; }
  // The IMX subtype too, as a decoder of it would.
  HRESULT CheckInputType(const CMediaType* in) override {
    // Only this subtype skips the base check, so tests of the default tables still see the base
    // filter's own answers.
    if (in->subtype == MEDIASUBTYPE_IMX) return S_OK;
    return CBaseVideoFilter::CheckInputType(in);
  }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // Answered here so that a test can reach the property interface through QueryInterface.
    if (iid == IID_ICodecProp) return GetInterface(static_cast<ICodecProp*>(this), object);
    return CBaseVideoFilter::NonDelegatingQueryInterface(iid, object);
  }
  void SetAspectMode(int mode) { m_aspectMode = mode; }
  CCodecStatistics& Statistics() { return m_Statistics; }
  const CMediaType& OutputType() { return m_pOutput->CurrentMediaType(); }
  IPin* Input() { return m_pInput; }
  IPin* Output() { return m_pOutput; }
};

}  // namespace videotest
