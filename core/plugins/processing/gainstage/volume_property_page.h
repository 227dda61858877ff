// AudioVolumePropPage: the volume filter's property page: six level meters
// fed by the filter's level callback, six gain sliders (-50 to +50 dB),
// "Master Gain", "Mute" and "Mix to Mono". Apply takes the sliders and boxes;
// deactivation writes what Apply took to the filter (nothing after Cancel).
//
// Threads: the property frame's UI thread runs the page; the filter's
// callback thread calls LevelCallback, which copies the levels under
// levelsLock_ (a leaf) and posts them to the page's window, where the UI
// thread moves the meters. OnDeactivate removes the callback first, so it is
// never called on a page being torn down.
#pragma once

#include <array>
#include <mutex>
#include <optional>

#include "com/comptr.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "strmbase/page_support.h"

enum VolumePageControl {
  kVolumeFirstSlider = 1004,  // 1004 to 1009, channel by channel
  kVolumeMasterGain = 1012,
  kVolumeMute = 1016,
  kVolumeMixToMono = 1024,
};
// Per channel: the level meters and the gain fields.
inline constexpr int kVolumeMeters[kVolumeChannels] = {1011, 1019, 1020, 1021, 1022, 1023};
inline constexpr int kVolumeGainFields[kVolumeChannels] = {1010, 1013, 1014, 1015, 1017, 1018};

class AudioVolumePropPage final : public CBasePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // What Apply took, written to the filter when the page goes.
  struct Taken {
    std::array<int, kVolumeChannels> gains{};
    bool mute = false;
    bool mono = false;
  };

  explicit AudioVolumePropPage(IUnknown* outer);
  static void LevelCallback(void* context, AudioLevels levels);
  void ShowLevels();
  void ShowGain(int channel, int gain);
  void SliderMoved(HWND slider);

  CComPtr<IAudioVolumeInfo> m_info;
  CComPtr<IAudioVolumeGain> m_gain;
  CComPtr<IAudioVolumeMix> m_mix;
  bool m_callbackSet = false;
  std::optional<Taken> m_taken;
  std::mutex levelsLock_;
  std::optional<AudioLevels> levels_;  // the latest levels not yet shown
};
