// The writer's settings through IRTMPOptions and IFileSinkFilter: limits,
// refused values, texts, and the statistics getters while the graph stands.
#include <gtest/gtest.h>

#include <string>

#include "com/taskmem.h"
#include "renderer_fixture.h"

namespace rtmptest {
namespace {

// Sets and reads the writer's options on a filter that is in no graph and has no connection. The
// numeric limits are table-driven: each LimitCase pairs a setter with its getter, and one test
// runs the rows through the same steps. Texts come back in task memory that the caller owns, so
// they go through TakeText, which copies and frees them. Each test gets a new filter from the
// fixture, which is why defaults can be checked without resetting anything.
struct LimitCase {
  const char* name;
  HRESULT (IRTMPOptions::*set)(LONG);
  HRESULT (IRTMPOptions::*get)(LONG*);
  LONG defaultValue;
  LONG accepted;  // the value at the limit
  LONG refused;   // one step past it
  HRESULT refusal;
};

// The first three rows have upper limits and the last a lower one. 104857600 is 100 * 1024 * 1024
// and is itself accepted, while the socket buffer stops one short of 10 * 1024 * 1024 = 10485760.
const LimitCase kLimits[] = {
    {"OutputBufferSize", &IRTMPOptions::SetOutputBufferSize, &IRTMPOptions::GetOutputBufferSize, 262144, 104857600,
     104857601, E_UNEXPECTED},
    {"OutputPacketSize", &IRTMPOptions::SetOutputPacketSize, &IRTMPOptions::GetOutputPacketSize, 1450, 104857600,
     104857601, E_UNEXPECTED},
    {"SocketBufferSize", &IRTMPOptions::SetSocketBufferSize, &IRTMPOptions::GetSocketBufferSize, 131072, 10485759,
     10485760, E_INVALIDARG},
    {"ReconnectInterval", &IRTMPOptions::SetReconnectInterval, &IRTMPOptions::GetReconnectInterval, 5000, 100, 99,
     S_FALSE},
};

TEST_F(RendererTest, SettersRefuseValuesPastTheirLimitsAndKeepTheOldValue) {
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(c.name);
    // The ->* operator needs a raw pointer; CComPtr does not supply it.
    IRTMPOptions* options = options_;
    LONG value = 0;
    ASSERT_EQ((options->*c.get)(&value), S_OK);
    EXPECT_EQ(value, c.defaultValue);
    // The refused value is tried before the accepted one, so the value that must survive is still
    // the default. The refusal is compared exactly because S_FALSE would pass as success.
    EXPECT_EQ((options->*c.set)(c.refused), c.refusal);
    (options->*c.get)(&value);
    EXPECT_EQ(value, c.defaultValue);
    EXPECT_EQ((options->*c.set)(c.accepted), S_OK);
    (options->*c.get)(&value);
    EXPECT_EQ(value, c.accepted);
  }
}

TEST_F(RendererTest, ReconnectAttemptsTakeAnyValueAndGettersRefuseNullWhereDocumented) {
  LONG attempts = 0;
  ASSERT_EQ(options_->GetReconnectAttempts(&attempts), S_OK);
  EXPECT_EQ(attempts, 5);
  // -1 is also what the unlimited-reconnect property stores.
  EXPECT_EQ(options_->SetReconnectAttempts(-1), S_OK);
  options_->GetReconnectAttempts(&attempts);
  EXPECT_EQ(attempts, -1);

  EXPECT_EQ(options_->GetReconnectAttempts(nullptr), E_POINTER);
  EXPECT_EQ(options_->GetReconnectInterval(nullptr), E_POINTER);
  EXPECT_EQ(options_->GetSocketBufferSize(nullptr), E_POINTER);
  EXPECT_EQ(options_->GetUserName(nullptr), E_POINTER);
  // This getter accepts null and reports success, unlike the four above.
  EXPECT_EQ(options_->GetOutputBufferSize(nullptr), S_OK);
}

// Takes ownership of the text. A null pointer becomes "<null>" so that it cannot be mistaken for
// an empty text, and CoTaskMemFree accepts null.
std::wstring TakeText(LPWSTR text) {
  std::wstring copy = text ? text : L"<null>";
  CoTaskMemFree(text);
  return copy;
}

TEST_F(RendererTest, TextsHoldAtMost255CharactersAndNullIsRefused) {
  const std::wstring longest(255, L'u');
  EXPECT_EQ(options_->SetUserName(longest.c_str()), S_OK);
  EXPECT_EQ(options_->SetUserName(std::wstring(256, L'x').c_str()), E_INVALIDARG);
  EXPECT_EQ(options_->SetUserName(nullptr), E_POINTER);
  LPWSTR name = nullptr;
  // Read after both refusals, so it also shows that they left the 255 characters in place.
  ASSERT_EQ(options_->GetUserName(&name), S_OK);
  EXPECT_EQ(TakeText(name), longest);

  EXPECT_EQ(options_->SetPassword(nullptr), E_POINTER);
  EXPECT_EQ(options_->SetPassword(std::wstring(256, L'p').c_str()), E_INVALIDARG);
  EXPECT_EQ(options_->SetRtmpUrlDelimiter(nullptr), E_POINTER);
  EXPECT_EQ(options_->SetRtmpUrlDelimiter(L"+"), S_OK);
}

TEST_F(RendererTest, PasswordIsNeverHandedBack) {
  ASSERT_EQ(options_->SetPassword(L"s3cret"), S_OK);
  LPWSTR password = nullptr;
  ASSERT_EQ(options_->GetPassword(&password), S_OK);
  EXPECT_EQ(TakeText(password), L"");
  EXPECT_EQ(options_->GetPassword(nullptr), E_POINTER);
}

TEST_F(RendererTest, StatisticsGettersLeaveTheCallersValueWhileStopped) {
  using Getter = HRESULT (IRTMPOptions::*)(LONG*);
  const Getter getters[] = {&IRTMPOptions::GetOutputBufferFillness, &IRTMPOptions::GetOutputBitrate,
                            &IRTMPOptions::GetBufferedAudioPackets, &IRTMPOptions::GetBufferedVideoPackets,
                            &IRTMPOptions::GetAudioBitrate,         &IRTMPOptions::GetVideoBitrate};
  IRTMPOptions* options = options_;
  for (auto getter : getters) {
    // An arbitrary marker: the getters report success without writing, so a caller cannot tell
    // from the HRESULT whether it got a number.
    LONG value = 12345;
    EXPECT_EQ((options->*getter)(&value), S_OK);
    EXPECT_EQ(value, 12345);
    EXPECT_EQ((options->*getter)(nullptr), S_OK);
  }
}

TEST_F(RendererTest, SetFileNameNeedsAColonOrADot) {
  CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(filter_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_FAIL);
  // The Win32 "file not found" error as an HRESULT. The cast is needed because the hexadecimal
  // literal is unsigned and HRESULT is signed.
  EXPECT_EQ(sink->SetFileName(L"nameonly", nullptr), static_cast<HRESULT>(0x80070002));
  // The dot admits this name and the colon admits the next; neither has to be a usable RTMP
  // address at this point.
  EXPECT_EQ(sink->SetFileName(L"out.flv", nullptr), S_OK);
  EXPECT_EQ(sink->SetFileName(L"rtmp://127.0.0.1/live/test", nullptr), S_OK);
  LPOLESTR name = nullptr;
  // Each call allocates a new text for the caller to free, and the media type may be left out by
  // passing null.
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), L"rtmp://127.0.0.1/live/test");
  // A refused name leaves the destination as it was.
  EXPECT_EQ(sink->SetFileName(L"nameonly", nullptr), static_cast<HRESULT>(0x80070002));
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), L"rtmp://127.0.0.1/live/test");
}

