/*
 * Shows the encoder's settings in three drop-down lists and a check box and writes them back on
 * apply. OnActivate fills the lists and then selects the entries that match the encoder's current
 * values; OnApplyChanges turns the selected entries back into property values. The link between
 * the two is the entry number, which serves as an index into the arrays below or as the value
 * itself.
 */
#include "core/plugins/encoders/mpapack/mpa_property_page.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/plugins/encoders/mpapack/mpa_settings.h"

namespace {

// The order matters: a list entry's number is its index here, and kDefaultBitrateEntry counts on
// 128000 being at index 2.
constexpr LONG kBitrates[] = {32000, 64000, 128000, 192000, 224000, 320000};
// A bitrate the list does not offer becomes this entry's.
constexpr int kDefaultBitrateEntry = 2;
// The entry number plus 1 is the layer, so "2" is entry 1.
constexpr const wchar_t* kLayers[] = {L"1", L"2", L"3"};
// The entry number is the property's value itself: 0 for CBR, 1 for ABR.
constexpr const wchar_t* kRateControls[] = {L"CBR", L"ABR"};

// CBS_SORT must stay out of this style. Sorted as text, "128000" would come before "32000" and the
// entry numbers would no longer match the arrays.
constexpr DWORD kDropDown = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

ui::DialogTemplate EncoderTemplate() {
  return {L"",
          180,
          84,
          WS_CHILD,
          0,
          L"MS Shell Dlg",
          8,
          {{-1, WC_STATICW, L"Bitrate:", 7, 9, 60, 8},
           {kMpaBitrateList, WC_COMBOBOXW, L"", 70, 7, 100, 100, kDropDown},
           {-1, WC_STATICW, L"Rate Control:", 7, 27, 60, 8},
           {kMpaRateControlList, WC_COMBOBOXW, L"", 70, 25, 100, 60, kDropDown},
           {-1, WC_STATICW, L"MPEG Layer:", 7, 45, 60, 8},
           {kMpaLayerList, WC_COMBOBOXW, L"", 70, 43, 100, 60, kDropDown},
           {kMpaForceMpeg1, WC_BUTTONW, L"Force MPEG-1", 7, 63, 100, 10,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX}}};
}

void AddEntry(HWND dialog, int list, const std::wstring& text) {
  SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

LONG Selected(HWND dialog, int list) {
  const auto entry = static_cast<LONG>(SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; the first entry is then
  // used, so the result can serve as an index.
  return entry < 0 ? 0 : entry;
}

}  // namespace

CMPAEProperties::CMPAEProperties(IUnknown* outer)
    : CInterfacePage(L"orvantis MPEG Audio Encoder Property Page", outer, EncoderTemplate(),
                     L"orvantis MPEG Audio Encoder") {}

CUnknown* CMPAEProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CMPAEProperties(outer);
}

HRESULT CMPAEProperties::OnActivate() {
  for (LONG bitrate : kBitrates) AddEntry(m_Dlg, kMpaBitrateList, std::to_wstring(bitrate));
  for (const wchar_t* layer : kLayers) AddEntry(m_Dlg, kMpaLayerList, layer);
  for (const wchar_t* mode : kRateControls) AddEntry(m_Dlg, kMpaRateControlList, mode);

  const LONGLONG bitrate = ReadCodecNumber(m_object, MPAEBitrate);
  const auto listed = std::find(std::begin(kBitrates), std::end(kBitrates), bitrate);
  WPARAM bitrateEntry = kDefaultBitrateEntry;
  if (listed == std::end(kBitrates)) {
    // Opening the page can thus change the encoder without an apply: a bitrate of 160000, which is
    // not listed, is replaced with 128000 so that the list and the encoder agree.
    WriteCodecNumber(m_object, MPAEBitrate, VT_INT, kBitrates[kDefaultBitrateEntry]);
  } else {
    bitrateEntry = static_cast<WPARAM>(listed - std::begin(kBitrates));
  }
  SendDlgItemMessageW(m_Dlg, kMpaBitrateList, CB_SETCURSEL, bitrateEntry, 0);
  // Layers count from 1 and list entries from 0, so layer 2 selects entry 1.
  SendDlgItemMessageW(m_Dlg, kMpaLayerList, CB_SETCURSEL, static_cast<WPARAM>(ReadCodecNumber(m_object, MPAELayer) - 1),
                      0);
  SendDlgItemMessageW(m_Dlg, kMpaRateControlList, CB_SETCURSEL,
                      static_cast<WPARAM>(ReadCodecNumber(m_object, MPAERateControl)), 0);
  CheckDlgButton(m_Dlg, kMpaForceMpeg1, ReadCodecNumber(m_object, MPAEForceMPEG1) ? BST_CHECKED : BST_UNCHECKED);
  return S_OK;
}

HRESULT CMPAEProperties::OnApplyChanges() {
  // The upper limit keeps the index inside kBitrates, whose last entry is 5; Selected already
  // rules out negative ones.
  const LONG bitrateEntry = std::min<LONG>(Selected(m_Dlg, kMpaBitrateList), std::size(kBitrates) - 1);
  WriteCodecNumber(m_object, MPAEBitrate, VT_INT, kBitrates[bitrateEntry]);
  WriteCodecNumber(m_object, MPAELayer, VT_INT, Selected(m_Dlg, kMpaLayerList) + 1);
  WriteCodecNumber(m_object, MPAERateControl, VT_INT, Selected(m_Dlg, kMpaRateControlList));
  WriteCodecNumber(m_object, MPAEForceMPEG1, VT_INT, IsDlgButtonChecked(m_Dlg, kMpaForceMpeg1) == BST_CHECKED);
  return S_OK;
}
