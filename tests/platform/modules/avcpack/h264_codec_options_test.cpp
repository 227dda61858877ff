// The H.264 encoder's IOrvaCodecOpts: the version and the record checked
// before anything is read or written.
#include <gtest/gtest.h>

#include "com/comptr.h"
#include "platform/modules/avcpack/h264_encoder.h"
#include "tests/core/plugins/encoders/support/codec_options_checks.h"

namespace {

TEST(H264CodecOptionsTest, OnlyVersion30AndARecordAreTaken) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter(static_cast<CH264Encoder*>(CH264Encoder::CreateInstance(nullptr, &hr)));
  ASSERT_EQ(hr, S_OK);
  CComPtr<IOrvaCodecOpts> options;
  ASSERT_EQ(filter->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options)), S_OK);
  orvatest::ExpectOptionsCallsCheckVersionAndRecord<H264CodecOptions>(options);
}

}  // namespace
