// One libavcodec video encoder behind the kit's encoders: pictures in, coded
// frames out in coding order, each carrying the presentation time and frame
// type of its picture. The encoder's own time stamps are picture numbers, or
// the pictures' times in time-base units; the kit's times (seconds) ride
// beside them in a table.
// Not thread-safe: the owning encoder calls it from one thread at a time.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "mediakit/video_data.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace mediakit {

struct CodedFrame {
  std::vector<BYTE> data;
  UMC::FrameType type = UMC::NONE_PICTURE;
  double time = 0.0;  // the picture's presentation time, seconds
};

class AvEncoderSession {
 public:
  // Fills the context (and the encoder's private options) before it opens;
  // false refuses the settings.
  using Configure = std::function<bool(AVCodecContext* context, AVDictionary** options)>;
  // What the encoder's time stamps count: pictures (one per time-base unit),
  // or the pictures' own times, so its rate control sees frames a live
  // source left out.
  enum class Stamps { kPictureNumbers, kPictureTimes };

  AvEncoderSession() = default;
  ~AvEncoderSession();
  AvEncoderSession(const AvEncoderSession&) = delete;
  AvEncoderSession& operator=(const AvEncoderSession&) = delete;

  // Opens the named encoder; UMC_ERR_INIT when it is missing or refuses the settings.
  UMC::Status Open(const char* encoderName, Stamps stamps, const Configure& configure);
  // Sends one picture (its planes in the context's pixel format, its start
  // time the presentation time) and appends every frame the encoder has
  // finished to `out`. A null picture drains: every held frame follows and
  // the session takes no further picture until it is opened again.
  UMC::Status Encode(const UMC::VideoData* picture, std::deque<CodedFrame>* out);
  void Close();
  bool IsOpen() const { return context_ != nullptr; }
  AVCodecContext* Context() const { return context_; }

 private:
  UMC::Status Collect(std::deque<CodedFrame>* out);
  // The encoder's time stamp of a picture: the next picture number, or the
  // picture's time in time-base units. A time that does not move on from the
  // previous picture's (times that restart, stall or repeat) restarts the
  // timeline one unit after the previous stamp, and later times follow from
  // there: the encoder never sees time stand still or run back.
  long long PtsOf(double seconds);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  Stamps stamps_ = Stamps::kPictureNumbers;
  long long nextPts_ = 0;      // the least stamp the next picture may take
  long long timeShift_ = 0;    // added to picture times after a restart of the timeline
  std::map<long long, double> times_;  // picture number -> presentation time
  bool drained_ = false;
};

}  // namespace mediakit
