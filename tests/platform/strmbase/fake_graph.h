// A stand-in for the graph manager: filters join it to raise events
// (recorded here) and to have pins reconnected. A reconnection is done when
// the test calls Reconnections(), after the connection that asked for it:
// done inside it, the filter locks of the two filters would be taken in both
// orders. Everything else answers E_NOTIMPL.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/comptr.h"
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
  // Waits (bounded) until an event with the code came; true when it did.
  bool WaitFor(LONG code);

  HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
  // Disconnects every pin asked for and its peer and connects them again.
  HRESULT Reconnections();

  // Asks for the pin to be connected again with `type`.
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
  std::condition_variable raised_;
  std::vector<GraphEvent> events_;
  struct Reconnection {
    CComPtr<IPin> pin;
    CMediaType type;
  };
  std::vector<Reconnection> reconnections_;
};

}  // namespace strmbasetest
