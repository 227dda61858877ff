/*
 * Checks the error info kept for each thread: ReportError stores it and returns the HRESULT it was
 * given, and GetErrorInfo hands it over and empties the slot. A second test builds the object by
 * hand through ICreateErrorInfo and reads it back through IErrorInfo.
 */
#include "com/errorinfo.h"

#include <gtest/gtest.h>

#include <thread>

#include "com/comptr.h"

namespace {

// Takes ownership of the BSTR and frees it, so callers can reuse their variable for the next
// getter. Null gives empty text, which means a comparison with L"" does not tell null from empty.
std::wstring Text(BSTR bstr) {
  std::wstring text(bstr ? bstr : L"", SysStringLen(bstr));
  SysFreeString(bstr);
  return text;
}

TEST(ErrorInfo, TakenOnceByTheSettingThread) {
  const IID someInterface = com::GuidLiteral("0E4C3A57-7F21-4A0D-9D2E-3B8E5A61C3AA");
  EXPECT_EQ(com::ReportError(L"toy.Source.1", L"Something failed", someInterface, E_ACCESSDENIED), E_ACCESSDENIED);

  std::thread([] {
    CComPtr<IErrorInfo> other;
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);  // each thread has its own
    EXPECT_EQ(other, nullptr);
  }).join();

  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(Text(text), L"Something failed");
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(Text(text), L"toy.Source.1");
  GUID guid;
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, someInterface);

  CComPtr<IErrorInfo> again;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);  // taken: gone
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, BuiltThroughICreateErrorInfo) {
  CComPtr<ICreateErrorInfo> creator;
  ASSERT_EQ(CreateErrorInfo(&creator), S_OK);
  creator->SetDescription(const_cast<LPOLESTR>(L"first"));
  creator->SetHelpFile(const_cast<LPOLESTR>(L"help.chm"));
  creator->SetHelpContext(7);
  CComQIPtr<IErrorInfo> info(creator.p);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  // Only the thread's slot is emptied; info holds its own reference, so the object can still be
  // read below.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);  // cleared again
  CComPtr<IErrorInfo> none;
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);

  BSTR text = nullptr;
  ASSERT_EQ(info->GetHelpFile(&text), S_OK);
  EXPECT_EQ(Text(text), L"help.chm");
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(Text(text), L"");  // never set
  DWORD context = 0;
  ASSERT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 7u);
  EXPECT_EQ(info->GetDescription(nullptr), E_POINTER);
}

}  // namespace
