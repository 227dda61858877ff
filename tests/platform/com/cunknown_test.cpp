/*
 * Checks the object base class, alone and aggregated, and the class factory that creates such
 * objects. CInner can live alone or inside an outer object; COuter builds one and passes queries
 * for IInnerThing on to it. An aggregated object has two faces: its non-delegating IUnknown holds
 * its own count, while its other interfaces send queries and counts to the outer object. The tests
 * follow identity, counts and destruction through both, using flags set by the destructors and the
 * global count of live objects.
 */
#include "com/cunknown.h"

#include <gtest/gtest.h>

#include "com/classfactory.h"
#include "com/codecapi.h"
#include "com/comptr.h"
#include "winbase/guid.h"

namespace {

ORVA_INTERFACE(IInnerThing, "5C2F0B6A-1D3E-4B7A-8C11-6E0A9F3D2201") : public IUnknown {
  virtual LONG Value() = 0;
};
ORVA_INTERFACE(IOuterThing, "5C2F0B6A-1D3E-4B7A-8C11-6E0A9F3D2202") : public IUnknown {
  virtual LONG Twice() = 0;
};


class CInner : public CUnknown, public IInnerThing {
 public:
  // A null `outer` makes a standalone object. The flag is written in the destructor, so it must
  // outlive the object.
  CInner(IUnknown* outer, bool* destroyed) : CUnknown(L"Inner", outer), destroyed_(destroyed) {}
  ~CInner() override { *destroyed_ = true; }
  DECLARE_IUNKNOWN

