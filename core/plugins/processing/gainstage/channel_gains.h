// The volume filter's gains: a master gain and six channel gains in dB, the
// six linear gains the processing applies, and the mute state.
//
// Threads: the host's and the page's threads set and read the gains; the
// streaming thread takes a copy of the linear gains for each buffer. One
// lock (the gain lock) guards everything; it is never held while calling out.
#pragma once

#include <mutex>

#include "core/plugins/processing/gainstage/pcm_gain.h"
#include "winbase/types.h"

inline constexpr LONG kMasterChannel = -1;
inline constexpr double kMinGainDb = -50.0;
inline constexpr double kMaxGainDb = 50.0;

class ChannelGains {
 public:
  ChannelGains();

  // Channel -1 keeps the master gain (reported, never applied); 0 to 5 set
  // the channel's dB value and its linear gain 10^(dB / 20). E_FAIL for a
  // gain outside -50..+50 dB or another channel.
  HRESULT SetGain(LONG channel, double gainDb);
  // E_FAIL for a null pointer or a channel outside -1..5.
  HRESULT GetGain(LONG channel, double* gainDb);
  // Muting silences every channel and keeps their gains; gains set while
  // muted are kept for the unmute, so a muted filter stays silent.
  void SetMute(bool mute);
  bool IsMuted();
  // Every linear gain becomes percent / 100 (the dB values stay); E_FAIL
  // above 100 (negative values included).
  HRESULT SetVolume(LONG percent);
  // Channel 0's linear gain in percent, rounded; E_FAIL for null.
  HRESULT GetVolume(LONG* percent);
  // The gains the processing applies now (all 0 while muted).
  LinearGains Applied();

 private:
  std::mutex lock_;
  double masterDb_ = 0.0;
  std::array<double, kVolumeChannels> channelDb_{};
  LinearGains linear_;  // the gains while not muted
  bool muted_ = false;
};
