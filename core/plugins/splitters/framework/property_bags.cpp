/*
 * Keeps three kinds of data behind COM-style methods: text properties, binary resources and
 * chapters. Methods that touch the stored data work under the bag's lock_, and the helpers ending
 * in Locked, like Lookup, expect it to be held already. Strings and data leave as fresh BSTR or
 * CoTaskMemAlloc copies that the caller has to free. Finding a chapter by time needs the list in
 * time order, which sorted_ keeps track of.
 */
#include "core/plugins/splitters/framework/property_bags.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "com/taskmem.h"
#include "com/variant.h"
#include "winbase/hresult.h"

namespace {

// A text from the caller as a string: a BSTR may hold fewer characters than its terminator says.
std::wstring TextOf(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

// The explicit length keeps embedded null characters. An empty text gives an empty BSTR and not
// null, so null means that the allocation failed.
BSTR NewBstr(const std::wstring& text) { return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size())); }

// Chapters of every bag take their adding order from one counter.
std::atomic<int> chapterOrder{0};

}  // namespace

// Property bag.

std::wstring IDSMPropertyBagImpl::Lookup(const std::wstring& key) {
  // A missing key and a stored empty value both come back as an empty string; callers cannot tell
  // them apart.
  for (const auto& [storedKey, value] : pairs_) {
    if (storedKey == key) return value;
  }
  return {};
}

