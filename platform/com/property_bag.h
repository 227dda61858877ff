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
