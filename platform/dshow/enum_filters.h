// IEnumFilters over the filters a graph held when the enumerator was made.
#pragma once

#include <vector>

#include "com/comptr.h"
#include "com/cunknown.h"
#include "strmbase/graph_interfaces.h"

namespace dshow {

class CEnumFilters final : public CUnknown, public IEnumFilters {
 public:
  explicit CEnumFilters(std::vector<CComPtr<IBaseFilter>> filters, std::size_t position = 0);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // S_FALSE when fewer than `count` were left; `fetched` may be null only when count is 1.
  HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumFilters** enumerator) override;

 private:
  const std::vector<CComPtr<IBaseFilter>> filters_;
  std::size_t position_;
};

}  // namespace dshow
