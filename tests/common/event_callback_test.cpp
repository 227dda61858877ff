/*
 * Tests the table of event callbacks and the two forms of OnEvent, which format a text, log it and
 * pass it to the registered callbacks. The test callbacks append to g_received, and each test
 * reads that list straight after OnEvent returns, so delivery has to be complete by then. Entries
 * are pairs of context and function, and several tests depend on their order in the table. Both
 * the table and g_received outlive a single test, so the fixture empties them before and after
 * each one.
 */
#include "common/event_callback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct Received {
  LONG_PTR context;
  std::wstring name;
  std::wstring text;
  UINT bstrLength;  // SysStringLen of the text, meaningful when it is a BSTR
};

std::vector<Received> g_received;

// Name and text are copied into strings, so the checks do not depend on the pointers once the
// callback has returned.
LONG Record(LONG_PTR context, BSTR name, const wchar_t* text) {
  g_received.push_back({context, name, text, 0});
  return 0;
}

// SysStringLen reads the length stored ahead of the characters, so this callback may only be used
// where the text is a real BSTR, as with the narrow OnEvent.
LONG RecordBstrText(LONG_PTR context, BSTR name, const wchar_t* text) {
  g_received.push_back({context, name, text, SysStringLen(const_cast<BSTR>(text))});
  return 0;
}

LONG Throw(LONG_PTR, BSTR, const wchar_t*) { throw std::runtime_error("callback failed"); }

// Changes the table while OnEvent is still going through it.
LONG RegisterRecordDuringDispatch(LONG_PTR, BSTR, const wchar_t*) {
  RegisterEventCallback(99, &Record);
  return 0;
}

// Lists the contexts in table order, so that tests can see where an entry has moved.
std::vector<LONG_PTR> Contexts() {
  std::vector<LONG_PTR> contexts;
  for (int i = 0; i < GetEventCallbackCount(); ++i) {
    LONG_PTR context = 0;
    EventCallback callback = nullptr;
    GetEventCallback(i, &context, &callback);
    contexts.push_back(context);
  }
  return contexts;
}

// The table belongs to the module: every test starts and ends with it empty.
class EventCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  static void Clear() {
    g_received.clear();
    // Slot 0 is removed each time. Removal fills the gap with the last entry, so the loop goes on
    // until the count is 0, whereas a rising index would skip the moved entries.
    while (GetEventCallbackCount() > 0) {
      LONG_PTR context = 0;
      EventCallback callback = nullptr;
      GetEventCallback(0, &context, &callback);
      UnregisterEventCallback(context, callback);
    }
  }
};

}  // namespace

TEST_F(EventCallbackTest, DuplicatePairsAreIgnoredAndEachContextIsCalled) {
  EXPECT_EQ(RegisterEventCallback(1, &Record), 0);
  // The same context and function again: the call reports success but adds nothing. With context 2
  // the same function counts as a new entry.
  EXPECT_EQ(RegisterEventCallback(1, &Record), 0);
  EXPECT_EQ(RegisterEventCallback(2, &Record), 0);
  EXPECT_EQ(GetEventCallbackCount(), 2);
  OnEvent(L"info", L"frames=%d", 5);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].context, 1);
  EXPECT_EQ(g_received[1].context, 2);
  EXPECT_EQ(g_received[1].name, L"info");
  EXPECT_EQ(g_received[1].text, L"frames=5");
}

TEST_F(EventCallbackTest, ContextCarriesAPointer) {
  int target = 0;
  const auto context = reinterpret_cast<LONG_PTR>(&target);
  RegisterEventCallback(context, &Record);
  OnEvent(L"info", L"x");
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(reinterpret_cast<int*>(g_received[0].context), &target);
}

