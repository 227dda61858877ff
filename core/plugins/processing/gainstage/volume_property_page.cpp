/*
 * Builds the property page's dialog in memory and moves values between its controls and the
 * filter's three interfaces. OnConnect fetches the interfaces, OnActivate fills the controls and
 * registers the level callback, OnApplyChanges only keeps the settings in m_taken, and
 * OnDeactivate writes them to the filter. Levels go the other way: LevelCallback leaves them in
 * levels_ and posts a message, which OnReceiveMessage answers with ShowLevels.
 */
#include "core/plugins/processing/gainstage/volume_property_page.h"

#include <cmath>
#include <string>

#include "core/plugins/processing/gainstage/volume_meter.h"
#include "winbase/gdi.h"

namespace {

// The callback thread's news for the page's window.
constexpr UINT kLevelsMessage = WM_APP + 2;
// A slider position is the gain itself in whole dB, so positions, text fields and Taken::gains
// need no scaling between them.
constexpr int kGainMin = -50;
constexpr int kGainMax = 50;
constexpr COLORREF kMeterGreen = RGB(0, 128, 0);

// Relies on the slider ids being consecutive: channel 5 gives 1009. Meters and gain fields have
// scattered ids and go through tables instead.
constexpr int SliderOf(int channel) { return kVolumeFirstSlider + channel; }

ui::DialogTemplate VolumeTemplate() {
  ui::DialogTemplate t{L"", 300, 152, WS_CHILD, 0, L"MS Shell Dlg", 8};
  t.items = {{-1, WC_BUTTONW, L"VU Meter", 7, 7, 130, 125, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
             {-1, WC_STATICW, L"0 dB", 12, 18, 25, 8},
             {-1, WC_STATICW, L"-90 dB", 12, 110, 25, 8},
             {-1, WC_BUTTONW, L"Gain in dB", 143, 7, 150, 125, WS_CHILD | WS_VISIBLE | BS_GROUPBOX}};
  // One column per channel. For channel 5 the meter starts at x = 40 + 75 = 115 and the slider at
  // 149 + 120 = 269, both still inside their group boxes, which end at 137 and 293.
  for (int c = 0; c < kVolumeChannels; ++c) {
    t.items.push_back(
        {kVolumeMeters[c], PROGRESS_CLASSW, L"", 40 + c * 15, 18, 10, 100, WS_CHILD | WS_VISIBLE | PBS_VERTICAL});
    t.items.push_back({SliderOf(c), TRACKBAR_CLASSW, L"", 149 + c * 24, 18, 18, 90,
                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_VERT | TBS_REVERSED});
    t.items.push_back({kVolumeGainFields[c], WC_EDITW, L"", 148 + c * 24, 112, 20, 12,
                       WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY});
  }
  constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  t.items.push_back({kVolumeMasterGain, WC_BUTTONW, L"Master Gain", 7, 137, 70, 10, kCheckBox});
  t.items.push_back({kVolumeMute, WC_BUTTONW, L"Mute", 90, 137, 50, 10, kCheckBox});
  t.items.push_back({kVolumeMixToMono, WC_BUTTONW, L"Mix to Mono", 150, 137, 70, 10, kCheckBox});
  return t;
}

}  // namespace

AudioVolumePropPage::AudioVolumePropPage(IUnknown* outer)
    : CBasePropertyPage(L"orvantis Audio Volume Property Page", outer, VolumeTemplate(),
                        L"Audio Volume Property Page") {}

CUnknown* AudioVolumePropPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new AudioVolumePropPage(outer);
}

// All or nothing: after a failed query the interfaces already fetched are released again, so
// OnActivate can test m_info alone.
HRESULT AudioVolumePropPage::OnConnect(IUnknown* object) {
  HRESULT hr = QueryPageInterface(object, &m_info);
  if (SUCCEEDED(hr)) hr = QueryPageInterface(object, &m_gain);
  if (SUCCEEDED(hr)) hr = QueryPageInterface(object, &m_mix);
  if (FAILED(hr)) OnDisconnect();
  return hr;
}

HRESULT AudioVolumePropPage::OnDisconnect() {
  m_info.Release();
  m_gain.Release();
  m_mix.Release();
  return S_OK;
}

// Setting the position by message sends no scroll notification back, so this does not lead into
// SliderMoved again.
void AudioVolumePropPage::ShowGain(int channel, int gain) {
  SendDlgItemMessageW(m_Dlg, SliderOf(channel), TBM_SETPOS, TRUE, gain);
  SetDlgItemTextW(m_Dlg, kVolumeGainFields[channel], std::to_wstring(gain).c_str());
}

