/*
 * Turns decoded frames into interleaved 16-bit PCM through one cached libswresample context.
 * Convert checks the frame, lets Configure keep or rebuild the context, then appends the result to
 * the caller's vector. The context is rebuilt when the frame's format, rate or channels change, or
 * after SetTarget has dropped it.
 */
#include "mediakit/pcm_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace mediakit {

PcmConverter::~PcmConverter() { Reset(); }

void PcmConverter::Reset() {
  swr_free(&swr_);
  inFormat_ = -1;
}

// Reset is needed here because Configure compares only the input side; with the old context kept,
// a new target would go unnoticed.
void PcmConverter::SetTarget(int rate, int channels) {
  targetRate_ = rate > 0 ? rate : 0;
  targetChannels_ = channels > 0 ? channels : 0;
  Reset();
}

bool PcmConverter::Configure(const AVFrame* frame) {
  // The mask alone cannot tell all layouts apart, since one of unspecified order gives 0, so the
  // channel count is compared as well.
  const uint64_t layout = av_channel_layout_subset(&frame->ch_layout, ~0ULL);
  const int channels = frame->ch_layout.nb_channels;
  if (swr_ && frame->format == inFormat_ && frame->sample_rate == inRate_ && layout == inLayout_ &&
      channels == inChannels_) {
    return true;
  }
  Reset();
  outRate_ = targetRate_ > 0 ? targetRate_ : frame->sample_rate;
  outChannels_ = targetChannels_ > 0 ? targetChannels_ : channels;
  // The same count keeps the frame's own order (no remix); another count
  // goes to the usual layout of the target's count.
  AVChannelLayout outLayout{};
  if (outChannels_ == channels) {
    av_channel_layout_copy(&outLayout, &frame->ch_layout);
  } else {
    av_channel_layout_default(&outLayout, outChannels_);
  }
  const bool made = swr_alloc_set_opts2(
                        &swr_, &outLayout, AV_SAMPLE_FMT_S16, outRate_, const_cast<AVChannelLayout*>(&frame->ch_layout),
                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) == 0 &&
                    swr_init(swr_) == 0;
  // The copy may own memory for a custom channel order, so it is released before either way out.
  av_channel_layout_uninit(&outLayout);
  if (!made) {
    Reset();
    return false;
  }
  // Stays set once true; Reset leaves it alone.
  if (outRate_ != frame->sample_rate || outChannels_ != channels) reshaped_ = true;
  inFormat_ = frame->format;
  inRate_ = frame->sample_rate;
  inLayout_ = layout;
  inChannels_ = channels;
  return true;
}

UMC::Status PcmConverter::Convert(const AVFrame* frame, std::vector<int16_t>* out) {
  if (!frame || frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) {
    return UMC::UMC_ERR_INVALID_STREAM;
  }
  if (!Configure(frame)) return UMC::UMC_ERR_UNSUPPORTED;
  // An upper bound that includes samples the resampler still holds. The vector grows by this much
  // and is cut back to what was really made: with room 1100, 1024 made and two channels, it grows
  // by 2200 values and keeps 2048.
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room < 0) return UMC::UMC_ERR_FAILED;
  const size_t at = out->size();
  out->resize(at + static_cast<size_t>(room) * outChannels_);
  // Taken after the resize, which may move the vector's storage.
  uint8_t* target = reinterpret_cast<uint8_t*>(out->data() + at);
  const int made =
      swr_convert(swr_, &target, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (made < 0) {
    out->resize(at);
    return UMC::UMC_ERR_FAILED;
  }
  out->resize(at + static_cast<size_t>(made) * outChannels_);
  return UMC::UMC_OK;
}

}  // namespace mediakit
