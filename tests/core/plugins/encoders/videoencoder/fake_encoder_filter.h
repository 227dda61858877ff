// An encoder filter on the encoder base with a scripted core: the core holds
// back a number of pictures, numbers its coded frames, marks every fourth an
// I-frame and can fail at a given picture. Its settings only carry a bit rate
// and the deinterlacing and threading values.
#pragma once

#include <atomic>
#include <deque>

#include "core/plugins/encoders/videoencoder/base_video_encoder.h"

namespace encodertest {

inline constexpr CLSID CLSID_FakeEncoderFilter = com::GuidLiteral("{6A51C2B8-0F7E-4E0E-9D5C-6B1E2A8C0010}");

struct FakeCoreScript {
  int delay = 0;        // pictures held back before the first frame comes out
  int failAt = -1;      // picture number whose encoding fails
  int frameBytes = 16;  // bytes of each coded frame (its first 4 carry the picture number)
};

class FakeCore : public UMC::VideoEncoder {
 public:
  explicit FakeCore(const FakeCoreScript& script) : script_(script) {}
  UMC::Status Init(UMC::BaseCodecParams* params) override;
  UMC::Status GetFrame(UMC::MediaData* in, UMC::MediaData* out) override;
  UMC::Status GetInfo(UMC::BaseCodecParams*) override { return UMC::UMC_OK; }
  UMC::Status Close() override;
  UMC::Status Reset() override;
  UMC::Status SetParameters(UMC::BaseCodecParams*) override { return UMC::UMC_ERR_NOT_IMPLEMENTED; }
  UMC::Status SetBitrate(int64_t bitsPerSecond) override;

  int resets = 0;
  std::atomic<int64_t> bitrate{0};
  UMC::VideoEncoderParams initialised;  // what Init was given

 private:
  struct Held {
    int number;
    double time;
  };
  FakeCoreScript script_;
  std::deque<Held> held_;
  int pictures_ = 0;
};

class FakeSettings : public CVideoEncoderSettings {
 public:
  HRESULT GetPropertyInfo(int, CodecPropertyInfo**) override { return S_FALSE; }
  HRESULT SetPropertyValue(int, const CodecPropertyInfo*) override { return S_FALSE; }
  HRESULT ReadEncoderParams(const UMC::VideoEncoderParams*) override { return S_OK; }
  HRESULT ApplyToEncoderParams(UMC::VideoEncoderParams* params) override;
  HRESULT GetOptions(void*, int) override { return E_NOTIMPL; }
  HRESULT GetDefaultOptions(void*, int) override { return E_NOTIMPL; }
  HRESULT SetOptions(const void*, int) override { return E_NOTIMPL; }
  HRESULT CopyFrom(const CVideoEncoderSettings* other) override;
  int LoadFromRegistry() override { return 0; }
  HRESULT SaveToRegistry() override { return S_OK; }
  HRESULT GetDeinterlacingMode(int* mode) override {
    *mode = deinterlacingMode;
    return S_OK;
  }
  HRESULT SetDeinterlacingMode(int mode) override {
    deinterlacingMode = mode;
    return S_OK;
  }
  HRESULT GetDeinterlacingMethod(int* method) override {
    *method = deinterlacingMethod;
    return S_OK;
  }
  HRESULT SetDeinterlacingMethod(int method) override {
    deinterlacingMethod = method;
    return S_OK;
  }
  HRESULT GetInterlaceType(int* type) override {
    *type = 0;
    return S_OK;
  }
  HRESULT SetInterlaceType(int) override { return S_OK; }
  HRESULT GetThreadingMode(int* threads) override {
    *threads = 0;
    return S_OK;
  }
  HRESULT SetThreadingMode(int) override { return S_OK; }
  HRESULT SetBitrate(int kbps) override;

  int bitrateKbps = 1000;
  int codingWidth = 0;
  int codingHeight = 0;
  int deinterlacingMode = 0;
  int deinterlacingMethod = 0;
};

class FakeEncoderFilter : public CBaseVideoEncoder {
 public:
  // `streamOutput`: the output type is a byte stream without a picture size.
  FakeEncoderFilter(const FakeCoreScript& script, bool streamOutput);
  ~FakeEncoderFilter() override { DestroyEncoderObjects(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT CheckOutputType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int position, CMediaType* type) override;
  int GetVersionNumber() override { return 1; }
  HRESULT BuildOutputType(CMediaType* type) override;
  HRESULT CreateEncoderObjects() override;
  HRESULT DestroyEncoderObjects() override;

  FakeCore* Core() { return core_; }
  FakeSettings* Settings() { return static_cast<FakeSettings*>(m_pProps.get()); }
  IPin* Input() { return m_pInput; }
  IPin* Output() { return m_pOutput; }
  int outputTypeUpdates = 0;

 private:
  const FakeCoreScript script_;
  const bool streamOutput_;
  FakeCore* core_ = nullptr;
};

}  // namespace encodertest
