// CBaseAudioFilter: the audio transform-filter base of the decoder filters.
// It adds to CTransformFilter the pins of the base video filter (an input
// that takes format changes while connected, an output that asks the
// filter's CheckOutputType before a new type) and the output buffer sizing;
// derived filters supply the type checks, the proposals and Receive.
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; the upstream streaming thread receives under the
// transform's receive lock. Derived filters hold the codec lock (m_csCodec)
// while they process a sample, start and stop. Lock order: filter lock,
// receive lock, codec lock.
#pragma once

#include "core/plugins/decoders/videofilter/base_video_pins.h"

// The audio pins are the video base's: an audio type has no image size, so
// a format change commits the input allocator again with its old buffer size.
using CBaseAudioInputPin = CBaseVideoInputPin;
using CBaseAudioOutputPin = CBaseVideoOutputPin;

class CBaseAudioFilter : public CTransformFilter, public OutputTypeCheck {
 public:
  static constexpr long kOutputBuffers = 4;
  static constexpr long kOutputBufferBytes = 115200;

  CBaseAudioFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result);

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  // E_POINTER for a null type; S_OK when CheckInputType and CheckOutputType accept.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  // 4 buffers of 115200 bytes; E_FAIL when fewer or smaller ones are granted.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  CCritSec m_csCodec;
};
