// A stand-in for the graph manager: filters join it to raise events
// (recorded here) and to have pins reconnected (done at once, in the
// calling thread). Everything else answers E_NOTIMPL.
#pragma once

#include <mutex>
#include <vector>

#include "com/cunknown.h"
#include "strmbase/basefilter.h"
#include "strmbase/graph_interfaces.h"

namespace strmbasetest {

struct GraphEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class FakeGraph : public CUnknown, public IFilterGraph2, public IMediaEventSink {
 public:
  FakeGraph();
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Lets every filter join this graph.
  void Join(const std::vector<CBaseFilter*>& filters);
  std::vector<GraphEvent> Events();
  int CountOf(LONG code);

  HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
  // Disconnects the pin and its peer and connects them again with `type`.
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT Reconnect(IPin* pin) override;

  HRESULT AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
  HRESULT Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT Render(IPin*) override { return E_NOTIMPL; }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT Abort() override { return E_NOTIMPL; }
  HRESULT ShouldOperationContinue() override { return E_NOTIMPL; }
  HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

 private:
  std::mutex mutex_;
  std::vector<GraphEvent> events_;
};

}  // namespace strmbasetest