HRESULT AudioVolumePropPage::OnActivate() {
  if (!m_info) return E_UNEXPECTED;
  for (int c = 0; c < kVolumeChannels; ++c) {
    SendDlgItemMessageW(m_Dlg, kVolumeMeters[c], PBM_SETRANGE32, 0, 100);
    SendDlgItemMessageW(m_Dlg, kVolumeMeters[c], PBM_SETPOS, 0, 0);
    SendDlgItemMessageW(m_Dlg, kVolumeMeters[c], PBM_SETBARCOLOR, 0, kMeterGreen);
    // The redraw flag is FALSE here and TRUE for the maximum, so the slider is redrawn once, with
    // both ends set.
    SendDlgItemMessageW(m_Dlg, SliderOf(c), TBM_SETRANGEMIN, FALSE, kGainMin);
    SendDlgItemMessageW(m_Dlg, SliderOf(c), TBM_SETRANGEMAX, TRUE, kGainMax);
    double gain = 0.0;
    m_gain->GetGain(c, &gain);
    // Rounded to the nearest whole dB, halves away from zero: -3.5 shows as -4.
    ShowGain(c, static_cast<int>(std::lround(gain)));
  }
  // Settings kept from an earlier activation must not be written when this one ends without Apply.
  m_taken.reset();
  // Remembered so that OnDeactivate removes the callback only if it was really set.
  m_callbackSet = SUCCEEDED(m_info->SetCallback(this, &LevelCallback));
  BOOL mute = FALSE;
  m_gain->GetMute(&mute);
  bool mono = false;
  m_mix->GetMixToMono(&mono);
  CheckDlgButton(m_Dlg, kVolumeMute, mute ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_Dlg, kVolumeMixToMono, mono ? BST_CHECKED : BST_UNCHECKED);
  return S_OK;
}

// Touches no control: posting returns at once, while sending to a control would make the callback
// thread wait for the window's thread.
void AudioVolumePropPage::LevelCallback(void* context, AudioLevels levels) {
  auto* page = static_cast<AudioVolumePropPage*>(context);
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(page->levelsLock_);
    // An empty slot means no message is under way. If three callbacks come before the window's
    // thread gets to run, the first posts, the other two only overwrite, and the third one's
    // levels are shown.
    first = !page->levels_;
    page->levels_ = levels;
  }
  // One message carries whatever arrived until the window takes it.
  if (first) PostMessageW(page->m_hwnd, kLevelsMessage, 0, 0);
}

void AudioVolumePropPage::ShowLevels() {
  std::optional<AudioLevels> levels;
  {
    std::lock_guard<std::mutex> guard(levelsLock_);
    // Emptying the slot makes the next callback post again. The lock is dropped before the
    // controls are updated, so the callback thread does not wait for drawing.
    levels = std::exchange(levels_, std::nullopt);
  }
  // Empty when OnDeactivate cleared the levels while a message was still queued.
  if (!levels) return;
  for (int c = 0; c < kVolumeChannels; ++c) {
    const int percent = MeterPercent(levels->avg[c]);
    SendDlgItemMessageW(m_Dlg, kVolumeMeters[c], PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    SendDlgItemMessageW(m_Dlg, kVolumeMeters[c], PBM_SETBARCOLOR, 0, MeterColour(percent));
  }
}

// With Master Gain ticked, every channel takes the moved slider's position, not its change:
// dragging one to -5 puts all of them at -5. Otherwise only that slider's own field follows.
void AudioVolumePropPage::SliderMoved(HWND slider) {
  const int gain = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
  const bool master = IsDlgButtonChecked(m_Dlg, kVolumeMasterGain) == BST_CHECKED;
  for (int c = 0; c < kVolumeChannels; ++c) {
    if (master || GetDlgItem(m_Dlg, SliderOf(c)) == slider) ShowGain(c, gain);
  }
  SetDirty();
}

HRESULT AudioVolumePropPage::OnApplyChanges() {
  Taken taken;
  for (int c = 0; c < kVolumeChannels; ++c) {
    taken.gains[c] = static_cast<int>(SendDlgItemMessageW(m_Dlg, SliderOf(c), TBM_GETPOS, 0, 0));
  }
  taken.mute = IsDlgButtonChecked(m_Dlg, kVolumeMute) == BST_CHECKED;
  taken.mono = IsDlgButtonChecked(m_Dlg, kVolumeMixToMono) == BST_CHECKED;
  m_taken = taken;
  return S_OK;
}

HRESULT AudioVolumePropPage::OnDeactivate() {
  if (m_callbackSet) m_info->RemoveCallback(this, &LevelCallback);
  m_callbackSet = false;
  {
    std::lock_guard<std::mutex> guard(levelsLock_);
    // A leftover here would make the first callback of the next activation find the slot full and
    // post no message.
    levels_.reset();
  }
  if (!m_taken || !m_gain) return S_OK;
  for (int c = 0; c < kVolumeChannels; ++c) m_gain->SetGain(c, m_taken->gains[c]);
  m_gain->SetMute(m_taken->mute);
  // Refused once the output is connected: the output type depends on it.
  m_mix->SetMixToMono(m_taken->mono);
  m_taken.reset();
  return S_OK;
}

INT_PTR AudioVolumePropPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kLevelsMessage: ShowLevels(); return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // lParam is the trackbar's window; it is null for a scroll bar belonging to the dialog
      // itself.
      if (lParam && (LOWORD(wParam) == TB_THUMBTRACK || LOWORD(wParam) == TB_THUMBPOSITION)) {
        SliderMoved(reinterpret_cast<HWND>(lParam));
      }
      return TRUE;
    case WM_COMMAND:
      // The read-only gain fields also send WM_COMMAND when ShowGain changes their text; this test
      // keeps that from marking the page dirty.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      // The box has already toggled itself when the click arrives. Ticking it brings all channels
      // to 0 dB as a common start; unticking leaves the sliders where they are.
      if (LOWORD(wParam) == kVolumeMasterGain && IsDlgButtonChecked(m_Dlg, kVolumeMasterGain) == BST_CHECKED) {
        for (int c = 0; c < kVolumeChannels; ++c) ShowGain(c, 0);
      }
      SetDirty();
      return TRUE;
    default: return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  }
}