  static CUnknown* Create(IUnknown* outer, HRESULT*) {
    // The factory's function signature has no room for a flag, so these objects share a static one
    // that nobody reads.
    static bool ignored;
    return new CInner(outer, &ignored);
  }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IInnerThing) return GetInterface(static_cast<IInnerThing*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  LONG Value() override { return 21; }

 private:
  bool* destroyed_;
};

// Aggregates a CInner and hands out its IInnerThing as its own.
class COuter : public CUnknown, public IOuterThing {
 public:
  COuter(bool* outerDestroyed, bool* innerDestroyed) : CUnknown(L"Outer", nullptr), destroyed_(outerDestroyed) {
    // The inner object is given the outer's owner, so calls on IInnerThing end up at the outer
    // object.
    auto* inner = new CInner(GetOwner(), innerDestroyed);
    // The outer must hold the inner by its non-delegating IUnknown. A reference taken through
    // IInnerThing would count on the outer object itself, which would then keep itself alive for
    // ever.
    inner_ = inner->GetNonDelegatingUnknown();
    inner_->AddRef();
  }
  ~COuter() override {
    // Gives up the one reference that keeps the inner object alive, so the inner is destroyed
    // along with the outer.
    inner_->Release();
    *destroyed_ = true;
  }
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IOuterThing) return GetInterface(static_cast<IOuterThing*>(this), object);
    // The query goes to the inner's own face, which knows IInnerThing. The reference it adds
    // counts on the outer object, because the interface returned delegates.
    if (iid == IID_IInnerThing) return inner_->QueryInterface(iid, object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  LONG Twice() override {
    CComQIPtr<IInnerThing> inner(inner_);
    return 2 * inner->Value();
  }

 private:
  IUnknown* inner_ = nullptr;
  bool* destroyed_;
};

TEST(Interfaces, CarryTheirIids) {
  EXPECT_EQ(com::IidOf<IUnknown>(), IID_IUnknown);
  EXPECT_EQ(com::IidOf<IInnerThing>(), IID_IInnerThing);
  EXPECT_EQ(com::IidOf<IClassFactory>(), IID_IClassFactory);
  EXPECT_EQ(winbase::GuidToString(com::IidOf<ICodecAPI>()), L"{901DB4C7-31CE-41A2-85DC-8FA0BF41B8DA}");
  EXPECT_EQ(winbase::GuidToString(IID_IUnknown), L"{00000000-0000-0000-C000-000000000046}");
  // Parsed at compile time; braces and lower-case digits must give the same value as the bare
  // upper-case text in the declaration.
  constexpr GUID withBraces = com::GuidLiteral("{5c2f0b6a-1d3e-4b7a-8c11-6e0a9f3d2201}");
  EXPECT_EQ(withBraces, IID_IInnerThing);
}

TEST(CUnknown, StandaloneObjectIsItsOwnOwner) {
  bool destroyed = false;
  // Later counts are compared with this one, so objects alive before the test do not disturb it.
  LONG before = com::ActiveObjectCount();
  auto* inner = new CInner(nullptr, &destroyed);
  EXPECT_EQ(com::ActiveObjectCount(), before + 1);
  EXPECT_STREQ(inner->Name(), L"Inner");
  // Without an outer object, the owner is the object's own non-delegating IUnknown.
  EXPECT_EQ(inner->GetOwner(), inner->GetNonDelegatingUnknown());

  IInnerThing* thing = nullptr;
  // A new object starts without a reference, so this query takes the first. Releasing `identity`
  // later leaves 1, and releasing `thing` destroys the object.
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_IInnerThing, reinterpret_cast<void**>(&thing)), S_OK);
  IUnknown* identity = nullptr;
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, inner->GetNonDelegatingUnknown());
  EXPECT_EQ(identity->Release(), 1u);

  // Starts out non-null so that the check below proves a failed query clears the pointer.
  void* none = &destroyed;
  EXPECT_EQ(thing->QueryInterface(IID_IOuterThing, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(com::ActiveObjectCount(), before);
}

TEST(CUnknown, AggregatedObjectDelegatesToItsOuter) {
  bool outerDestroyed = false;
  bool innerDestroyed = false;
  LONG before = com::ActiveObjectCount();
  auto* outer = new COuter(&outerDestroyed, &innerDestroyed);
  IUnknown* outerUnknown = nullptr;
  ASSERT_EQ(outer->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerUnknown)), S_OK);

  // The inner object's interface answers for the outer object: same
  // identity, the outer's other interfaces, the outer's reference count.
  IInnerThing* innerThing = nullptr;
  ASSERT_EQ(outerUnknown->QueryInterface(IID_IInnerThing, reinterpret_cast<void**>(&innerThing)), S_OK);
  EXPECT_EQ(innerThing->Value(), 21);
  IUnknown* identity = nullptr;
  ASSERT_EQ(innerThing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM compares objects by their IUnknown, so the inner's interface must give the outer's pointer
  // here.
  EXPECT_EQ(identity, outerUnknown);
  IOuterThing* outerThing = nullptr;
  ASSERT_EQ(innerThing->QueryInterface(IID_IOuterThing, reinterpret_cast<void**>(&outerThing)), S_OK);
  // Twice asks the inner object for its Value of 21 and doubles it.
  EXPECT_EQ(outerThing->Twice(), 42);
  EXPECT_EQ(innerThing->AddRef(), 5u);  // outerUnknown, innerThing, identity, outerThing and this one
  EXPECT_EQ(innerThing->Release(), 4u);

  outerThing->Release();
  identity->Release();
  innerThing->Release();
  EXPECT_FALSE(innerDestroyed);  // the outer object keeps it
  EXPECT_EQ(outerUnknown->Release(), 0u);
  EXPECT_TRUE(outerDestroyed);
  EXPECT_TRUE(innerDestroyed);
  EXPECT_EQ(com::ActiveObjectCount(), before);
}

