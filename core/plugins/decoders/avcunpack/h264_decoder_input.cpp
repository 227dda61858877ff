// The input side of CH264Decoder: Receive with its two paths, byte streams
// through the frame constructor and length-prefixed samples as they are.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "core/plugins/decoders/debuglog/debuglog.h"

namespace {

// Slept by DecodeInputFrame only when countFrames is true, which is the byte-stream path, after a
// delivery that did not answer S_OK. Receive still holds m_csCodec meanwhile.
constexpr auto kPauseAfterFailedDelivery = std::chrono::milliseconds(5);

}  // namespace

// The lock is held for the whole sample, decoding and delivery included, because both paths work
// on the same members: inputFrame_, decoded_ and the counters. The stream's subtype alone picks
// the path.
HRESULT CH264Decoder::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_csCodec);
  try {
    return stream_.stream_subtype == UMC::AVC1_VIDEO ? ReceiveAVC1(sample) : ReceiveH264(sample);
  } catch (...) {
    // Nothing the decoding throws reaches the upstream filter: the sample is lost, the stream goes on.
    orvaDbgLogTrace(0, "Receive: Error exception while decoding, sample dropped");
    return S_OK;
  }
}

// Does the steps both paths share. *done starts as true, so each early return ends the sample with
// the returned code; only the last lines set it to false, and then taken holds a non-null pointer,
// a length of at least 1 and a time, and decoder_ exists.
HRESULT CH264Decoder::TakeSample(IMediaSample* sample, const char* path, SampleData* taken, bool* done) {
  *done = true;
  if (!sample) {
    orvaDbgLogTrace(0, "%s: Error MediaSample Null Pointer", path);
    return E_UNEXPECTED;
  }
  // Samples that are not media data go downstream untouched, and the answer from there goes back
  // upstream.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) {
    orvaDbgLogTrace(0, "%s: delivering dwStreamId != AM_STREAM_MEDIA", path);
    return m_pOutput->Deliver(sample);
  }
  // GetMediaType hands over a type the caller must free. It is copied into a CMediaType first
  // because DeleteMediaType also frees the format block.
  AM_MEDIA_TYPE* announced = nullptr;
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    const CMediaType type(*announced);
    DeleteMediaType(announced);
    m_pInput->SetMediaType(&type);
  }
  const bool lengthPrefixed = stream_.stream_subtype == UMC::AVC1_VIDEO;
  // Runs before the new data is looked at, so that the decoder is reset ahead of the first bytes
  // after the gap. Clearing dropLevel_ matters because AlterQuality carries the old level on for
  // small delays. Only length-prefixed input sets outputDiscontinuity_, which Deliver passes on
  // with the next picture it sends.
  if (sample->IsDiscontinuity() == S_OK) {
    dropLevel_ = 0;
    if (lengthPrefixed) {
      outputDiscontinuity_ = true;
      if (decoder_) {
        orvaDbgLogTrace(7, "ReceiveAVC1: Resetting decoder");
        decoder_->ResetDecodingThreads();
        orvaDbgLogTrace(7, "ReceiveAVC1: Resetted decoder");
      }
    } else if (decoder_) {
      decoder_->ResetDecodingThreads();
      if (frameConstructor_) frameConstructor_->Reset();
    }
    orvaDbgLogTrace(9, "%s: Discontinuity signalled", path);
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  // A start time is kept with or without a stop time; only a sample without one has no time.
  const bool timed = times == S_OK || times == VFW_S_NO_STOP_TIME;
  // Seconds as a double: a start of 16400000 becomes 1.64. Deliver rounds it back to 100 ns units.
  taken->time = timed ? static_cast<double>(start) / kTicksPerSecond : UMC::kNoTime;
  if (lengthPrefixed) {
    orvaDbgLogTrace(7, "ReceiveAVC1: GetTime: %16f", timed ? taken->time : -1.0);
  } else {
    orvaDbgLogTrace(7, "ReceiveH264: GetTime: %16f / %I64d", timed ? taken->time : -1.0, timed ? start : -1000);
  }
  taken->length = sample->GetActualDataLength();
  if (FAILED(sample->GetPointer(&taken->data)) || !taken->data) {
    orvaDbgLogTrace(0, "%s: Error input buffer == NULL", path);
    return S_OK;
  }
  if (taken->length < 1) {
    orvaDbgLogTrace(0, "%s: Unexpected input data size: %d", path, static_cast<int>(taken->length));
    return S_OK;
  }
  orvaDbgLogTrace(8, "%s: buffer %d size %d", path, static_cast<int>(reinterpret_cast<intptr_t>(taken->data)),
                  static_cast<int>(taken->length));
  // Tested last, so a new media type or a discontinuity has already been taken in when the sample
  // is dropped for want of a decoder.
  if (!decoder_) {
    orvaDbgLogTrace(0, "%s: Error no decoder, the stream is not running", path);
    return S_OK;
  }
  *done = false;
  return S_OK;
}

// Makes decoded_ match the current picture size, or the input format's size when that is not
// positive. Both sides are cut down to a multiple of the output alignment, so with an alignment of
// 16 a width of 1925 becomes 1920. The alignments are divisors and must not be 0. Null texts, as
// Drain passes, keep the call silent.
void CH264Decoder::PrepareDecodedPicture(const char* allocatedText, DWORD allocatedLevel, const char* failedText) {
  VideoSize size = CurrentPicture();
  if (size.width <= 0 || size.height <= 0) size = InputFormatSize();
  const int width = size.width - size.width % GetOutputAlignmentX();
  const int height = std::abs(size.height) - std::abs(size.height) % GetOutputAlignmentY();
  // The usual case: a buffer of the right size is kept from picture to picture.
  if (decoded_.GetDataPointer() && decoded_.GetWidth() == width && decoded_.GetHeight() == height) return;
  const bool allocated = decoded_.Init(width, height, UMC::YUV420) == UMC::UMC_OK && decoded_.Alloc() == UMC::UMC_OK;
  const char* text = allocated ? allocatedText : failedText;
  if (text) {
    orvaDbgLogTrace(allocated ? allocatedLevel : 0, text, width, height, static_cast<int>(decoded_.GetBufferSize()));
  }
}

