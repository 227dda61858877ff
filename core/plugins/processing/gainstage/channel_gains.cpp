/*
 * Turns dB and percent settings into linear factors under one lock and hands the streaming thread
 * a copy. SetGain and SetVolume write the same linear array, so whichever was called last decides
 * a channel's factor, while the dB values change through SetGain only.
 */
#include "core/plugins/processing/gainstage/channel_gains.h"

#include <cmath>

#include "common/debuglog.h"

namespace {

bool IsChannelOrMaster(LONG channel) { return channel >= kMasterChannel && channel < kVolumeChannels; }

}  // namespace

ChannelGains::ChannelGains() { linear_.fill(1.0); }

HRESULT ChannelGains::SetGain(LONG channel, double gainDb) {
  orvaDbgLogA(TRACE, 3, "AudioVolume::SetGain: gain %f for channel %i", gainDb, channel);
  // Written as a negated range test so that a NaN gain, for which both comparisons are false, is
  // refused too.
  if (!(gainDb >= kMinGainDb && gainDb <= kMaxGainDb) || !IsChannelOrMaster(channel)) return E_FAIL;
  std::lock_guard guard(lock_);
  if (channel == kMasterChannel) {
    masterDb_ = gainDb;
    return S_OK;
  }
  channelDb_[channel] = gainDb;
  // -20 dB becomes 0.1 and +6 dB about 1.995.
  linear_[channel] = std::pow(10.0, gainDb / 20.0);
  return S_OK;
}

HRESULT ChannelGains::GetGain(LONG channel, double* gainDb) {
  if (!gainDb || !IsChannelOrMaster(channel)) return E_FAIL;
  std::lock_guard guard(lock_);
  *gainDb = channel == kMasterChannel ? masterDb_ : channelDb_[channel];
  orvaDbgLogA(TRACE, 3, "AudioVolume::GetGain: gain %f for channel %i", *gainDb, channel);
  return S_OK;
}

void ChannelGains::SetMute(bool mute) {
  std::lock_guard guard(lock_);
  muted_ = mute;
}

bool ChannelGains::IsMuted() {
  std::lock_guard guard(lock_);
  return muted_;
}

HRESULT ChannelGains::SetVolume(LONG percent) {
  // As unsigned, -1 becomes 4294967295, so one comparison catches both ends.
  if (static_cast<ULONG>(percent) > 100) return E_FAIL;
  std::lock_guard guard(lock_);
  linear_.fill(percent / 100.0);
  return S_OK;
}

HRESULT ChannelGains::GetVolume(LONG* percent) {
  if (!percent) return E_FAIL;
  std::lock_guard guard(lock_);
  // Rounded: 29 / 100 is 0.28999..., which truncation would read back as 28.
  *percent = muted_ ? 0 : static_cast<LONG>(std::lround(linear_[0] * 100.0));
  return S_OK;
}

LinearGains ChannelGains::Applied() {
  std::lock_guard guard(lock_);
  if (!muted_) return linear_;
  return LinearGains{};
}
