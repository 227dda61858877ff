// Whether a capture filter delivers DV video: an output pin offering the
// dvsd subtype. Runs on the thread that binds the device.
#include "common/debuglog.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/mtype.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

constexpr GUID kSubtypeDvsdLower = FourCCGuid(MAKEFOURCC('d', 'v', 's', 'd'));
constexpr GUID kSubtypeDvsdUpper = FourCCGuid(MAKEFOURCC('D', 'V', 'S', 'D'));

// True when one of the pin's types is DV; a failing type enumerator ends the
// pin's types only.
bool OffersDV(IEnumMediaTypes* types) {
  while (true) {
    AM_MEDIA_TYPE* type = nullptr;
    const HRESULT hr = types->Next(1, &type, nullptr);
    if (FAILED(hr)) {
      LogErrorA(0, "TypeEnum failed.");
      return false;
    }
    if (hr != S_OK || !type) return false;
    const bool dv = type->subtype == kSubtypeDvsdLower || type->subtype == kSubtypeDvsdUpper;
    DeleteMediaType(type);
    if (dv) return true;
  }
}

}  // namespace

bool IsDeviceOutputDV(IBaseFilter* filter) {
  HRESULT hr = S_OK;
  const std::vector<CComPtr<IPin>> pins = FilterPins(filter, &hr);
  if (FAILED(hr)) {
    LogErrorA(0, "EnumPins failed.");
    return false;
  }
  for (const CComPtr<IPin>& pin : pins) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction))) {
      LogErrorA(0, "QueryDirection failed.");
      return false;
    }
    if (direction != PINDIR_OUTPUT) continue;
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) {
      LogErrorA(0, "EnumMediaTypes failed.");
      return false;
    }
    if (OffersDV(types)) {
      orvaDbgLog(TRACE, 1, L"IsDeviceOutputDV TRUE");
      return true;
    }
  }
  return false;
}

}  // namespace engine
