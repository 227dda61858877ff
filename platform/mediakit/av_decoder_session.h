// One libavcodec decoder behind the kit's decoders: compressed packets in,
// decoded frames out in presentation order, each carrying the time of the
// packet it came from. The decoder's own time stamps are packet numbers; the
// kit's times (seconds, or UMC::kNoTime) ride beside them in a table, so a
// packet without a time stays without one. libavcodec's errors become the
// kit's status numbers (StatusOfAvError).
// Not thread-safe: the owning decoder calls it from one thread at a time
// (libavcodec's own frame threads stay inside it).
#pragma once

#include <functional>
#include <map>

#include "mediakit/media_data.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace mediakit {

// EAGAIN: UMC_ERR_NOT_ENOUGH_DATA; AVERROR_INVALIDDATA: UMC_ERR_INVALID_STREAM;
// ENOMEM: UMC_ERR_ALLOC; any other error UMC_ERR_FAILED; 0 and above UMC_OK.
UMC::Status StatusOfAvError(int error);

class AvDecoderSession {
 public:
  // Fills the context (extradata, threads, ...) before it opens; false refuses the settings.
  using Configure = std::function<bool(AVCodecContext* context, AVDictionary** options)>;

  AvDecoderSession() = default;
  ~AvDecoderSession();
  AvDecoderSession(const AvDecoderSession&) = delete;
  AvDecoderSession& operator=(const AvDecoderSession&) = delete;

  // Opens the named decoder; UMC_ERR_INIT when it is missing or refuses the settings.
  UMC::Status Open(const char* decoderName, const Configure& configure);
  // Sends one packet (libavcodec copies the bytes) with its time. After a
  // drain the decoder is flushed first, so it takes packets again.
  UMC::Status Send(const BYTE* data, size_t size, double time);
  // Tells the decoder that no packet follows: every held frame comes out.
  UMC::Status Drain();
  // The next decoded frame (the caller's frame is unreferenced first) and
  // the time of its packet; UMC_ERR_NOT_ENOUGH_DATA when none is ready now.
  UMC::Status Receive(AVFrame* frame, double* time);
  // Forgets every held packet and frame (avcodec_flush_buffers).
  void Flush();
  void Close();
  bool IsOpen() const { return context_ != nullptr; }
  AVCodecContext* Context() const { return context_; }

 private:
  // Packet numbers beyond this many behind the newest are forgotten: their
  // pictures were dropped by the decoder (damaged or never completed).
  static constexpr long long kTimesKept = 256;

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  long long nextPts_ = 0;
  std::map<long long, double> times_;  // packet number -> time
  bool draining_ = false;
};

}  // namespace mediakit
