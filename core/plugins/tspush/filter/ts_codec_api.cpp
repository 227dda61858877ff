// CRenderer: ICodecAPI. The property table (ts_properties.h) says which
// VARIANTs each property takes; the value lives in the settings row of the
// property's name, whose limits apply.
#include "core/plugins/tspush/filter/ts_properties.h"
#include "core/plugins/tspush/filter/ts_renderer.h"

HRESULT CRenderer::IsSupported(const GUID* api) { return PropertyIsSupported(kTsWriterProperties, api); }

HRESULT CRenderer::IsModifiable(const GUID* api) { return PropertyIsModifiable(kTsWriterProperties, api); }

HRESULT CRenderer::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kTsWriterProperties, *api);
  PropertyValue stored;
  if (!property || !kTsSettings.GetNumber(settings_, property->name, &stored.number)) return E_INVALIDARG;
  return WritePropertyOutput(*property, stored, value);
}

HRESULT CRenderer::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(kTsWriterProperties, *api);
  if (!property) return E_INVALIDARG;
  PropertyValue wanted;
  if (!ReadPropertyInput(*property, *value, &wanted)) return property->wrongType;
  return kTsSettings.SetNumber(&settings_, property->name, wanted.number);
}