TEST_F(RendererTest, AnswersItsInterfacesAndNamesItsPropertyPage) {
  for (const IID& iid : {IID_IFileSinkFilter, IID_ISinkMode, IID_ISpecifyPropertyPages, IID_IRTMPOptions,
                         IID_ITimecode, IID_IRTMPStatusNotify, IID_ICodecProp, IID_IAMFilterMiscFlags}) {
    // Declared inside the loop so that each interface is released before the next query writes to
    // the pointer.
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(filter_->QueryInterface(iid, reinterpret_cast<void**>(&unknown)), S_OK);
  }
  CComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(filter_->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  // Must hold before pElems[0] is read.
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], CLSID_RTMPRendererPropertyPage);
  // GetPages allocates the array with the task allocator and leaves it to the caller.
  CoTaskMemFree(ids.pElems);
}

TEST_F(RendererTest, StatusHandlerMustBeGiven) {
  CComPtr<IRTMPStatusNotify> notify;
  ASSERT_EQ(filter_->QueryInterface(IID_IRTMPStatusNotify, reinterpret_cast<void**>(&notify)), S_OK);
  EXPECT_EQ(notify->SetStatusNotifyHandler(1, 2, nullptr), E_INVALIDARG);
  // Clearing succeeds although no handler was ever accepted.
  EXPECT_EQ(notify->ClearStatusNotifyHandler(), S_OK);
}

}  // namespace
}  // namespace rtmptest
