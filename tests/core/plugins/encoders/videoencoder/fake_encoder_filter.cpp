/*
 * Stands in for a real codec behind the encoder base, so tests can steer delay, failure and frame
 * size by script. The filter builds the core, parameters, two settings objects and the
 * preprocessor together, and keeps a plain pointer to the core, which the base's member owns.
 * Pictures pass through the core as a queue of numbers and start times; no pixel is read. Settings
 * reach the core only through the encoder parameters or a direct bit rate call.
 */
#include "fake_encoder_filter.h"

#include <cstring>

namespace encodertest {

UMC::Status FakeCore::Init(UMC::BaseCodecParams* params) {
  auto* video = dynamic_cast<UMC::VideoEncoderParams*>(params);
  if (!video) return UMC::UMC_ERR_NULL_PTR;
  initialised = *video;
  held_.clear();
  pictures_ = 0;
  return UMC::UMC_OK;
}

// With a delay of 2, pictures 0 and 1 return OK with no data and picture 2 brings out frame 0. A
// null input drains one held frame per call, until an empty queue gives OK with size 0.
UMC::Status FakeCore::GetFrame(UMC::MediaData* in, UMC::MediaData* out) {
  out->SetDataSize(0);
  if (in) {
    // Tested before the number advances, so once reached, every further input fails too until Init
    // restarts the count; draining still works.
    if (pictures_ == script_.failAt) return UMC::UMC_ERR_FAILED;
    held_.push_back({pictures_++, in->GetStartTime()});
    if (static_cast<int>(held_.size()) <= script_.delay) return UMC::UMC_OK;
  }
  if (held_.empty()) return UMC::UMC_OK;
  const Held frame = held_.front();
  held_.pop_front();
  // The fill must precede the number, which overwrites its first 4 bytes. The output buffer needs
  // room for frameBytes, and frameBytes must be at least 4.
  std::memset(out->GetDataPointer(), 0xAB, script_.frameBytes);
  std::memcpy(out->GetDataPointer(), &frame.number, sizeof frame.number);
  out->SetDataSize(script_.frameBytes);
  out->SetTime(frame.time);
  out->SetFrameType(frame.number % 4 == 0 ? UMC::I_PICTURE : UMC::P_PICTURE);
  return UMC::UMC_OK;
}

UMC::Status FakeCore::Close() {
  held_.clear();
  return UMC::UMC_OK;
}

// Drops held pictures but keeps counting, so frame numbers continue across a reset; only Init
// returns to 0.
UMC::Status FakeCore::Reset() {
  ++resets;
  held_.clear();
  return UMC::UMC_OK;
}

UMC::Status FakeCore::SetBitrate(int64_t bitsPerSecond) {
  bitrate = bitsPerSecond;
  return UMC::UMC_OK;
}

HRESULT FakeSettings::ApplyToEncoderParams(UMC::VideoEncoderParams* params) {
  // Widened before multiplying: 3000000 kbps would overflow a 32-bit int.
  params->bitrate = static_cast<int64_t>(bitrateKbps) * 1000;
  params->width = codingWidth;
  params->height = codingHeight;
  params->aspectWidth = params->aspectHeight = 0;
  params->frameRate = 0.0;
  return S_OK;
}

HRESULT FakeSettings::CopyFrom(const CVideoEncoderSettings* other) {
  *this = *dynamic_cast<const FakeSettings*>(other);
  return S_OK;
}

HRESULT FakeSettings::SetBitrate(int kbps) {
  if (kbps < 1) return E_INVALIDARG;
  bitrateKbps = kbps;
  return S_OK;
}

FakeEncoderFilter::FakeEncoderFilter(const FakeCoreScript& script, bool streamOutput)
    : CBaseVideoEncoder(L"Fake encoder", nullptr, CLSID_FakeEncoderFilter, nullptr),
      script_(script),
      streamOutput_(streamOutput) {
  // The base constructor cannot reach this override, so the objects are made here, once script_ is
  // set.
  CreateEncoderObjects();
}

HRESULT FakeEncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IOrvaCodecOpts2) return GetInterface(static_cast<IOrvaCodecOpts2*>(this), object);
  return CBaseVideoEncoder::NonDelegatingQueryInterface(iid, object);
}

HRESULT FakeEncoderFilter::CheckInputType(const CMediaType* in) {
  return ColorFormatOfSubtype(in->subtype) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FakeEncoderFilter::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type->ResetFormatBuffer();  // the caller's type may hold a block already
  type->InitMediaType();
  type->SetVariableSize();
  if (streamOutput_) {
    type->SetType(&MEDIATYPE_Stream);
    type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = InputFormatSize().width;
  info.bmiHeader.biHeight = InputFormatSize().height;
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  return S_OK;
}

HRESULT FakeEncoderFilter::BuildOutputType(CMediaType* type) {
  ++outputTypeUpdates;
  const HRESULT hr = GetMediaType(0, type);
  // A byte stream has no VIDEOINFOHEADER to patch.
  if (hr != S_OK || type->formattype != FORMAT_VideoInfo) return hr;
  // The size the core codes.
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  info->bmiHeader.biWidth = m_pEncoderParams->width;
  info->bmiHeader.biHeight = m_pEncoderParams->height;
  return S_OK;
}

HRESULT FakeEncoderFilter::CreateEncoderObjects() {
  DestroyEncoderObjects();
  auto core = std::make_unique<FakeCore>(script_);
  // Taken before the move, which leaves `core` empty.
  core_ = core.get();
  m_pEncoder = std::move(core);
  m_pEncoderParams = std::make_unique<UMC::VideoEncoderParams>();
  m_pProps = std::make_unique<FakeSettings>();
  m_pPendingProps = std::make_unique<FakeSettings>();
  m_pPreprocessor = std::make_unique<UMC::VideoProcessing>(true);
  return S_OK;
}

HRESULT FakeEncoderFilter::DestroyEncoderObjects() {
  m_pEncoder.reset();
  // Keeps Core() from returning a dangling pointer.
  core_ = nullptr;
  m_pEncoderParams.reset();
  m_pProps.reset();
  m_pPendingProps.reset();
  m_pPreprocessor.reset();
  return S_OK;
}

}  // namespace encodertest
