// The audio volume filter's class ids, its level record and the COM
// interfaces through which a host receives levels (IAudioVolumeInfo), sets
// per-channel gains and mute (IAudioVolumeGain), the volume
// (IAudioVolumeVolume) and the mono mix-down (IAudioVolumeMix).
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_AudioVolume = com::GuidLiteral("{054FFA85-84DA-48FE-B18E-E3C22A8C9E8F}");
inline constexpr CLSID CLSID_AudioVolumePropPage = com::GuidLiteral("{C003FC23-93F0-4657-80BF-220F202BCF03}");

// Channels with a gain and levels of their own: front left, front right,
// center, LFE, back left, back right. Further channels take channel 0's gain.
inline constexpr int kVolumeChannels = 6;

// The levels of one buffer, measured after the gain and before clamping:
// magnitudes on the 16-bit sample scale (32768 is full scale at unity gain).
struct AudioLevels {
  LONG avg[kVolumeChannels];
  LONG max[kVolumeChannels];
};
static_assert(sizeof(AudioLevels) == 48);

// A level callback gets the context it was registered with and the levels.
// It runs on the filter's callback thread and must not register or remove
// callbacks itself.
using AudioLevelCallback = void (*)(void* context, AudioLevels levels);

ORVA_INTERFACE(IAudioVolumeInfo, "6E1F890D-593C-40D5-9BAA-FB01DE3CCDEF") : public IUnknown {
  // A function registered twice keeps its first context; E_INVALIDARG for null.
  virtual HRESULT SetCallback(void* context, AudioLevelCallback callback) = 0;
  // Removes the function whatever its context; once this returns it is not called again.
  virtual HRESULT RemoveCallback(void* context, AudioLevelCallback callback) = 0;
  virtual HRESULT ClearCallback() = 0;
};

ORVA_INTERFACE(IAudioVolumeGain, "F11D4FF7-6383-440F-9802-8529D0BC8A92") : public IUnknown {
  // Channel -1 is the master gain (kept, not applied), 0 to 5 the channels;
  // -50 to +50 dB. E_FAIL outside these.
  virtual HRESULT SetGain(LONG channel, double gain) = 0;
  virtual HRESULT GetGain(LONG channel, double* gain) = 0;
  virtual HRESULT SetMute(BOOL mute) = 0;
  virtual HRESULT GetMute(BOOL * mute) = 0;
};

ORVA_INTERFACE(IAudioVolumeVolume, "9F47A2DB-CCCD-43AD-B9A3-E2F0BF827AEF") : public IUnknown {
  // 0 to 100 percent for every channel; E_FAIL otherwise.
  virtual HRESULT SetVolume(LONG percent) = 0;
  virtual HRESULT GetVolume(LONG * percent) = 0;
};

ORVA_INTERFACE(IAudioVolumeMix, "A8734E02-BB9A-4604-AEC4-6CCC3F3C191C") : public IUnknown {
  // Only while the output is unconnected (E_FAIL otherwise): the output type depends on it.
  virtual HRESULT SetMixToMono(bool mono) = 0;
  virtual HRESULT GetMixToMono(bool* mono) = 0;
};
