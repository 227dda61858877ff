// The video encoders' control interfaces and the versioned options record
// that passes through IOrvaCodecOpts (version 30): 48 common bytes, then
// one layout for the MPEG-2 encoder and another for the H.264 encoders.
// Records are little-endian with 32-bit fields unless noted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/guidliteral.h"
#include "com/unknown.h"

inline constexpr int kCodecOptionsVersion = 30;

struct CodecOptionsCommon {
  int32_t width;   // coded width; 0: the input's
  int32_t height;  // coded height; 0: the input's
  int32_t reserved1;
  int32_t bitrate;  // kbit/s
  int32_t aspectX;
  int32_t aspectY;
  double frameRate;  // 0.0: the input's
  int32_t reserved2;
  int32_t reserved3;
  int32_t interlaceType;  // 0 progressive, 1 top field first, 2 bottom field first
  int32_t reserved4;
};
static_assert(sizeof(CodecOptionsCommon) == 48 && offsetof(CodecOptionsCommon, frameRate) == 24 &&
              offsetof(CodecOptionsCommon, interlaceType) == 40);

// The MPEG-2 encoder's record.
struct Mpeg2CodecOptions {
  CodecOptionsCommon common;
  int32_t profile;    // 0 Main, 1 High, 2 4:2:2, 3 IMX D-10
  int32_t level;      // 0 Main, 1 High 1440, 2 High
  int32_t distanceI;  // frames from one I-frame to the next
  int32_t distanceP;  // distance between reference frames
  int32_t output422;  // 1: 4:2:2 output
  int32_t vbr;        // 0: constant bitrate
};
static_assert(sizeof(Mpeg2CodecOptions) == 72 && offsetof(Mpeg2CodecOptions, vbr) == 68);

// The H.264 encoders' record; fields the engine does not set keep the encoder's defaults.
struct H264CodecOptions {
  CodecOptionsCommon common;
  int32_t reserved48[2];
  int32_t maxQuant;  // 56
  int32_t minQuant;  // 60
  int32_t reserved64[2];
  int32_t adaptiveQuant;  // 72
  int32_t reserved76[3];
  int32_t rateControlParam1;  // 88
  int32_t rateControlParam2;  // 92
  int32_t cbrFiller;          // 96
  int32_t reserved100[2];
  int32_t pDistance;  // 108: distance between reference frames (1: no B-frames)
  int32_t reserved112;
  int32_t refFrames;  // 116
  int32_t reserved120;
  int32_t level;            // 124: level_idc (31 = 3.1)
  int32_t rateControlMode;  // 128: 1 constant bitrate, others average
  int32_t reserved132[15];
  uint8_t entropy;  // 192: 0 CAVLC, 1 CABAC
  uint8_t reserved193[3];
  int32_t frameDistanceMode;  // 196: 2 constant, 1 variable
  int32_t iDistance;          // 200: frames from one IDR to the next
  int32_t reserved204[2];
  int32_t profile;  // 212: profile_idc
  int32_t reserved216[10];
  int32_t quality;  // 256: 0 (fastest) to 6
  int32_t reserved260;
};
static_assert(sizeof(H264CodecOptions) == 264);
static_assert(offsetof(H264CodecOptions, maxQuant) == 56 && offsetof(H264CodecOptions, adaptiveQuant) == 72 &&
              offsetof(H264CodecOptions, rateControlParam1) == 88 && offsetof(H264CodecOptions, cbrFiller) == 96 &&
              offsetof(H264CodecOptions, pDistance) == 108 && offsetof(H264CodecOptions, refFrames) == 116 &&
              offsetof(H264CodecOptions, level) == 124 && offsetof(H264CodecOptions, rateControlMode) == 128 &&
              offsetof(H264CodecOptions, entropy) == 192 && offsetof(H264CodecOptions, frameDistanceMode) == 196 &&
              offsetof(H264CodecOptions, iDistance) == 200 && offsetof(H264CodecOptions, profile) == 212 &&
              offsetof(H264CodecOptions, quality) == 256);

// The options record: `record` points to the caller's buffer, which holds
// the encoder's record of `version` (30: Mpeg2CodecOptions or
// H264CodecOptions, by encoder); another version is refused.
ORVA_INTERFACE(IOrvaCodecOpts, "698E0F57-B828-4C40-8867-095FF49F77D6") : public IUnknown {
  virtual HRESULT GetVersion(int* version) = 0;
  virtual HRESULT GetOptions(void* record, int version) = 0;
  // The encoder's defaults for the profile and level preset in the record.
  virtual HRESULT GetDefaultOptions(void* record, int version) = 0;
  virtual HRESULT SetOptions(const void* record, int version) = 0;
};

ORVA_INTERFACE(IOrvaCodecOpts2, "68564EA2-5918-4DD1-9F06-3AF647A855C9") : public IUnknown {
  virtual HRESULT GetVersion(int* version) = 0;
  // The bit rate (kbit/s) of the running encoder, from its next picture on.
  virtual HRESULT SetBitrate(const int* kilobitsPerSecond, int version) = 0;
};

// One setting as a property page shows it.
struct CodecPropertyInfo {
  int32_t id;
  int32_t reserved1;
  int32_t kind;  // 1 number, 3 choice from a list, 5 check box
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;
  int64_t current;  // written when the row is handed out
  const char* label;
  const char* choices;  // labels separated by '|'; null for numbers
  int32_t refresh;      // 1: the page re-reads every control after a change
  int32_t reserved2;
};

ORVA_INTERFACE(IOrvaPageProps, "78F69DDC-67D6-4109-8FA1-B2D52CDE3412") : public IUnknown {
  virtual HRESULT GetVersion(int* version) = 0;
  // The row's address stays valid while the filter exists.
  virtual HRESULT GetPropertyInfo(int index, CodecPropertyInfo** row) = 0;
  virtual HRESULT SetPropertyValue(int index, const CodecPropertyInfo* row) = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Revert() = 0;
};

ORVA_INTERFACE(IOrvaDeinterlacing, "30103DC9-22D7-4206-B8EA-689274BF1442") : public IUnknown {
  virtual HRESULT GetDeinterlacingMode(int* mode) = 0;
  // 0 off, 1 auto detect, 2 always; limited, not refused.
  virtual HRESULT SetDeinterlacingMode(int mode) = 0;
  virtual HRESULT GetDeinterlacingMethod(int* method) = 0;
  // 0 Bob, 1 Blend, 2 Vertical Filter, 3 Edge Detection, 4 Median, 5 Median2.
  virtual HRESULT SetDeinterlacingMethod(int method) = 0;
};

ORVA_INTERFACE(IOrvaThreading, "10189E9F-C1B9-41E7-8F09-0CCDDEF347D9") : public IUnknown {
  virtual HRESULT GetThreadingMode(int* threads) = 0;
  // Encoding threads, 0 automatic; limited to 0..8.
  virtual HRESULT SetThreadingMode(int threads) = 0;
};
