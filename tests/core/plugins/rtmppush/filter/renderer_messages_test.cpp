// IRTMPMetadataSink and IRTMPCommandSink without a connection: only the
// metadata rates and the connect arguments are taken.
#include <gtest/gtest.h>

#include "renderer_fixture.h"

namespace rtmptest {
namespace {

TEST_F(RendererTest, MessagesNeedAnOpenConnection) {
  CComPtr<IRTMPMetadataSink> metadata;
  CComPtr<IRTMPCommandSink> commands;
  ASSERT_EQ(filter_->QueryInterface(IID_IRTMPMetadataSink, reinterpret_cast<void**>(&metadata)), S_OK);
  ASSERT_EQ(filter_->QueryInterface(IID_IRTMPCommandSink, reinterpret_cast<void**>(&commands)), S_OK);
  const LONG rate = 800000;
  const MetadataValue videoRate{L"videodatarate", &rate, kMetadataInteger};
  const MetadataValue* const values[] = {&videoRate};
  EXPECT_EQ(metadata->ClearMetadata(), E_FAIL);
  EXPECT_EQ(metadata->SendCuepoint(values, 1), E_FAIL);
  EXPECT_EQ(metadata->SendKeyValuePairs(L"onX", values, 1, FALSE), E_FAIL);
  EXPECT_EQ(metadata->SendInvokeString(L"onX", L"{}", L"", FALSE), E_FAIL);
  EXPECT_EQ(commands->SendRTMPCommand(L"label", L"say", nullptr), E_FAIL);
  // Kept for the metadata sent on connecting; an invalid array is refused.
  EXPECT_EQ(metadata->SendMetadata(FALSE, values, 1), S_OK);
  EXPECT_EQ(metadata->SendMetadata(FALSE, values, 0), E_INVALIDARG);
  EXPECT_EQ(metadata->SendMetadata(FALSE, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(metadata->SetConnectArguments(nullptr), E_POINTER);
  EXPECT_EQ(metadata->SetConnectArguments(L"{\"a\": 1}"), S_OK);
}

}  // namespace
}  // namespace rtmptest
