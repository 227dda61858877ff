/*
 * Feeds one JPEG picture at a time through libavcodec and lets libswscale convert the result to
 * planar 4:2:0 at the opened size. Open must succeed before Decode yields anything; the codec,
 * frame, packet and scaler are then reused from picture to picture.
 */
#include "capture/mjpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace capture {

struct MjpegDecoder::Codec {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int width = 0;
  int height = 0;
  // The free functions accept null, so a Codec that Open abandons half built is released here as
  // well.
  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

MjpegDecoder::MjpegDecoder() = default;
MjpegDecoder::~MjpegDecoder() = default;

bool MjpegDecoder::Open(int width, int height) {
  // Dropped first, so after a failed Open, Decode returns false instead of using the old size.
  codec_.reset();
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!decoder) return false;
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(decoder);
  codec->frame = av_frame_alloc();
  codec->packet = av_packet_alloc();
  if (!codec->context || !codec->frame || !codec->packet) return false;
  codec->context->thread_count = 1;
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) return false;
  codec->width = width;
  codec->height = height;
  codec_ = std::move(codec);
  return true;
}

bool MjpegDecoder::Decode(const BYTE* data, size_t size, BYTE* out) {
  // libavcodec takes an empty packet as the end of the stream and would refuse later pictures.
  if (!codec_ || size == 0) return false;
  Codec& c = *codec_;
  c.packet->data = const_cast<BYTE*>(data);
  c.packet->size = static_cast<int>(size);
  if (avcodec_send_packet(c.context, c.packet) < 0 || avcodec_receive_frame(c.context, c.frame) < 0) return false;
  c.scaler = sws_getCachedContext(c.scaler, c.frame->width, c.frame->height, static_cast<AVPixelFormat>(c.frame->format),
                                  c.width, c.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!c.scaler) return false;
  // Chroma sizes round up for odd dimensions. At 640x480, U starts at byte 307,200 and V at
  // 384,000, and `out` must hold 460,800 bytes.
  const int chromaWidth = (c.width + 1) / 2;
  BYTE* planes[] = {out, out + c.width * c.height, out + c.width * c.height + chromaWidth * ((c.height + 1) / 2)};
  const int strides[] = {c.width, chromaWidth, chromaWidth};
  sws_scale(c.scaler, c.frame->data, c.frame->linesize, 0, c.frame->height, planes, strides);
  av_frame_unref(c.frame);
  return true;
}

}  // namespace capture
