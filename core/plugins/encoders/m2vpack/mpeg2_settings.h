// MPEG2EncoderProperties: the fifteen settings of the MPEG-2 video encoder
// (profile, level, picture size, aspect, rate control, bitrate, I and P
// distance, 4:2:2 output, interlaced coding, input deinterlacing, threads).
// One table describes every row once: its id, field, registry value with
// the conversion and limits applied when it is read, and the row a property
// page shows; loading, saving and the page's rows all run from it. Each
// settings object has rows of its own.
//
// No lock: see CVideoEncoderSettings.
#pragma once

#include <array>

#include "core/plugins/encoders/videoencoder/encoder_settings.h"

inline constexpr const char* kM2vpackKey = "SOFTWARE\\orvantis\\m2vpack";

struct Mpeg2Settings {
  int profile = 0;  // 0 Main, 1 High, 2 4:2:2, 3 IMX D-10
  int level = 0;    // 0 Main, 1 High 1440, 2 High
  int codingWidth = 0;
  int codingHeight = 0;
  int aspectWidth = 1;
  int aspectHeight = 1;
  int rateControl = 0;  // 0 variable, 1 constant
  int bitrate = 8000;   // kbit/s
  int distanceI = 12;
  int distanceP = 3;
  int output422 = 0;
  int interlaceType = 0;
  int deinterlacingMode = 1;
  int deinterlacingMethod = 1;
  int threadingMode = 0;
};

class MPEG2EncoderProperties : public CVideoEncoderSettings {
 public:
  static constexpr int kRows = 15;

  MPEG2EncoderProperties();

  HRESULT GetPropertyInfo(int index, CodecPropertyInfo** row) override;
  HRESULT SetPropertyValue(int index, const CodecPropertyInfo* row) override;
  HRESULT ReadEncoderParams(const UMC::VideoEncoderParams* params) override;
  HRESULT ApplyToEncoderParams(UMC::VideoEncoderParams* params) override;
  HRESULT GetOptions(void* record, int version) override;
  HRESULT GetDefaultOptions(void* record, int version) override;
  HRESULT SetOptions(const void* record, int version) override;
  HRESULT CopyFrom(const CVideoEncoderSettings* other) override;
  int LoadFromRegistry() override;
  HRESULT SaveToRegistry() override;
  HRESULT GetDeinterlacingMode(int* mode) override;
  HRESULT SetDeinterlacingMode(int mode) override;
  HRESULT GetDeinterlacingMethod(int* method) override;
  HRESULT SetDeinterlacingMethod(int method) override;
  HRESULT GetInterlaceType(int* type) override;
  HRESULT SetInterlaceType(int type) override;
  HRESULT GetThreadingMode(int* threads) override;
  HRESULT SetThreadingMode(int threads) override;
  HRESULT SetBitrate(int kilobitsPerSecond) override;

  const Mpeg2Settings& Values() const { return values_; }

 private:
  Mpeg2Settings values_;
  std::array<CodecPropertyInfo, kRows> rows_;
};
