/*
 * Hands out a fixed list of filters from a moving position. The list is const and holds
 * references, so changes to the graph do not disturb an enumeration under way; only the position
 * changes, through Next, Skip and Reset.
 */
#include "dshow/enum_filters.h"

#include <algorithm>
#include <new>

namespace dshow {

CEnumFilters::CEnumFilters(std::vector<CComPtr<IBaseFilter>> filters, std::size_t position)
    : CUnknown(L"Filter enumerator", nullptr), filters_(std::move(filters)), position_(position) {}

HRESULT CEnumFilters::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IEnumFilters) return GetInterface(static_cast<IEnumFilters*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CEnumFilters::Next(ULONG count, IBaseFilter** filters, ULONG* fetched) {
  if (!filters) return E_POINTER;
  if (!fetched && count != 1) return E_INVALIDARG;
  ULONG taken = 0;
  while (taken < count && position_ < filters_.size()) {
    filters_[position_].CopyTo(&filters[taken]);
    ++position_;
    ++taken;
  }
  if (fetched) *fetched = taken;
  return taken == count ? S_OK : S_FALSE;
}

HRESULT CEnumFilters::Skip(ULONG count) {
  // The position never passes the end here, so this cannot wrap. With three filters and position
  // 2, Skip(4) finds one left, moves to 3 and returns S_FALSE.
  const std::size_t left = filters_.size() - position_;
  position_ += std::min<std::size_t>(count, left);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT CEnumFilters::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT CEnumFilters::Clone(IEnumFilters** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  // The clone copies list and position, then moves independently.
  auto* clone = new (std::nothrow) CEnumFilters(filters_, position_);
  if (!clone) return E_OUTOFMEMORY;
  return clone->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(enumerator));
}

}  // namespace dshow
