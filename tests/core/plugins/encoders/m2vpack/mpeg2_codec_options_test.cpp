// The MPEG-2 encoder's IOrvaCodecOpts: the version and the record checked
// before anything is read or written.
#include <gtest/gtest.h>

#include "com/comptr.h"
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "tests/core/plugins/encoders/support/codec_options_checks.h"

namespace {

TEST(Mpeg2CodecOptionsTest, OnlyVersion30AndARecordAreTaken) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter(static_cast<CMpeg2Encoder*>(CMpeg2Encoder::CreateInstance(nullptr, &hr)));
  ASSERT_EQ(hr, S_OK);
  CComPtr<IOrvaCodecOpts> options;
  ASSERT_EQ(filter->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options)), S_OK);
  orvatest::ExpectOptionsCallsCheckVersionAndRecord<Mpeg2CodecOptions>(options);
}

}  // namespace
