// The H.264 encoder's settings: the 264-byte options record the engine
// hands over (version 30), mapped onto the kit's x264 parameters. The
// stand-in keeps no registry values and has no property page: its settings
// live as long as the filter.
//
// Record field -> x264: profile_idc 66/77/100 (88, Extended, codes as Main);
// level_idc; bitrate; rate-control mode 1 -> constant rate (VBV rate =
// bitrate, one second of buffer), any other -> average rate; the filler flag
// at a constant rate -> NAL HRD CBR filler; I distance -> keyint, frame
// distance mode 2 -> IDRs exactly every keyint (no scene cuts); P distance
// -> B-frames (P distance - 1); reference frames; entropy 0 CAVLC, 1 CABAC;
// quality 0..6 -> preset ultrafast .. slow; min and max quantiser (1..51);
// adaptive quantisation on/off; interlace type 1/2 -> top/bottom field
// first. The rate-control parameters 1 and 2 are kept and not used.
#pragma once

#include "core/plugins/encoders/videoencoder/encoder_settings.h"

class H264EncoderSettings : public CVideoEncoderSettings {
 public:
  H264EncoderSettings();

  HRESULT GetPropertyInfo(int index, CodecPropertyInfo** row) override;
  HRESULT SetPropertyValue(int index, const CodecPropertyInfo* row) override;
  HRESULT ReadEncoderParams(const UMC::VideoEncoderParams* params) override;
  HRESULT ApplyToEncoderParams(UMC::VideoEncoderParams* params) override;
  HRESULT GetOptions(void* record, int version) override;
  HRESULT GetDefaultOptions(void* record, int version) override;
  HRESULT SetOptions(const void* record, int version) override;
  HRESULT CopyFrom(const CVideoEncoderSettings* other) override;
  int LoadFromRegistry() override { return 0; }
  HRESULT SaveToRegistry() override { return S_OK; }
  HRESULT GetDeinterlacingMode(int* mode) override;
  HRESULT SetDeinterlacingMode(int mode) override;
  HRESULT GetDeinterlacingMethod(int* method) override;
  HRESULT SetDeinterlacingMethod(int method) override;
  HRESULT GetInterlaceType(int* type) override;
  HRESULT SetInterlaceType(int type) override;
  HRESULT GetThreadingMode(int* threads) override;
  HRESULT SetThreadingMode(int threads) override;
  HRESULT SetBitrate(int kilobitsPerSecond) override;

  const H264CodecOptions& Options() const { return options_; }

 private:
  H264CodecOptions options_{};
  int deinterlacingMode_ = 0;
  int deinterlacingMethod_ = 0;
  int threadingMode_ = 0;
};

// The record's defaults (profile and level are left as given).
void FillH264Defaults(H264CodecOptions* options);
