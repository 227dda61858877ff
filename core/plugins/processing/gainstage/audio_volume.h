// AudioVolume: a transform filter that passes 8- or 16-bit PCM through with
// a linear gain per channel, optionally mixed down to mono, and measures the
// average and peak level of every channel in each buffer; its callback
// thread hands the levels to the registered level callbacks.
//
// Threads: the upstream streaming thread runs Transform under the receive
// lock; the graph's control thread connects and changes state under the
// filter lock; host and page threads call the interfaces. The gains guard
// themselves (ChannelGains), the callback table and the levels too
// (LevelCallbacks); the mono flag only changes while the output is
// unconnected, and is atomic for the streaming thread.
#pragma once

#include <atomic>

#include "core/plugins/processing/gainstage/channel_gains.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "core/plugins/processing/gainstage/level_callbacks.h"
#include "strmbase/transform.h"

class AudioVolume : public CTransformFilter,
                    public ISpecifyPropertyPages,
                    public IAudioVolumeInfo,
                    public IAudioVolumeGain,
                    public IAudioVolumeVolume,
                    public IAudioVolumeMix {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit AudioVolume(IUnknown* outer);
  ~AudioVolume() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // 0 the input "Input", 1 the output "Output", made on first use.
  CBasePin* GetPin(int n) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IAudioVolumeInfo
  HRESULT SetCallback(void* context, AudioLevelCallback callback) override;
  HRESULT RemoveCallback(void* context, AudioLevelCallback callback) override;
  HRESULT ClearCallback() override;

  // IAudioVolumeGain
  HRESULT SetGain(LONG channel, double gain) override;
  HRESULT GetGain(LONG channel, double* gain) override;
  HRESULT SetMute(BOOL mute) override;
  HRESULT GetMute(BOOL* mute) override;

  // IAudioVolumeVolume
  HRESULT SetVolume(LONG percent) override;
  HRESULT GetVolume(LONG* percent) override;

  // IAudioVolumeMix
  HRESULT SetMixToMono(bool mono) override;
  HRESULT GetMixToMono(bool* mono) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* in) override;
  // The output must be the type the filter delivers for the input.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // Three buffers of one second of input audio.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  // A type change carried by the input sample becomes the pins' types and
  // goes on with the output sample.
  void TakeSampleType(IMediaSample* in, IMediaSample* out);

  CMediaType inputType_;
  CMediaType outputType_;
  ChannelGains gains_;
  LevelCallbacks levelCallbacks_;
  std::atomic<bool> mixToMono_{false};
};
