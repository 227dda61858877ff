/*
 * Shows the segment size in a one-field dialog and writes it back through the filter's codec
 * properties. Activation reads the current value into the edit box, and applying parses the box
 * and sends the number to the same property.
 */
#include "core/plugins/tspush/filter/ts_property_page.h"

#include "core/plugins/tspush/filter/ts_properties.h"
#include "strmbase/page_support.h"

namespace {

ui::DialogTemplate SettingsTemplate() {
  return {L"",
          186,
          31,
          WS_CHILD,
          0,
          L"MS Shell Dlg",
          8,
          {{-1, WC_STATICW, L"Segment size: \n(integer number of seconds):", 11, 9, 93, 18},
           {kSegmentSizeEdit, WC_EDITW, L"", 108, 10, 59, 14,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | ES_NUMBER}}};
}

// Looked up by name in the filter's own property table, so the name must match its row there
// exactly.
GUID SegmentSizeId() { return PropertyIdOf(kTsWriterProperties, L"PROPID_orvaHLSWriterSegmentSize"); }

}  // namespace

CTSWriterProperties::CTSWriterProperties(IUnknown* outer)
    : CInterfacePage(L"orvantis MPEG TS Writer Property Page", outer, SettingsTemplate(), L"Settings") {}

CUnknown* CTSWriterProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CTSWriterProperties(outer);
}

HRESULT CTSWriterProperties::OnActivate() {
  SetDialogItemNumber(m_Dlg, kSegmentSizeEdit, ReadCodecNumber(m_object, SegmentSizeId()));
  return S_OK;
}

HRESULT CTSWriterProperties::OnApplyChanges() {
  const LONG seconds = ParseSignedText(DialogItemText(m_Dlg, kSegmentSizeEdit));
  // VT_INT is accepted because this property's row is kLongOrInt; a row marked kLong would refuse
  // it.
  WriteCodecNumber(m_object, SegmentSizeId(), VT_INT, seconds);
  return S_OK;
}
