// The graph's filter list and clock. Threads and locks: see filter_graph.h.
#include "dshow/filter_graph.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "dshow/enum_filters.h"
#include "dshow/graph_topology.h"
#include "dshow/system_clock.h"
#include "strmbase/uuids.h"

namespace dshow {
namespace {

// Room for a name and its terminator in FILTER_INFO.
constexpr std::size_t kMaxNameChars = MAX_FILTER_NAME - 1;
constexpr int kMaxNameSuffix = 9999;

// Appends a space and at least four digits, shortening the base so that the result still fits
// FILTER_INFO. "Filter" with 1 gives "Filter 0001"; with MAX_FILTER_NAME at 128, a base of 127
// characters is cut to 122 and comes out at 127 again. The buffer suffices because suffixes stop
// at 9999.
std::wstring NameWithSuffix(std::wstring base, int suffix) {
  wchar_t text[8];
  std::swprintf(text, 8, L" %04d", suffix);
  const std::wstring tail = text;
  base.resize(std::min(base.size(), kMaxNameChars - tail.size()));
  return base + tail;
}

}  // namespace

CFilterGraph::CFilterGraph(IUnknown* outer) : CUnknown(L"Filter graph", outer) {}

CFilterGraph::~CFilterGraph() {
  // By DirectShow's rules a filter keeps its graph pointer without a reference, so each one must
  // leave before the graph is gone. RemoveFilter erases the entry it is given, which ends the loop
  // below.
  StopLocked();
  while (!filters_.empty()) RemoveFilter(filters_.back().filter);
}

CUnknown* CFilterGraph::CreateInstance(IUnknown* outer, HRESULT*) { return new (std::nothrow) CFilterGraph(outer); }

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  // A derived interface also answers for its parents: IFilterGraph2 for IGraphBuilder and
  // IFilterGraph, and below it IMediaEventEx for IMediaEvent and IMediaFilter for IPersist. The
  // casts pick the right base among the many this class has.
  if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2) {
    return GetInterface(static_cast<IFilterGraph2*>(this), object);
  }
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
  if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx) {
    return GetInterface(static_cast<IMediaEventEx*>(this), object);
  }
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  if (iid == IID_IMediaFilter || iid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
  if (iid == IID_IAMGraphStreams) return GetInterface(static_cast<IAMGraphStreams*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFilterGraph::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

HRESULT CFilterGraph::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = CLSID_FilterGraph;
  return S_OK;
}

std::vector<CFilterGraph::Member>::iterator CFilterGraph::FindMember(IBaseFilter* filter) {
  return std::find_if(filters_.begin(), filters_.end(), [&](const Member& member) { return member.filter == filter; });
}

bool CFilterGraph::Contains(IBaseFilter* filter) { return filter && FindMember(filter) != filters_.end(); }

bool CFilterGraph::NameInUse(const std::wstring& name) const {
  return std::any_of(filters_.begin(), filters_.end(), [&](const Member& member) { return member.name == name; });
}

std::wstring CFilterGraph::SuffixedName(const std::wstring& base) const {
  // Starts at 1 each time, so a number freed by a removed filter is used again.
  for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
    std::wstring candidate = NameWithSuffix(base, suffix);
    if (!NameInUse(candidate)) return candidate;
  }
  return {};
}

std::vector<IBaseFilter*> CFilterGraph::Filters() const {
  // These are plain pointers without references; they hold only while the filters stay in the
  // list, so callers keep the graph lock while using them.
  std::vector<IBaseFilter*> filters;
  for (const Member& member : filters_) filters.push_back(member.filter);
  return filters;
}

