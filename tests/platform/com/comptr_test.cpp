/*
 * Checks how CComPtr and CComQIPtr take, share and give up references, by watching the count of
 * one small object. The tests hold a reference of their own that no smart pointer knows about. It
 * keeps the object alive once the pointers are gone, so the count can still be read, and
 * ReleaseOwn gives it up last.
 */
#include "com/comptr.h"

#include <gtest/gtest.h>

#include "com/cunknown.h"

namespace {

ORVA_INTERFACE(IFirst, "0E4C3A57-7F21-4A0D-9D2E-3B8E5A61C301") : public IUnknown {
  virtual LONG First() = 0;
};
ORVA_INTERFACE(ISecond, "0E4C3A57-7F21-4A0D-9D2E-3B8E5A61C302") : public IUnknown {
  virtual LONG Second() = 0;
};
ORVA_INTERFACE(IMissing, "0E4C3A57-7F21-4A0D-9D2E-3B8E5A61C303") : public IUnknown {};

// Implements IFirst and ISecond; tells its reference count.
class CCounted : public CUnknown, public IFirst, public ISecond {
 public:
  // Starts the count at 1, so a raw pointer stays usable before and after the smart pointers hold
  // the object.
  CCounted() : CUnknown(L"Counted", nullptr) { NonDelegatingAddRef(); }  // the test's own reference
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IFirst) return GetInterface(static_cast<IFirst*>(this), object);
    if (iid == IID_ISecond) return GetInterface(static_cast<ISecond*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  LONG First() override { return 1; }
  LONG Second() override { return 2; }
  // Reads the count through the value Release returns: at 1 it goes to 2 and back to 1. Adding
  // first keeps it from touching zero, which would delete the object.
  ULONG Count() {
    NonDelegatingAddRef();
    return NonDelegatingRelease();
  }
  void ReleaseOwn() { NonDelegatingRelease(); }
};

TEST(CComPtr, CountsReferences) {
  auto* object = new CCounted;
  IFirst* raw = object;
  {
    CComPtr<IFirst> a(raw);
    EXPECT_EQ(object->Count(), 2u);
    CComPtr<IFirst> b = a;
    EXPECT_EQ(object->Count(), 3u);
    // A move hands the reference over: b becomes null and the count stays at 3.
    CComPtr<IFirst> c = std::move(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(object->Count(), 3u);
    c = c;  // self-assignment keeps the reference
    EXPECT_EQ(object->Count(), 3u);
    c = nullptr;
    EXPECT_EQ(object->Count(), 2u);
    EXPECT_EQ(a->First(), 1);
  }
  EXPECT_EQ(object->Count(), 1u);
  object->ReleaseOwn();
}

TEST(CComPtr, AttachDetachAndOutParameters) {
  auto* object = new CCounted;
  CComPtr<IFirst> holder;
  object->AddRef();
  holder.Attach(object);  // takes over the reference just made
  EXPECT_EQ(object->Count(), 2u);

  IFirst* copy = nullptr;
  // CopyTo adds a reference for the receiver, which must release it; Detach below hands over the
  // holder's own, so the count stays at 2.
  EXPECT_EQ(holder.CopyTo(&copy), S_OK);
  EXPECT_EQ(object->Count(), 3u);
  copy->Release();
  EXPECT_EQ(holder.CopyTo(nullptr), E_POINTER);

  IFirst* detached = holder.Detach();
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(object->Count(), 2u);
  detached->Release();

  CComPtr<ISecond> second;
  ASSERT_EQ(object->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(second->Second(), 2);
  EXPECT_EQ(object->Count(), 2u);
  second.Release();
  object->ReleaseOwn();
}

TEST(CComPtr, QueryInterfaceIntoAnotherPointer) {
  auto* object = new CCounted;
  CComPtr<IFirst> first(object);
  CComPtr<ISecond> second;
  ASSERT_EQ(first.QueryInterface(&second), S_OK);
  EXPECT_EQ(second->Second(), 2);
  CComPtr<IMissing> missing;
  EXPECT_EQ(first.QueryInterface(&missing), E_NOINTERFACE);
  EXPECT_EQ(missing, nullptr);
  // Both pointers let go before the count is read, so the 1 that remains is the test's own.
  second.Release();
  first.Release();
  EXPECT_EQ(object->Count(), 1u);
  object->ReleaseOwn();
}

TEST(CComQIPtr, AsksTheObjectForItsInterface) {
  auto* object = new CCounted;
  IFirst* raw = object;
  {
    CComQIPtr<ISecond> second(raw);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Second(), 2);
    CComQIPtr<IMissing> missing(raw);
    EXPECT_EQ(missing, nullptr);
    CComQIPtr<IUnknown> unknown(raw);  // IFirst is an IUnknown: kept as it is
    EXPECT_EQ(unknown.p, static_cast<IUnknown*>(raw));
    // The test's own reference, `second` and `unknown` make three; the failed query for IMissing
    // added none.
    EXPECT_EQ(object->Count(), 3u);
    // Assigning null releases the interface held and asks nothing of the new pointer.
    second = static_cast<IFirst*>(nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(object->Count(), 2u);
  }
  EXPECT_EQ(object->Count(), 1u);
  object->ReleaseOwn();
}

}  // namespace
