/*
 * Finds a pin's filter and a filter's class id, answering null or GUID_NULL on failure.
 */
#include "core/plugins/splitters/framework/splitter_utility.h"

#include "winbase/hresult.h"

IBaseFilter* GetPinOwner(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // Drops QueryPinInfo's reference: the caller gets a borrowed pointer.
  if (info.pFilter) info.pFilter->Release();
  return info.pFilter;
}

CLSID GetFilterClassId(IBaseFilter* filter) {
  CLSID classId = GUID_NULL;
  if (!filter || FAILED(filter->GetClassID(&classId))) return GUID_NULL;
  return classId;
}