HRESULT IDSMPropertyBagImpl::SetPropertyText(LPCWSTR key, LPCWSTR value) {
  if (!key || !value) return E_POINTER;
  std::lock_guard lock(lock_);
  // Keys are compared exactly, case included. A known key gets the new value in its old place, so
  // the indexes GetPropertyInfo uses do not move.
  for (auto& [storedKey, storedValue] : pairs_) {
    if (storedKey == key) {
      storedValue = value;
      return S_OK;
    }
  }
  pairs_.emplace_back(key, value);
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::SetPropertyVariant(LPCWSTR key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  // Other variant types are refused, not converted. A null BSTR counts as an empty string by COM
  // convention, hence the substitution below.
  if (value->vt != VT_BSTR) return E_INVALIDARG;
  return SetPropertyText(key, value->bstrVal ? value->bstrVal : L"");
}

HRESULT IDSMPropertyBagImpl::GetPropertyText(LPCWSTR key, BSTR* value) {
  if (!key || !value) return E_POINTER;
  std::lock_guard lock(lock_);
  // Searches by itself instead of calling Lookup, so a stored empty value is found and answered
  // with S_OK, where Read reports a failure.
  for (const auto& [storedKey, storedValue] : pairs_) {
    if (storedKey == key) {
      *value = NewBstr(storedValue);
      return *value ? S_OK : E_OUTOFMEMORY;
    }
  }
  return E_FAIL;
}

HRESULT IDSMPropertyBagImpl::RemoveAllProperties() {
  std::lock_guard lock(lock_);
  pairs_.clear();
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::RemoveProperty(LPCWSTR key) {
  if (!key) return E_POINTER;
  std::lock_guard lock(lock_);
  const auto found = std::find_if(pairs_.begin(), pairs_.end(), [&](const auto& pair) { return pair.first == key; });
  // S_FALSE is a success code: a caller that tests with SUCCEEDED does not notice that the key was
  // absent.
  if (found == pairs_.end()) return S_FALSE;
  pairs_.erase(found);
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::Read(LPCOLESTR key, VARIANT* value, IErrorLog*) {
  if (!value) return E_POINTER;
  // The caller must pass an initialised, empty variant. Nothing is cleared here, so a value
  // already in it would be leaked by overwriting.
  if (value->vt != VT_EMPTY) return E_INVALIDARG;
  if (!key) return E_POINTER;
  std::wstring text;
  {
    // The lock is held just for the copy; the BSTR is allocated after it is released.
    std::lock_guard lock(lock_);
    text = Lookup(key);
  }
  if (text.empty()) return E_FAIL;
  value->bstrVal = NewBstr(text);
  if (!value->bstrVal) return E_OUTOFMEMORY;
  // Set last, so that a failed allocation leaves the variant marked as empty.
  value->vt = VT_BSTR;
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::Write(LPCOLESTR key, VARIANT* value) { return SetPropertyVariant(key, value); }

// Reads a batch under one lock, so no other writer gets in between two values. Unlike the single
// Read, an unknown or null name yields an empty string with S_OK in its error slot.
HRESULT IDSMPropertyBagImpl::Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* errors) {
  if (!properties || !values || !errors) return E_POINTER;
  std::lock_guard lock(lock_);
  for (ULONG i = 0; i < count; ++i) {
    // Frees what the variant held before, so the array has to be initialised by the caller.
    VariantClear(&values[i]);
    const std::wstring text = properties[i].pstrName ? Lookup(properties[i].pstrName) : std::wstring();
    values[i].bstrVal = NewBstr(text);
    values[i].vt = values[i].bstrVal ? VT_BSTR : VT_EMPTY;
    errors[i] = values[i].bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::Write(ULONG count, PROPBAG2* properties, VARIANT* values) {
  if (!properties || !values) return E_POINTER;
  // The lock is taken per pair, so another thread can see a batch half written. A pair that is
  // refused, such as one with a number as its value, is skipped and the call still answers S_OK.
  for (ULONG i = 0; i < count; ++i) SetPropertyVariant(properties[i].pstrName, &values[i]);
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::CountProperties(ULONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard lock(lock_);
  *count = static_cast<ULONG>(pairs_.size());
  return S_OK;
}

// Of each PROPBAG2 just the name is filled in. The range check subtracts instead of adding,
// because first + count could wrap around: with 4 pairs, first 2 and count 3, 3 exceeds the 2 that
// are left and the call is refused.
HRESULT IDSMPropertyBagImpl::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* done) {
  if (!properties || !done) return E_POINTER;
  std::lock_guard lock(lock_);
  // Entries past the stored pairs would describe nothing: refused before anything is written.
  if (first > pairs_.size() || count > pairs_.size() - first) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) {
    const std::wstring& key = pairs_[first + i].first;
    // One character more for the terminator, which the copy below includes.
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc((key.size() + 1) * sizeof(wchar_t)));
    if (!name) return E_FAIL;
    std::memcpy(name, key.c_str(), (key.size() + 1) * sizeof(wchar_t));
    properties[i].pstrName = name;
    ++*done;
  }
  return S_OK;
}

HRESULT IDSMPropertyBagImpl::LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) { return E_NOTIMPL; }

// Resource bag.

DWORD IDSMResourceBagImpl::GetResourceCount() {
  std::lock_guard lock(lock_);
  return static_cast<DWORD>(resources_.size());
}

HRESULT IDSMResourceBagImpl::GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data,
                                         DWORD* length, DWORD_PTR* tag) {
  // Each output is optional, but data without its length would be of no use to the caller.
  if (data && !length) return E_POINTER;
  std::lock_guard lock(lock_);
  if (index >= resources_.size()) return E_INVALIDARG;
  const CDSMResource& resource = resources_[index];
  if (name) *name = NewBstr(resource.name);
  if (description) *description = NewBstr(resource.desc);
  if (mime) *mime = NewBstr(resource.mime);
  // An empty resource still gets a block of one byte, so that a null pointer means out of memory.
  if (data) {
    *length = static_cast<DWORD>(resource.data.size());
    *data = static_cast<BYTE*>(CoTaskMemAlloc(resource.data.size() ? resource.data.size() : 1));
    if (!*data) return E_OUTOFMEMORY;
    if (!resource.data.empty()) std::memcpy(*data, resource.data.data(), resource.data.size());
  }
  if (tag) *tag = resource.tag;
  return S_OK;
}

// Changes part of a resource: a null text leaves that field as it was, while the tag is replaced
// on each successful call. The caller holds the lock.
HRESULT IDSMResourceBagImpl::SetResourceLocked(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                               const BYTE* data, DWORD length, DWORD_PTR tag) {
  if (index >= resources_.size()) return E_INVALIDARG;
  CDSMResource& resource = resources_[index];
  // An exception must not leave a COM method, so running out of memory becomes an HRESULT.
  try {
    if (name) resource.name = name;
    if (description) resource.desc = description;
    if (mime) resource.mime = mime;
    // Bytes with a length replace the content and a length of 0 empties it. A null pointer with
    // another length keeps the old content.
    if (data || length == 0) {
      resource.data.resize(length);
      if (data && length) std::memcpy(resource.data.data(), data, length);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  resource.tag = tag;
  return S_OK;
}

HRESULT IDSMResourceBagImpl::SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                         DWORD length, DWORD_PTR tag) {
  std::lock_guard lock(lock_);
  return SetResourceLocked(index, name, description, mime, data, length, tag);
}

HRESULT IDSMResourceBagImpl::AddResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                         DWORD length, DWORD_PTR tag) {
  std::lock_guard lock(lock_);
  try {
    // Appends an empty resource and lets the shared setter fill it, so adding and changing follow
    // the same rules for null arguments.
    resources_.emplace_back();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return SetResourceLocked(static_cast<DWORD>(resources_.size() - 1), name, description, mime, data, length, tag);
}

HRESULT IDSMResourceBagImpl::RemoveResourceAt(DWORD index) {
  std::lock_guard lock(lock_);
  if (index >= resources_.size()) return E_INVALIDARG;
  // Later resources move down by one, so indexes a caller remembers from before no longer fit.
  resources_.erase(resources_.begin() + index);
  return S_OK;
}

HRESULT IDSMResourceBagImpl::RemoveResources(DWORD_PTR tag) {
  std::lock_guard lock(lock_);
  // Tag 0 stands for all resources, not for those whose tag is 0.
  if (tag == 0) {
    resources_.clear();
    return S_OK;
  }
  std::erase_if(resources_, [tag](const CDSMResource& resource) { return resource.tag == tag; });
  return S_OK;
}

// Chapter bag.

DWORD IDSMChapterBagImpl::GetChapterCount() {
  std::lock_guard lock(lock_);
  return static_cast<DWORD>(chapters_.size());
}

HRESULT IDSMChapterBagImpl::GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) {
  std::lock_guard lock(lock_);
  // The index counts in the present order, which is the adding order until a sort and the time
  // order after it.
  if (index >= chapters_.size()) return E_INVALIDARG;
  if (time) *time = chapters_[index].rt;
  if (name) *name = NewBstr(chapters_[index].name);
  return S_OK;
}

HRESULT IDSMChapterBagImpl::SetChapterLocked(DWORD index, REFERENCE_TIME time, LPCWSTR name) {
  if (index >= chapters_.size()) return E_INVALIDARG;
  chapters_[index].rt = time;
  if (name) chapters_[index].name = TextOf(name);
  // A new time can break the order, so the next search has to sort again. A null name keeps the
  // old one.
  sorted_ = false;
  return S_OK;
}

HRESULT IDSMChapterBagImpl::SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) {
  std::lock_guard lock(lock_);
  return SetChapterLocked(index, time, name);
}