std::vector<IBaseFilter*> CFilterGraph::StreamingRenderers() const {
  std::vector<IBaseFilter*> renderers = Filters();
  std::erase_if(renderers, [](IBaseFilter* filter) { return !IsStreamingRenderer(filter); });
  return renderers;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  CAutoLock lock(&graphLock_);
  if (Contains(filter)) return E_INVALIDARG;
  std::wstring unique = name ? name : L"Filter";
  // Cut before the duplicate check, so that the name compared is the one that would be stored: two
  // long names that differ only past the limit count as equal.
  unique.resize(std::min(unique.size(), kMaxNameChars));
  const bool renamed = NameInUse(unique);
  if (renamed) unique = SuffixedName(unique);
  if (unique.empty()) return VFW_E_DUPLICATE_NAME;
  // The filter joins before it enters the list, so a refusal leaves the list as it was.
  HRESULT hr = filter->JoinFilterGraph(AsFilterGraph(), unique.c_str());
  if (FAILED(hr)) return hr;
  filters_.push_back(Member{filter, unique});
  // A filter added after the clock was chosen gets the same one, or null when the host chose to
  // run without a clock.
  if (clockChosen_) filter->SetSyncSource(clock_);
  return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

void CFilterGraph::DisconnectPins(IBaseFilter* filter) {
  for (const CComPtr<IPin>& pin : PinsOf(filter)) {
    // The peer is fetched before anything is disconnected, since it can only be reached through
    // the connection. Both ends need their own call because a pin's Disconnect releases that pin
    // only.
    if (CComPtr<IPin> peer = PeerOf(pin)) {
      peer->Disconnect();
      pin->Disconnect();
    }
  }
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  CAutoLock lock(&graphLock_);
  auto member = FindMember(filter);
  if (!filter || member == filters_.end()) return VFW_E_NOT_FOUND;
  const CComPtr<IBaseFilter> removed = member->filter;  // keeps it alive until the end
  // The filter stops before its pins are taken apart, and it keeps its place in the graph until
  // its connections and clock are gone.
  if (state_ != State_Stopped) removed->Stop();
  DisconnectPins(removed);
  CComPtr<IReferenceClock> ownClock;
  if (clock_ && SUCCEEDED(removed->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&ownClock))) &&
      ownClock == clock_) {
    // The clock leaves with its filter; the next run chooses one again.
    UseClock(nullptr);
    // Cleared after UseClock, which sets it. Left set, it would make ChooseClockIfNone take the
    // null clock for the host's choice and pick no other.
    clockChosen_ = false;
  }
  removed->SetSyncSource(nullptr);
  removed->JoinFilterGraph(nullptr, nullptr);
  filters_.erase(member);
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  CAutoLock lock(&graphLock_);
  std::vector<CComPtr<IBaseFilter>> snapshot;
  // References are taken under the lock, so the enumerator can outlive later removals from the
  // graph.
  for (const Member& member : filters_) snapshot.push_back(member.filter);
  auto* created = new (std::nothrow) CEnumFilters(std::move(snapshot));
  if (!created) return E_OUTOFMEMORY;
  return created->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(enumerator));
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (!name) return VFW_E_NOT_FOUND;
  // The whole stored name must match, case included. A filter renamed on adding is found only
  // under its suffixed name.
  CAutoLock lock(&graphLock_);
  auto member =
      std::find_if(filters_.begin(), filters_.end(), [&](const Member& candidate) { return candidate.name == name; });
  if (member == filters_.end()) return VFW_E_NOT_FOUND;
  return member->filter.CopyTo(filter);
}

void CFilterGraph::UseClock(IReferenceClock* clock) {
  clock_ = clock;
  clockChosen_ = true;
  for (const Member& member : filters_) member.filter->SetSyncSource(clock);
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&graphLock_);
  // Renderers come in the order they were added, so the first one added that offers a clock
  // supplies it for the whole graph.
  for (IBaseFilter* renderer : StreamingRenderers()) {
    CComPtr<IReferenceClock> clock;
    if (SUCCEEDED(renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock)))) {
      UseClock(clock);
      return S_OK;
    }
  }
  auto* systemClock = new (std::nothrow) CSystemClock(nullptr);
  if (!systemClock) return E_OUTOFMEMORY;
  CComPtr<IReferenceClock> clock;
  systemClock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock));
  UseClock(clock);
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&graphLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  UseClock(clock);
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(&graphLock_);
  return clock_.CopyTo(clock);
}

void CFilterGraph::ChooseClockIfNone() {
  // The flag is tested, not the pointer: after SetSyncSource(nullptr) the clock is null but
  // chosen, and the graph goes on without one.
  if (!clockChosen_) SetDefaultSyncSource();
}

REFERENCE_TIME CFilterGraph::ClockTime() {
  REFERENCE_TIME now = 0;
  // Without a clock, or when it fails to tell the time, the system clock's time is used, so
  // callers get a usable time either way.
  if (clock_ && SUCCEEDED(clock_->GetTime(&now))) return now;
  return CSystemClock::Now();
}

}  // namespace dshow