// Decodes and delivers until inputFrame_ has no data left, relying on the decoder to take bytes
// off it at each turn. It returns false only when the downstream filter refused a picture and
// desReturnMode is 1; *answer then holds that code. Every other stop returns true, and the caller
// carries on.
bool CH264Decoder::DecodeInputFrame(const char* path, bool countFrames, HRESULT* answer) {
  while (inputFrame_.GetDataSize() > 0) {
    orvaDbgLogTrace(9, "%s: Start decoding", path);
    decoded_.SetDataSize(0);
    const int before = static_cast<int>(inputFrame_.GetDataSize());
    UMC::Status status;
    try {
      status = decoder_->GetFrame(&inputFrame_, &decoded_);
    } catch (...) {
      // A throw becomes a plain failure status here, so the loop ends normally and the caller
      // still reaches its ReleaseFrame or Close.
      status = UMC::UMC_ERR_FAILED;
      inputFrame_.SetDataSize(0);
    }
    orvaDbgLogTrace(9, "%s: Decoding returned 0x%04X %d", path, status + 1000, before);
    if (status != UMC::UMC_OK) break;
    if (countFrames) ++framesOut_;
    bool delivered = false;
    const HRESULT hr = Deliver(&decoded_, &delivered);
    if (hr == S_OK) continue;
    // The delivered flag separates a refusal by the downstream filter from a failure before it,
    // such as a reconnect or a missing buffer. Only the former may be answered upstream.
    if (delivered && settings_.desReturnMode == 1) {
      orvaDbgLogTrace(0, "%s: - Deliver did not succeed with 0x%X, DES mode active", path, hr);
      *answer = hr;
      return false;
    }
    if (countFrames) std::this_thread::sleep_for(kPauseAfterFailedDelivery);
    break;
  }
  return true;
}

// Pulls frames out of the constructor until it has none, and feeds the sample once, when it first
// runs dry. With one frame waiting and a sample that completes two more, the turns are: decode the
// old one, feed and decode, decode, then find nothing and return.
HRESULT CH264Decoder::ReceiveH264(IMediaSample* sample) {
  orvaDbgLogTrace(7, "ReceiveH264: +");
  SampleData taken;
  bool done = false;
  HRESULT hr = TakeSample(sample, "ReceiveH264", &taken, &done);
  if (done || !frameConstructor_) {
    orvaDbgLogTrace(7, "ReceiveH264: -");
    return hr;
  }
  bool toFeed = true;
  for (;;) {
    // Asked before feeding, since a call that returned early in DES mode can leave frames behind.
    bool found = frameConstructor_->GetFrame(&inputFrame_) == UMC::UMC_OK;
    if (toFeed && !found) {
      toFeed = false;
      if (frameConstructor_->PutData(taken.data, static_cast<size_t>(taken.length), taken.time) != UMC::UMC_OK) {
        orvaDbgLogTrace(0, "ReceiveH264: Error committing input buffer");
        orvaDbgLogTrace(7, "ReceiveH264: -");
        return S_OK;
      }
      inputBytes_ += taken.length;
      found = frameConstructor_->GetFrame(&inputFrame_) == UMC::UMC_OK;
    }
    if (!found) {
      orvaDbgLogTrace(9, "ReceiveH264: No complete frame available");
      orvaDbgLogTrace(7, "ReceiveH264: In/Out %I64d / %I64d", framesIn_, framesOut_);
      orvaDbgLogTrace(7, "ReceiveH264: -");
      return S_OK;
    }
    ++framesIn_;
    orvaDbgLogTrace(7, "ReceiveH264: Found frame size: %d \t time: %I64f", static_cast<int>(inputFrame_.GetDataSize()),
                    inputFrame_.GetStartTime());
    PrepareDecodedPicture("ReceiveH264: Allocated output buffer: w %d h %d size %d", 0,
                          "ReceiveH264: Error allocating output buffer: w %d h %d size %d");
    const bool goOn = DecodeInputFrame("ReceiveH264", true, &hr);
    // Comes before the goOn test, so the frame is given back on the early return as well.
    frameConstructor_->ReleaseFrame();
    if (!goOn) {
      orvaDbgLogTrace(7, "ReceiveH264: -");
      return hr;
    }
  }
}

HRESULT CH264Decoder::ReceiveAVC1(IMediaSample* sample) {
  orvaDbgLogTrace(7, "ReceiveAVC1: +");
  SampleData taken;
  bool done = false;
  HRESULT hr = TakeSample(sample, "ReceiveAVC1", &taken, &done);
  orvaDbgLogTrace(7, "ReceiveAVC1: -");
  if (done) return hr;
  // The frame is set on the sample's own pointer, which may be used only during this call; Close
  // below ends that use before returning.
  inputFrame_.SetBufferPointer(taken.data, static_cast<size_t>(taken.length));
  inputFrame_.SetTime(taken.time, 0.0);
  PrepareDecodedPicture("ReceiveAVC1: Allocated output buffer: w %d h %d size %d", 7,
                        "ReceiveAVC1: Error allocating output buffer: w %d h %d size %d");
  const bool goOn = DecodeInputFrame("ReceiveAVC1", false, &hr);
  inputFrame_.Close();
  orvaDbgLogTrace(7, "ReceiveAVC1: -");
  return goOn ? S_OK : hr;
}