TEST_F(EventCallbackTest, TableHoldsAtMost255Entries) {
  for (int i = 0; i < kMaxEventCallbacks; ++i) ASSERT_EQ(RegisterEventCallback(i, &Record), 0);
  commontest::LogCapture log(0);
  EXPECT_EQ(RegisterEventCallback(1000, &Record), 1);
  // The loop used contexts 0 to 254, so this pair is present. It is still refused, which means
  // that the check for a full table comes before the one for duplicates.
  EXPECT_EQ(RegisterEventCallback(0, &Record), 1);  // also for a pair already there
  EXPECT_EQ(GetEventCallbackCount(), kMaxEventCallbacks);
  EXPECT_THAT(log.Text(), HasSubstr("Internal Error: callback queue>255"));
}

TEST_F(EventCallbackTest, UnregisteringMovesTheLastEntryIntoTheGap) {
  for (LONG_PTR context : {1, 2, 3}) RegisterEventCallback(context, &Record);
  EXPECT_EQ(UnregisterEventCallback(1, &Record), 0);
  // Removing 1 from {1, 2, 3} puts the last entry, 3, into the first slot. The order of calls
  // changes with it, as the event below shows.
  EXPECT_THAT(Contexts(), ElementsAre(3, 2));
  EXPECT_EQ(UnregisterEventCallback(7, &Record), 0);  // not registered
  EXPECT_THAT(Contexts(), ElementsAre(3, 2));
  OnEvent(L"info", L"x");
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].context, 3);
}

TEST_F(EventCallbackTest, EveryEventIsLoggedAlsoWithoutCallbacks) {
  commontest::LogCapture log(0);
  OnEvent(L"warning", L"queue %d%%", 80);
  OnEvent("error", "code %d: %s", 3, "Grüße");
  EXPECT_TRUE(g_received.empty());
  EXPECT_THAT(log.Text(), HasSubstr("OnEvent(warning)=queue 80%"));
  EXPECT_THAT(log.Text(), HasSubstr("OnEvent(error)=code 3: Grüße"));
}

TEST_F(EventCallbackTest, ThrowingCallbackIsLoggedAndTheNextStillReceives) {
  // The throwing callback is registered first, so a record from context 2 proves that the dispatch
  // went on after the exception.
  RegisterEventCallback(1, &Throw);
  RegisterEventCallback(2, &Record);
  commontest::LogCapture log(0);
  EXPECT_EQ(OnEvent(L"error", L"lost connection"), 0);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].context, 2);
  EXPECT_THAT(log.Text(), HasSubstr("*** SendEvent Exception!"));
}

TEST_F(EventCallbackTest, CallbackMayRegisterDuringDispatch) {
  RegisterEventCallback(1, &RegisterRecordDuringDispatch);
  OnEvent(L"info", L"first");
  EXPECT_EQ(GetEventCallbackCount(), 2);
  // The table grew from one entry to two during the loop, so OnEvent must look at the current
  // count and not at one taken before the first call.
  ASSERT_EQ(g_received.size(), 1u);  // the new entry received the current event
  EXPECT_EQ(g_received[0].context, 99);
  EXPECT_EQ(g_received[0].text, L"first");
}

TEST_F(EventCallbackTest, NarrowFormHandsUtf8AsBstrText) {
  RegisterEventCallback(1, &RecordBstrText);
  OnEvent("flashcode", "%s", "NetStream.Publish.Start \xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].name, L"flashcode");
  EXPECT_EQ(g_received[0].text, L"NetStream.Publish.Start \u00E9\U0001F600");
  // The stored length must equal the length of the text, however many wchar_t units the character
  // outside the basic plane takes.
  EXPECT_EQ(g_received[0].bstrLength, g_received[0].text.size());
}

TEST_F(EventCallbackTest, LongTextsAreCutTo2047Characters) {
  RegisterEventCallback(1, &Record);
  OnEvent(L"info", L"%s", std::wstring(3000, L'w').c_str());
  // 2046 bytes and a two-byte character: the cut must not split the character.
  OnEvent("info", "%s%s", std::string(2046, 'n').c_str(), "\xC3\xA9");
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].text, std::wstring(2047, L'w'));
  // 2046 + 2 = 2048 bytes is one over the limit. Cutting at 2047 would leave half of the last
  // character, so it is dropped whole and 2046 remain.
  EXPECT_EQ(g_received[1].text, std::wstring(2046, L'n'));
}