TEST(CUnknown, ClassFactoryAggregatesOnlyForIUnknown) {
  // The class ID only has to match the one asked for below, so the null one will do.
  const com::ClassEntry entry{CLSID_NULL, L"Inner", &CInner::Create};
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(com::GetClassObject({&entry, 1}, CLSID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

  bool outerDestroyed = false;
  bool ownInnerDestroyed = false;
  auto* outerObject = new COuter(&outerDestroyed, &ownInnerDestroyed);
  CComPtr<IUnknown> outer(outerObject->GetNonDelegatingUnknown());
  void* object = &outerDestroyed;
  // Under aggregation the creator must ask for IUnknown, the only interface that gives it control
  // of the inner object's own lifetime. Another interface is refused and the pointer cleared.
  EXPECT_EQ(factory->CreateInstance(outer, IID_IInnerThing, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  // The factory hands out the new object's non-delegating IUnknown; the
  // object's own interfaces answer for the outer object.
  CComPtr<IUnknown> inner;
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  // The pointer differs from the outer's because this is the new object's own face; the identity
  // reached through innerThing below is the outer's.
  EXPECT_NE(inner.p, outer.p);
  CComPtr<IInnerThing> innerThing;
  ASSERT_EQ(inner.QueryInterface(&innerThing), S_OK);
  CComPtr<IOuterThing> fromInner;
  EXPECT_EQ(innerThing.QueryInterface(&fromInner), S_OK);
  CComPtr<IUnknown> identity;
  ASSERT_EQ(innerThing.QueryInterface(&identity), S_OK);
  EXPECT_EQ(identity.p, outer.p);

  identity.Release();
  fromInner.Release();
  // Must come before inner.Release: this release is called on the inner object, though it counts
  // on the outer, and inner.Release destroys that object.
  innerThing.Release();
  inner.Release();
  EXPECT_FALSE(outerDestroyed);
  outer.Release();
  EXPECT_TRUE(outerDestroyed);
}

TEST(ClassFactory, GetClassObjectErrors) {
  const com::ClassEntry entry{CLSID_NULL, L"Inner", &CInner::Create};
  void* object = &object;
  // IID_IUnknown serves here as a class ID that the table does not hold.
  EXPECT_EQ(com::GetClassObject({&entry, 1}, IID_IUnknown, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(com::GetClassObject({&entry, 1}, CLSID_NULL, IID_IInnerThing, &object), E_NOINTERFACE);
  EXPECT_EQ(com::GetClassObject({&entry, 1}, CLSID_NULL, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ClassFactory, ReportsTheCreateFunctionsFailure) {
  // Static because a local class cannot use the automatic variables of the function around it.
  static bool deleted;
  struct Failing : CUnknown {
    Failing() : CUnknown(L"Failing", nullptr) {}
    ~Failing() override { deleted = true; }
  };
  const com::ClassEntry failing{CLSID_NULL, L"Failing", [](IUnknown*, HRESULT* hr) -> CUnknown* {
                                  *hr = E_ACCESSDENIED;
                                  // Returns an object along with the error, so the factory has to
                                  // delete it; `deleted` proves that at the end.
                                  return new Failing;
                                }};
  const com::ClassEntry nothing{CLSID_NULL, L"Nothing", [](IUnknown*, HRESULT*) -> CUnknown* { return nullptr; }};
  for (const com::ClassEntry* entry : {&failing, &nothing}) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(com::GetClassObject({entry, 1}, CLSID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    void* object = &object;
    // A null object with no error reported counts as running out of memory.
    HRESULT expected = entry == &failing ? E_ACCESSDENIED : E_OUTOFMEMORY;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), expected);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_TRUE(deleted);
}

TEST(ClassFactory, CanUnloadNowFollowsObjectsAndLocks) {
  // Here the count must be zero outright, since CanUnloadNow looks at the whole process and not at
  // this test's objects.
  ASSERT_EQ(com::ActiveObjectCount(), 0) << "an earlier test leaked an object";
  EXPECT_EQ(com::CanUnloadNow(), S_OK);
  const com::ClassEntry entry{CLSID_NULL, L"Inner", &CInner::Create};
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(com::GetClassObject({&entry, 1}, CLSID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(com::CanUnloadNow(), S_FALSE);  // the factory is an object too
  // The lock outlives the factory that took it: with no object left, CanUnloadNow still says no.
  factory->LockServer(TRUE);
  factory.Release();
  EXPECT_EQ(com::CanUnloadNow(), S_FALSE);
  ASSERT_EQ(com::GetClassObject({&entry, 1}, CLSID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // The lock count is shared, so a second factory can undo what the first one locked.
  factory->LockServer(FALSE);
  factory.Release();
  EXPECT_EQ(com::CanUnloadNow(), S_OK);
}

}  // namespace
