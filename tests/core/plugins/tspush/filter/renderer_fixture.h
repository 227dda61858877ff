// The TS writer filter created as a host creates it, with its interfaces.
#pragma once

#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/tspush/filter/ts_renderer.h"

namespace tstest {

class TsRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(); }
  void TearDown() override { Release(); }

  void Create() {
    HRESULT hr = S_OK;
    auto* renderer = new CRenderer(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_INetSink, reinterpret_cast<void**>(&net_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_IOrvaTsMapping, reinterpret_cast<void**>(&mapping_)), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&codec_)), S_OK);
  }
  // Releasing the filter's interfaces deletes it.
  void Release() {
    codec_.Release();
    mapping_.Release();
    net_.Release();
    filter_.Release();
  }

  CComPtr<IBaseFilter> filter_;
  CComPtr<INetSink> net_;
  CComPtr<IOrvaTsMapping> mapping_;
  CComPtr<ICodecAPI> codec_;
};

}  // namespace tstest
