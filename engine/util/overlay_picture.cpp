/*
 * Turns the bytes of an image file into a bottom-up pixel buffer. Loading reads the file within a
 * size limit and passes the bytes on to decoding, which picks a codec by the leading bytes, has
 * FFmpeg decode one frame and lets swscale convert its pixels. A step that fails ends the call
 * with an empty result, and nothing is kept between calls.
 */
#include "engine/util/overlay_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "winbase/text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace engine {
namespace {

// The decoder a file's first bytes name; AV_CODEC_ID_NONE for any other format.
AVCodecID SniffPictureCodec(const std::vector<BYTE>& bytes) {
  static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr BYTE kJpeg[] = {0xFF, 0xD8, 0xFF};
  // The size is compared first, so a file shorter than a signature is never read past its end.
  auto startsWith = [&](const BYTE* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
  };
  if (startsWith(kPng, sizeof kPng)) return AV_CODEC_ID_PNG;
  if (startsWith(kJpeg, sizeof kJpeg)) return AV_CODEC_ID_MJPEG;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return AV_CODEC_ID_BMP;
  return AV_CODEC_ID_NONE;
}

// FFmpeg's free functions take the address of a pointer and null it; here that is the by-value
// parameter, so these deleters fit unique_ptr.
struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// One whole, undamaged frame of the file, or null.
std::unique_ptr<AVFrame, FrameFree> DecodeFrame(AVCodecID id, const std::vector<BYTE>& bytes) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!context || !packet || !frame) return nullptr;
  // The decoder refuses a larger header before it allocates anything.
  context->max_pixels = static_cast<int64_t>(kMaxOverlayPictureSide) * kMaxOverlayPictureSide;
  // Makes damage, a wrong checksum included, fail the decoding instead of yielding a patched-up
  // picture.
  context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  // FFmpeg's readers may run past the end of the data, so the copy carries zeroed padding that
  // packet->size leaves out. The packet only borrows this memory; the vector frees it.
  std::vector<BYTE> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), bytes.data(), bytes.size());
  packet->data = padded.data();
  packet->size = static_cast<int>(bytes.size());
  if (avcodec_send_packet(context.get(), packet.get()) < 0) return nullptr;
  // A null packet marks the end of the input, so a decoder that holds its frame back gives it out
  // to the receive call below.
  avcodec_send_packet(context.get(), nullptr);
  if (avcodec_receive_frame(context.get(), frame.get()) < 0) return nullptr;
  if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return nullptr;
  return frame;
}

bool HasAlpha(int format) {
  // The descriptor is null for an unknown format, which then counts as having no alpha.
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

}  // namespace

std::optional<OverlayPicture> DecodeOverlayPicture(const std::vector<BYTE>& bytes) {
  const AVCodecID id = SniffPictureCodec(bytes);
  if (id == AV_CODEC_ID_NONE) return std::nullopt;
  const auto frame = DecodeFrame(id, bytes);
  // The decoder's own limit is on the area, so each side is checked here: 16384 by 1024 has fewer
  // pixels than 8192 by 8192 but is too wide.
  if (!frame || frame->width < 1 || frame->height < 1 || frame->width > kMaxOverlayPictureSide ||
      frame->height > kMaxOverlayPictureSide) {
    return std::nullopt;
  }
  OverlayPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  const bool alpha = HasAlpha(frame->format);
  picture.bytesPerPixel = alpha ? 4 : 3;
  const AVPixelFormat target = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  // Source and target sizes are equal, so only the pixel format changes and the point filter loses
  // nothing.
  SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      frame->width, frame->height, target, SWS_POINT, nullptr, nullptr, nullptr);
  if (!scaler) return std::nullopt;
  picture.rows.assign(static_cast<std::size_t>(picture.Stride()) * picture.height, 0);
  // Written from the last memory row upwards, so the top row lands last.
  uint8_t* destination[4] = {const_cast<BYTE*>(picture.Top()), nullptr, nullptr, nullptr};
  // With 5 by 3 pixels of 3 bytes the stride is 15 rounded up to 16 and the buffer 48 bytes; Top()
  // is at offset 32, and the pitch of -16 puts the rows at 32, 16 and 0.
  int destinationStride[4] = {picture.Pitch(), 0, 0, 0};
  const int rows = sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
  sws_freeContext(scaler);
  if (rows != frame->height) return std::nullopt;
  return picture;
}

std::optional<std::vector<BYTE>> ReadRegularFile(const std::wstring& path, std::size_t limit) {
  const std::string name = winbase::ToNarrow(path);
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<BYTE>> bytes;
  struct stat status {};
  // Type and size are taken from the open descriptor, so they belong to the very file that is
  // read, even if the path is replaced meanwhile.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) <= limit) {
    std::vector<BYTE> content(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
      // One read may return fewer bytes than asked for, so the loop goes on from what it has.
      const ssize_t got = read(fd, content.data() + done, content.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    // Drops the unread tail when the file became shorter after fstat. An empty file gives an empty
    // vector, not an empty optional.
    content.resize(done);
    bytes = std::move(content);
  }
  close(fd);
  return bytes;
}

std::optional<OverlayPicture> LoadOverlayPicture(const std::wstring& path) {
  const auto bytes = ReadRegularFile(path, kMaxOverlayPictureBytes);
  if (!bytes) return std::nullopt;
  return DecodeOverlayPicture(*bytes);
}

}  // namespace engine