HRESULT IDSMChapterBagImpl::AddChapter(REFERENCE_TIME time, LPCWSTR name) {
  std::lock_guard lock(lock_);
  try {
    // The order number is drawn once and stays with the chapter, to settle ties between equal
    // times. Time and name are set below.
    chapters_.push_back(CDSMChapter{chapterOrder++, 0, {}});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return SetChapterLocked(static_cast<DWORD>(chapters_.size() - 1), time, name);
}

HRESULT IDSMChapterBagImpl::RemoveChapterAt(DWORD index) {
  std::lock_guard lock(lock_);
  if (index >= chapters_.size()) return E_INVALIDARG;
  // Taking one out leaves the others in order, so sorted_ stays as it is.
  chapters_.erase(chapters_.begin() + index);
  return S_OK;
}

HRESULT IDSMChapterBagImpl::RemoveAllChapters() {
  std::lock_guard lock(lock_);
  chapters_.clear();
  sorted_ = false;
  return S_OK;
}

HRESULT IDSMChapterBagImpl::SortLocked() {
  if (sorted_) return S_FALSE;
  // std::sort does not keep equal elements in place, so chapters with the same time are ordered by
  // their adding number.
  std::sort(chapters_.begin(), chapters_.end(),
            [](const CDSMChapter& a, const CDSMChapter& b) { return a.rt != b.rt ? a.rt < b.rt : a.order < b.order; });
  sorted_ = true;
  return S_OK;
}

HRESULT IDSMChapterBagImpl::SortChapters() {
  std::lock_guard lock(lock_);
  return SortLocked();
}

// Needs the list sorted. With chapters at 0, 100 and 200, a time of 150 has its upper bound at
// index 2 and gives 1; exactly 100 gives 1 as well. A time before the first chapter gives -1, and
// among equal times the last one wins.
LONG IDSMChapterBagImpl::SearchLocked(REFERENCE_TIME time) const {
  // The first chapter after the time; the one before it is the answer.
  const auto after = std::upper_bound(chapters_.begin(), chapters_.end(), time,
                                      [](REFERENCE_TIME t, const CDSMChapter& chapter) { return t < chapter.rt; });
  return static_cast<LONG>(after - chapters_.begin()) - 1;
}

// Finds the chapter playing at `*time` and replaces that time with the chapter's start. When it
// answers -1, both outputs are untouched.
LONG IDSMChapterBagImpl::FindChapter(REFERENCE_TIME* time, BSTR* name) {
  if (!time) return -1;
  std::lock_guard lock(lock_);
  // The binary search relies on this order. Sorting may renumber the chapters, so indexes obtained
  // before this call can point to others afterwards.
  SortLocked();
  const LONG index = SearchLocked(*time);
  if (index < 0) return -1;
  *time = chapters_[index].rt;
  if (name) *name = NewBstr(chapters_[index].name);
  return index;
}
