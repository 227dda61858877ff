// The settings of a video encoder filter as its encoder base uses them: two
// instances per filter, the active ones (what the encoder uses) and the
// pending ones (what a property page edits). They map onto the encoder
// core's parameter record and back, convert the options record, describe
// themselves row by row and persist where the encoder keeps settings.
// No lock: the filter's callers never use them from two threads at once.
#pragma once

#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "mediakit/video_encoder.h"

class CVideoEncoderSettings {
 public:
  virtual ~CVideoEncoderSettings() = default;

  // A row of the page's table: E_POINTER, E_FAIL (negative index), S_FALSE past the last row.
  virtual HRESULT GetPropertyInfo(int index, CodecPropertyInfo** row) = 0;
  virtual HRESULT SetPropertyValue(int index, const CodecPropertyInfo* row) = 0;
  // The core's record back into the settings, after the core took it.
  virtual HRESULT ReadEncoderParams(const UMC::VideoEncoderParams* params) = 0;
  virtual HRESULT ApplyToEncoderParams(UMC::VideoEncoderParams* params) = 0;
  // The options record, whose layout (and so its size) the version and the
  // encoder fix; E_POINTER for null, E_INVALIDARG for another version.
  virtual HRESULT GetOptions(void* record, int version) = 0;
  virtual HRESULT GetDefaultOptions(void* record, int version) = 0;
  virtual HRESULT SetOptions(const void* record, int version) = 0;
  virtual HRESULT CopyFrom(const CVideoEncoderSettings* other) = 0;
  virtual int LoadFromRegistry() = 0;
  virtual HRESULT SaveToRegistry() = 0;
  virtual HRESULT GetDeinterlacingMode(int* mode) = 0;
  virtual HRESULT SetDeinterlacingMode(int mode) = 0;
  virtual HRESULT GetDeinterlacingMethod(int* method) = 0;
  virtual HRESULT SetDeinterlacingMethod(int method) = 0;
  virtual HRESULT GetInterlaceType(int* type) = 0;
  virtual HRESULT SetInterlaceType(int type) = 0;
  virtual HRESULT GetThreadingMode(int* threads) = 0;
  virtual HRESULT SetThreadingMode(int threads) = 0;
  // The rate of a running encoder (kbit/s): E_INVALIDARG below the smallest the encoder takes.
  virtual HRESULT SetBitrate(int kilobitsPerSecond) = 0;
};

// Checks the arguments every options call shares: only version 30 tells
// which record the caller's buffer holds.
inline HRESULT CheckOptionsRecord(const void* record, int version) {
  if (!record) return E_POINTER;
  if (version != kCodecOptionsVersion) return E_INVALIDARG;
  return S_OK;
}
