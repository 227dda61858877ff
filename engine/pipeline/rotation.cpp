// The outside rotation filter behind the video sources and the converter
// behind it. Runs on the building thread under m_graphLock (ConfigureRotation
// also on the host's thread for "RotateDegrees").
#include "com/guidliteral.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/output_filters.h"
#include "engine/pipeline/rotation_angle.h"

namespace engine {
namespace {

constexpr CLSID kClsidRotationFilter = com::GuidLiteral("{BC853206-17E9-456E-88BE-3B848E4AE69D}");

// The rotation filter's angle interface: its second method takes the angle
// record (angle, 0, 0).
struct RotationAngleRecord {
  int angle;
  int reserved[2];
};
ORVA_INTERFACE(IRotationAngle, "5741B98B-1E11-4A42-AFC2-47C8CB2E685D") : public IUnknown {
  virtual HRESULT GetAngle(RotationAngleRecord * record) = 0;
  virtual HRESULT SetAngle(const RotationAngleRecord* record) = 0;
};

}  // namespace

int RotationAngle(int degrees) {
  if (degrees >= 1 && degrees <= 90) return 90;
  if (degrees >= 91 && degrees <= 180) return 180;
  if (degrees >= 181 && degrees <= 270) return 270;
  return 0;
}

// The chain's tail moves only past the filters that were connected.
HRESULT CGraphBuilder::SetupRotation(std::wstring& tailName, CComPtr<IBaseFilter>& tail) {
  CComPtr<IBaseFilter> rotation;
  HRESULT hr = CreateCOMInstance(nullptr, kClsidRotationFilter, &rotation);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pRotationFilter = rotation;
  }
  if (FAILED(hr = AddFilter(rotation, L"Rotation Filter"))) return hr;
  if (FAILED(hr = ConnectFilters(tail, rotation, false, L"connect %s->orva Rotation Filter", tailName.c_str()))) {
    return hr;
  }
  ConfigureRotation(Setting(&EngineSettings::m_rotateDegrees));
  tail = rotation;
  tailName = L"Rotation Filter";
  CComPtr<IBaseFilter> converter;
  if (FAILED(hr = CreateCOMInstance(nullptr, kPixelConverter.clsid, &converter))) return hr;
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pColorConvForRotateFilter = converter;
  }
  if (FAILED(hr = AddFilter(converter, L"Color Space Converter"))) return hr;
  hr = ConnectFilters(rotation, converter, false, L"connect orva Rotation Filter->Color Space Converter");
  if (FAILED(hr)) return hr;
  tail = converter;
  tailName = L"Color Space Converter";
  return hr;
}

int CGraphBuilder::ConfigureRotation(int degrees) {
  CComPtr<IBaseFilter> rotation;
  {
    std::lock_guard guard(m_graphPointersLock);
    rotation = m_graph.m_pRotationFilter;
  }
  if (CComQIPtr<IRotationAngle> angle(rotation.p); angle) {
    const RotationAngleRecord record{RotationAngle(degrees), {0, 0}};
    angle->SetAngle(&record);
  }
  return 0;
}

}  // namespace engine
