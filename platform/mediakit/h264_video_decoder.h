// The kit's H.264 decoder (UMC::H264VideoDecoder) over libavcodec's h264
// decoder. The decoding process is libavcodec's; the control around it is
// ours: parameter sets and slice headers are read on the way in (profile
// and level checks, the DPB size and output delay), a late decoder skips
// pictures before they are sent (H264SkipControl) and decodes others without
// deblocking, access units before the first intra picture (after Init, a
// reset or an end of sequence) are dropped, and a picture leaves once more
// than "output delay" sent pictures wait for output (libavcodec's own
// reorder delay counted in). Times ride with the packets; a picture without
// a time follows the last one by the picture duration.
//
// Output: with direct output on, an 8-bit 4:2:0 picture is handed out by
// reference to libavcodec's planes (the destination's plane entries point
// there until the next call, which puts the destination's own planes back);
// other pictures are converted by libswscale into the destination's format.
// A destination up to 15 columns or rows smaller than the picture (an output
// alignment) gets the picture's top-left part; one of another size is scaled.
//
// Threads: one streaming thread makes every call but SetSkipLevel and
// SetDecodingModes, which a quality message may bring on another thread;
// those two take controlMutex_, which GetFrame holds while it decides on a
// picture. libavcodec's frame threads stay inside its calls.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "mediakit/av_decoder_session.h"
#include "mediakit/h264_decoder_control.h"
#include "mediakit/sws_picture.h"
#include "mediakit/video_data.h"
#include "mediakit/video_decoder.h"

struct H264PPS;
struct H264SPS;

namespace UMC {

class H264VideoDecoder : public BaseCodec {
 public:
  H264VideoDecoder();
  ~H264VideoDecoder() override;

  // A VideoDecoderParams (else UMC_ERR_NULL_PTR); closes first. The
  // decoder-specific data goes through the parsing of GetFrame.
  Status Init(BaseCodecParams* params) override;
  // One access unit (or a length-prefixed sample) in, which is consumed
  // whole; at most one picture out. Without a source: the drain, one held
  // picture per call (UMC_ERR_INVALID_PARAMS when the destination is not a
  // picture); a source after a drain starts again at an intra picture.
  Status GetFrame(MediaData* in, MediaData* out) override;
  Status GetInfo(BaseCodecParams* params) override;
  Status Close() override;
  Status Reset() override { return ResetDecodingThreads(); }
  Status SetParameters(BaseCodecParams*) override { return UMC_ERR_NOT_IMPLEMENTED; }

  void SetDirectOutput(bool on) { directOutput_ = on; }
  Status SetDecodingModes(int dropping, int deblocking, int forcedDpbSize);
  Status SetSkipLevel(int level);
  void SetDrainMode(bool on) { drainMode_ = on; }
  // Forgets held pictures and references; decoding resumes at the next
  // intra picture and untimed pictures count from 0 again.
  Status ResetDecodingThreads();

  int Threads() const { return threads_; }

 private:
  struct Held {
    AVFrame* frame;  // referenced
    double time;
  };
  struct AccessUnit;

  Status Decode(const BYTE* data, size_t size, int lengthSize, double time);
  Status ReadNals(const BYTE* data, size_t size, int lengthSize, AccessUnit* unit);
  Status ReadNal(const BYTE* nal, int size, AccessUnit* unit);
  Status ReadSps(const BYTE* nal, int size);
  Status ReadPps(const BYTE* nal, int size);
  void ReadSlice(const BYTE* nal, int size, AccessUnit* unit);
  H264SkipControl::Decision DecidePicture(const AccessUnit& unit);
  Status SendPicture(const BYTE* data, size_t size, double time, bool deblock);
  void Collect();
  int Waiting() const { return static_cast<int>(sent_ - output_); }
  bool TakePicture(VideoData* destination, bool forced);
  Status Deliver(Held& held, VideoData* destination);
  bool DirectFits(const AVFrame& frame, const VideoData& destination) const;
  void RestoreDestination(VideoData* destination);
  void ResetState();

  VideoDecoderParams params_;
  TraceFunction trace_ = NoTrace;
  mediakit::AvDecoderSession session_;
  std::mutex controlMutex_;
  H264SkipControl skip_;  // under controlMutex_
  int forcedDpbSize_ = 0;
  H264OutputLimits limits_;
  std::array<std::unique_ptr<H264SPS>, 32> sps_;
  std::array<std::unique_ptr<H264PPS>, 256> pps_;
  int lengthSize_ = 0;  // of length-prefixed input; 0 for a byte stream
  int threads_ = 1;
  double pictureDuration_ = 1.0 / 30;
  double lastOutputTime_ = 0.0;
  bool directOutput_ = false;
  bool drainMode_ = false;
  bool waitingForIntra_ = true;
  bool drained_ = false;  // libavcodec was drained: it restarts without references
  // The first field of a pair whose decision the second field takes.
  struct FirstField {
    int frameNum = 0;
    int field = 0;
    H264SkipControl::Decision decision;
  };
  std::unique_ptr<FirstField> firstField_;
  long long sent_ = 0;    // pictures sent to libavcodec
  long long output_ = 0;  // pictures handed out
  std::deque<Held> held_;
  std::vector<BYTE> annexB_;  // a length-prefixed sample with start codes
  // Parameter sets sent in front of the next picture; a reset keeps them
  // (the configuration record's sets come only once).
  std::vector<BYTE> pendingSets_;
  AVFrame* shown_ = nullptr;  // the picture handed out by reference
  VideoData* redirected_ = nullptr;
  std::array<VideoPlane, kMaxPlanes> ownPlanes_{};
  mediakit::SwsPictureScaler scaler_;
};

}  // namespace UMC
