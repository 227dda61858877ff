// The RTMP writer filter created as a host creates it, with a test's view of
// whether it has given up rendering.
#pragma once

#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"

namespace rtmptest {

class ProbedRenderer : public CRenderer {
 public:
  using CRenderer::CRenderer;
  bool RenderingFailed() const { return rendering_failed_; }
  // For feeding media without pins.
  CRTMPSink* TestSink() { return Sink(); }
};

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    renderer_ = new ProbedRenderer(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(renderer_->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IRTMPOptions, reinterpret_cast<void**>(&options_)), S_OK);
  }
  // Releasing the filter's interfaces deletes it.
  void TearDown() override {
    options_.Release();
    filter_.Release();
  }

  ProbedRenderer* renderer_ = nullptr;  // owned by filter_
  CComPtr<IBaseFilter> filter_;
  CComPtr<IRTMPOptions> options_;
};

}  // namespace rtmptest
