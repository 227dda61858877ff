// The property, resource and chapter bags of a splitter filter and its output
// pins. Each is a mixin whose IUnknown is its owner's: the owner answers the
// bag's interfaces in its QueryInterface.
//
// Threads: the host's threads and the demux thread use the bags; each bag
// takes a lock of its own for every operation (no other lock is taken inside).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/splitters/framework/splitter_interfaces.h"

class IDSMPropertyBagImpl : public IDSMPropertyBag, public IPropertyBag {
 public:
  // IPropertyBag
  HRESULT Read(LPCOLESTR key, VARIANT* value, IErrorLog* errorLog) override;
  HRESULT Write(LPCOLESTR key, VARIANT* value) override;

  // IPropertyBag2
  HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values, HRESULT* errors) override;
  HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) override;
  HRESULT CountProperties(ULONG* count) override;
  HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* done) override;
  HRESULT LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* errorLog) override;

  // IDSMPropertyBag
  HRESULT SetPropertyVariant(LPCWSTR key, VARIANT* value) override;
  HRESULT SetPropertyText(LPCWSTR key, LPCWSTR value) override;
  HRESULT GetPropertyText(LPCWSTR key, BSTR* value) override;
  HRESULT RemoveAllProperties() override;
  HRESULT RemoveProperty(LPCWSTR key) override;

 protected:
  IDSMPropertyBagImpl() = default;
  ~IDSMPropertyBagImpl() = default;

 private:
  // The stored value of the key; empty when absent.
  std::wstring Lookup(const std::wstring& key);

  std::mutex lock_;
  std::vector<std::pair<std::wstring, std::wstring>> pairs_;  // insertion order, keys unique
};

struct CDSMResource {
  DWORD_PTR tag = 0;
  std::wstring name;
  std::wstring desc;
  std::wstring mime = L"application/octet-stream";
  std::vector<BYTE> data;
};

class IDSMResourceBagImpl : public IDSMResourceBag {
 public:
  DWORD GetResourceCount() override;
  HRESULT GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data, DWORD* length,
                      DWORD_PTR* tag) override;
  HRESULT SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                      DWORD_PTR tag) override;
  HRESULT AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                      DWORD_PTR tag) override;
  HRESULT RemoveResourceAt(DWORD index) override;
  HRESULT RemoveResources(DWORD_PTR tag) override;

 protected:
  IDSMResourceBagImpl() = default;
  ~IDSMResourceBagImpl() = default;

 private:
  HRESULT SetResourceLocked(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                            DWORD length, DWORD_PTR tag);

  std::mutex lock_;
  std::vector<CDSMResource> resources_;
};

struct CDSMChapter {
  int order = 0;  // adding order, process-wide
  REFERENCE_TIME rt = 0;
  std::wstring name;
};

class IDSMChapterBagImpl : public IDSMChapterBag {
 public:
  DWORD GetChapterCount() override;
  HRESULT GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) override;
  HRESULT SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) override;
  HRESULT AddChapter(REFERENCE_TIME time, LPCWSTR name) override;
  HRESULT RemoveChapterAt(DWORD index) override;
  HRESULT RemoveAllChapters() override;
  LONG FindChapter(REFERENCE_TIME* time, BSTR* name) override;
  HRESULT SortChapters() override;

 protected:
  IDSMChapterBagImpl() = default;
  ~IDSMChapterBagImpl() = default;

 private:
  HRESULT SetChapterLocked(DWORD index, REFERENCE_TIME time, LPCWSTR name);
  HRESULT SortLocked();
  // The last chapter at or before `time` among the sorted chapters; -1 when none.
  LONG SearchLocked(REFERENCE_TIME time) const;

  std::mutex lock_;
  std::vector<CDSMChapter> chapters_;
  bool sorted_ = false;
};
