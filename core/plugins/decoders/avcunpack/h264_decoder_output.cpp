// The output side of CH264Decoder: delivery of one decoded picture, the
// drain at the end of the stream and the answer to quality messages.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "core/plugins/decoders/avcunpack/sample_copy.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"

namespace {

// The drop level for a lateness (100 ns units); `previous` between 5 and 15 ms.
int DropLevelFor(REFERENCE_TIME late, int previous) {
  // Above 250 ms the level grows with the delay: 300 ms is 3000000 units and gives 12. Below that
  // it moves in fixed steps, and 5 ms or less, or an early picture, gives 0.
  if (late > 2500000) return static_cast<int>(std::min<REFERENCE_TIME>(late / 250000, INT_MAX));
  if (late > 1500000) return 8;
  if (late > 1000000) return 6;
  if (late > 500000) return 4;
  if (late > 150000) return 1;
  // Keeping the last level in this band stops it from flipping around one limit: delays of 20, 10
  // and 4 ms in a row give 1, 1 and 0.
  if (late > 50000) return previous;
  return 0;
}

// |bit count x width x height / 8| of the bitmap header, 0 when one of them is 0.
LONG ImageBytesOf(const BITMAPINFOHEADER& bitmap) {
  // The first factor is widened so the product is formed in 64 bits, and the absolute value covers
  // the negative height of a top-down bitmap. For 12 bits at 1920x1080 the result is 3110400.
  const LONGLONG bytes = std::llabs(static_cast<LONGLONG>(bitmap.biBitCount) * bitmap.biWidth * bitmap.biHeight / 8);
  return static_cast<LONG>(std::min<LONGLONG>(bytes, LONG_MAX));
}

}  // namespace

// Without a known frame duration the stream's rate decides: 25 pictures a second give 400000
// units.
REFERENCE_TIME CH264Decoder::StopTimeOf(REFERENCE_TIME start) const {
  const REFERENCE_TIME duration =
      frameDuration_ > 0 ? frameDuration_ : static_cast<REFERENCE_TIME>(kTicksPerSecond / stream_.framerate);
  return start + duration;
}

// Answers either the picture it was given or deinterlaced_, never null. Any failure to allocate or
// to filter falls back to the input, so a picture is not lost here. The mode is read once, so both
// comparisons see the same value. deinterlaced_ is a member that the next call overwrites, so the
// result must be used before then.
const UMC::VideoData* CH264Decoder::DeinterlacedSource(UMC::VideoData* picture) {
  const int mode = deinterlacingMode_;
  // The chain only deinterlaces: a progressive picture would come out as it went in.
  if (!chain_ || mode <= 0 || mode > 6 || stream_.interlace_type != 2 ||
      picture->GetPictureStructure() == UMC::PS_FRAME) {
    return picture;
  }
  if (!deinterlaced_.GetDataPointer() || deinterlaced_.GetWidth() != picture->GetWidth() ||
      deinterlaced_.GetHeight() != picture->GetHeight()) {
    if (deinterlaced_.Init(picture->GetWidth(), picture->GetHeight(), picture->GetColorFormat()) != UMC::UMC_OK ||
        deinterlaced_.Alloc() != UMC::UMC_OK) {
      return picture;
    }
    deinterlaced_.SetTime(picture->GetStartTime(), 0);
  }
  return chain_->GetFrame(picture, &deinterlaced_) == UMC::UMC_OK ? &deinterlaced_ : picture;
}

