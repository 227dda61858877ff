// Property bags: named VARIANT values an object reads its settings from
// (IPersistPropertyBag) or a device describes itself with (IPropertyBag of a
// device moniker), and the error log a reader may report to.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "com/cunknown.h"
#include "com/dispatch.h"
#include "com/persist.h"
#include "com/variant.h"

ORVA_INTERFACE(IErrorLog, "3127CA40-446E-11CE-8135-00AA004BB851") : public IUnknown {
  virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* error) = 0;
};

ORVA_INTERFACE(IPropertyBag, "55272A00-42CB-11CE-8135-00AA004BB851") : public IUnknown {
  // With value->vt VT_EMPTY the value comes as stored, else converted to that type.
  virtual HRESULT Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog* errorLog) = 0;
  virtual HRESULT Write(LPCOLESTR propertyName, VARIANT* value) = 0;
};

using CLIPFORMAT = WORD;

// One property of an IPropertyBag2 call; pstrName is the property's name
// (GetPropertyInfo hands it out CoTaskMemAlloc'ed).
struct PROPBAG2 {
  DWORD dwType;
  VARTYPE vt;
  CLIPFORMAT cfType;
  DWORD dwHint;
  LPOLESTR pstrName;
  CLSID clsid;
};

ORVA_INTERFACE(IPropertyBag2, "22F55882-280B-11D0-A8A9-00A0C90C2004") : public IUnknown {
  // Fills values[i] and errors[i] for properties[i].
  virtual HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values, HRESULT* errors) = 0;
  virtual HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) = 0;
  virtual HRESULT CountProperties(ULONG* count) = 0;
  // Describes `count` properties from index `first`; *done counts those described.
  virtual HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* done) = 0;
  virtual HRESULT LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* errorLog) = 0;
};

ORVA_INTERFACE(IPersistPropertyBag, "37D84F60-42CB-11CE-8135-00AA004BB851") : public IPersist {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) = 0;
};

namespace com {

// A property bag held in memory. Names compare exactly. Any thread may call.
class CPropertyBag final : public CUnknown, public IPropertyBag {
 public:
  CPropertyBag();
  ~CPropertyBag() override;
  DECLARE_IUNKNOWN

  // A new bag with one reference, holding texts (the pairs' second part as VT_BSTR).
  static HRESULT CreateWithTexts(const std::map<std::wstring, std::wstring>& texts, IPropertyBag** bag);

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // E_INVALIDARG for a name the bag does not hold; a failed conversion's error otherwise.
  HRESULT Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog* errorLog) override;
  HRESULT Write(LPCOLESTR propertyName, VARIANT* value) override;

 private:
  std::mutex lock_;
  std::map<std::wstring, VARIANT> values_;
};

}  // namespace com