// Brings the output type in line with the picture, gets a sample, fills it and sends it. An S_OK
// with *delivered still false means the picture was skipped, and the callers' loops go on to the
// next one.
HRESULT CH264Decoder::Deliver(UMC::VideoData* picture, bool* delivered) {
  orvaDbgLogTrace(7, "Deliver: +");
  *delivered = false;
  const double time = picture->GetStartTime();
  // Written as a negation so that a NaN time is skipped too; a test for time < 0 would let it
  // through.
  if (!(time >= 0)) {
    orvaDbgLogTrace(3, "Deliver : Skipping Frame  Type %d   Time %16f   Size %d", picture->GetFrameType(), time,
                    static_cast<int>(picture->GetDataSize()));
    return S_OK;
  }
  const int width = picture->GetWidth();
  const int height = picture->GetHeight();
  HRESULT hr = ReconnectOutput(width, height);
  if (FAILED(hr)) {
    orvaDbgLogTrace(0, "Deliver: Error reconnect check failed");
    orvaDbgLogTrace(7, "Deliver: -");
    BITMAPINFOHEADER bitmap;
    GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bitmap);
    // A failed reconnect is tolerated when the connected type already has the picture's size,
    // since the copy can still use that layout. The absolute value is needed because top-down
    // types carry a negative height.
    if (bitmap.biWidth != width || std::abs(bitmap.biHeight) != height) return hr;
  } else if (hr == S_FALSE) {
    BITMAPINFOHEADER bitmap;
    GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bitmap);
    if (std::abs(bitmap.biHeight) != height) picture_.height = std::abs(bitmap.biHeight);
    hr = ReconnectOutput(width, height);
    if (FAILED(hr)) {
      orvaDbgLogTrace(0, "Deliver: Error reconnect check failed 2");
      orvaDbgLogTrace(7, "Deliver: -");
      return hr;
    }
  }
  IMediaSample* sample = nullptr;
  // From here on the sample is a reference this method owns, so every later return has to release
  // it.
  hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr) || !sample) {
    orvaDbgLogTrace(2, "Deliver: Failed to get delivery buffer");
    orvaDbgLogTrace(7, "Deliver: -");
    return FAILED(hr) ? hr : S_OK;
  }
  const UMC::VideoData* source = DeinterlacedSource(picture);
  AM_MEDIA_TYPE* announced = nullptr;
  // The downstream filter can attach a new type to the buffer it hands out. It must be adopted
  // before the bitmap header is read below, because the copy lays out the rows by that header.
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    m_pOutput->CurrentMediaType() = *announced;
    DeleteMediaType(announced);
  }
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bitmap);
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) {
    orvaDbgLogTrace(0, "Deliver: Error getting delivery output sample buffer pointer");
    orvaDbgLogTrace(7, "Deliver: -");
    sample->Release();
    return S_OK;
  }
  // Rounded, not truncated: a time that came in 100 ns units went through
  // seconds as a double and would come out 100 ns early (1.64 s as 16399999).
  REFERENCE_TIME start = std::llround(time * kTicksPerSecond);
  REFERENCE_TIME stop = StopTimeOf(start);
  sample->SetTime(&start, &stop);
  // A negative size becomes 0 rather than a huge unsigned limit, which would defeat the bounds
  // checks in the copy.
  const size_t bufferBytes = static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0));
  // A first value from the source picture. Once the copy is done, the size worked out from the
  // output header replaces it if positive, as an RGB32 image is larger than its 4:2:0 source.
  sample->SetActualDataLength(static_cast<LONG>(std::min(source->GetDataSize(), bufferBytes)));
  orvaDbgLogTrace(7, "Deliver: copying frame to output sample buffer");
  const SampleCopy copy = CopyPictureToSample(*source, bitmap, buffer, bufferBytes, sampleScaler_);
  if (copy != SampleCopy::kCopied) {
    // A picture that does not fit the sample (or cannot be converted) is not delivered.
    orvaDbgLogTrace(0, "Deliver: Error picture %dx%d not copied into the %d-byte output sample (%d)", width, height,
                    static_cast<int>(bufferBytes), static_cast<int>(copy));
    orvaDbgLogTrace(7, "Deliver: -");
    sample->Release();
    return S_OK;
  }
  orvaDbgLogTrace(7, "Deliver: delivering output sample at time: %I64d", start);
  const LONG imageBytes = ImageBytesOf(bitmap);
  if (imageBytes > 0) {
    orvaDbgLogTrace(6, "Deliver: SetActualDataLength %d", imageBytes);
    sample->SetActualDataLength(imageBytes);
  }
  // Cleared only after a successful copy, so a picture dropped earlier does not use up the mark.
  if (outputDiscontinuity_) {
    outputDiscontinuity_ = false;
    sample->SetDiscontinuity(TRUE);
  }
  *delivered = true;
  hr = m_pOutput->Deliver(sample);
  orvaDbgLogTrace(7, "Deliver: delivered output sample");
  orvaDbgLogTrace(7, "Deliver: -");
  sample->Release();
  return hr;
}

// Empties the pipeline in two stages that share one loop. While the frame constructor still yields
// units they are decoded; after that a null source asks the decoder for pictures it holds back.
// The loop ends when a null source gives no picture or a delivery answers anything but S_OK, and
// drain mode is switched off either way.
void CH264Decoder::Drain() {
  orvaDbgLogTrace(1, "Flush:+-");
  PrepareDecodedPicture(nullptr, 0, nullptr);
  if (!decoder_) return;
  decoder_->SetDrainMode(true);
  for (;;) {
    UMC::MediaData* source = nullptr;
    if (frameConstructor_ && frameConstructor_->GetFrame(&inputFrame_, true) == UMC::UMC_OK) {
      ++framesIn_;
      orvaDbgLogTrace(7, "Flush: Found frame size: %d \t time: %I64f", static_cast<int>(inputFrame_.GetDataSize()),
                      inputFrame_.GetStartTime());
      source = &inputFrame_;
    }
    const UMC::Status status = decoder_->GetFrame(source, &decoded_);
    // A non-null source implies a frame constructor, so no second test is needed. Releasing before
    // the status test keeps the continue below from skipping it.
    if (source) frameConstructor_->ReleaseFrame();
    // A unit that gave no picture ends nothing: the pictures held still come.
    if (status != UMC::UMC_OK) {
      if (source) continue;
      break;
    }
    ++framesOut_;
    orvaDbgLogTrace(7, "Flush: In/Out %I64d / %I64d", framesIn_, framesOut_);
    bool delivered = false;
    if (Deliver(&decoded_, &delivered) != S_OK) break;
  }
  decoder_->SetDrainMode(false);
}

// Takes decoderLock_ and not m_csCodec, which Receive holds through decoding and delivery, so a
// message arriving meanwhile need not wait for the whole sample.
HRESULT CH264Decoder::AlterQuality(Quality q) {
  std::lock_guard lock(decoderLock_);
  if (!decoder_) return S_OK;
  const int level = DropLevelFor(q.Late, dropLevel_);
  dropLevel_ = level;
  const int droppingMode = droppingMode_;
  const DWORD logLevel = droppingMode == 0 ? 6 : (level > 0 ? 2 : 3);
  // The modes are set once, at the first message that finds the decoder unconfigured, and ahead of
  // any skip level.
  if (!decoderConfigured_) {
    decoder_->SetDecodingModes(droppingMode, settings_.deblockingMode, 0);
    decoderConfigured_ = true;
  }
  orvaDbgLogTrace(logLevel, "AlterQuality: Type=%d, Proportion=%d, Late (ms)=%I64d, TimeStamp=%I64d - Drop %d",
                  static_cast<int>(q.Type), static_cast<int>(q.Proportion), q.Late / 10000, q.TimeStamp, level);
  // With dropping disabled the level is still stored and logged, but the decoder is not told.
  if (droppingMode != 0) {
    decoder_->SetSkipLevel(level);
  } else {
    orvaDbgLogTrace(logLevel, "AlterQuality: Dropping disabled");
  }
  return S_OK;
}
