// Track formats: the description of one writer track, built from the media type
// of the input pin it comes through, and the codec ids that the sinks choose
// parsers and container entries by.
#pragma once

#include <climits>

#include "strmbase/mtype.h"
#include "winbase/types.h"

struct IPin;

namespace BS {

// TrackFormat::kind values.
inline constexpr LONG kTrackAudio = 1;
inline constexpr LONG kTrackVideo = 2;
inline constexpr LONG kTrackOther = 3;

// Codec ids, assigned from the media subtype; kCodecNone for a subtype outside the table.
enum CodecId : LONG {
  kCodecNone = 0,
  // Video.
  kCodecMpeg2Video = 6,
  kCodecMpeg2VideoVariant1 = 7,
  kCodecMpeg2VideoVariant2 = 8,
  kCodecMpeg2VideoVariant3 = 9,
  kCodecH263 = 10,
  kCodecH264 = 11,
  kCodecAvc1 = 12,
  kCodecMp4v = 13,
  kCodecMp4s = 14,
  kCodecM4s2 = 15,
  kCodecMp41 = 16,
  kCodecMp42 = 17,
  kCodecDivx = 18,
  kCodecXvid = 19,
  kCodecDv50 = 20,
  kCodecDvsl = 21,
  kCodecDvsd = 22,
  kCodecDvhd = 23,
  kCodecMjpg = 24,
  // Audio.
  kCodecPcm = 25,
  kCodecIeeeFloat = 26,
  kCodecMpeg1Audio = 27,         // format tag 0x0050
  kCodecMpeg1AudioPayload = 28,  // MEDIASUBTYPE_MPEG1AudioPayload
  kCodecMp3 = 29,
  kCodecAac = 30,                // format tag 0x00FF
  kCodecAudioTag00FE = 31,       // format tag 0x00FE
  kCodecAmrNb = 32,              // "SAMR"
};

inline constexpr int kMaxCodecPrivate = 512;

struct TrackVideoParams {
  double frame_rate = 0.0;  // -1.0 when the media type gave no usable frame time
  ULONG frame_rate_num = 0;
  LONG frame_rate_den = 1;
  LONG width = 0;
  LONG height = 0;
  LONG planes = 0;
  LONG bit_count = 0;
  LONG image_size = 0;
  LONG aspect_x = 0;  // picture aspect ratio
  LONG aspect_y = 0;
  LONG interlace_flags = 0;
  LONG bitrate = 0;  // bit/s
  LONG mpeg2_profile = 0;
  LONG mpeg2_level = 0;
  LONG mpeg2_start_time_code = 0;
  LONG top_down = 0;  // the bitmap's height was negative
};

struct TrackAudioParams {
  LONG bits_per_sample = 0;
  LONG sample_rate = 0;
  LONG channels = 0;
  LONG channel_mask = 0;
  LONG bitrate = 0;     // bit/s
  LONG mpeg_layer = 0;  // 1 to 3, set by MPEG audio parsers
  LONG mpeg_mode = 0;   // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
};

// Copied by value between the renderer, the sink and the parser.
struct TrackFormat {
  LONG kind = 0;  // 0 before it is built
  LONG codec_id = kCodecNone;
  LONG bitrate = 0;  // bit/s, from the video or audio parameters
  LONG param = 0;    // second track parameter handed to the track's parser
  // Largest access unit of the track, for writers that reserve space per
  // unit; INT_MAX while nobody has set it.
  LONG max_video_unit_size = INT_MAX;
  LONG max_audio_unit_size = INT_MAX;
  TrackVideoParams video;
  TrackAudioParams audio;
  BYTE codec_private[kMaxCodecPrivate] = {};  // sequence header, wave format extra bytes, ...
  LONG codec_private_size = 0;

  void Reset() { *this = TrackFormat{}; }
};

// Builds `format` from a media type. Kind, codec id, bitrate and param are set
// anew; a parameter record whose format block is missing, of another type or
// too short stays as it was. Nothing is read beyond the format block.
void TrackFormatFromMediaType(TrackFormat* format, const AM_MEDIA_TYPE* type);

// Frame rate of an average frame time in 100 ns units: the common rates
// exactly (1001 denominators for the NTSC rates), others as integers when
// within 0.01 of one, else in thousandths; -1.0 and 0/1 for a time of 0 or less.
void FrameRateFromAvgTimePerFrame(TrackVideoParams* video, REFERENCE_TIME avgTimePerFrame);

// Whether the pin is connected with a media type of that major type; a missing
// or unconnected pin answers false.
bool IsVideoPin(IPin* pin);
bool IsAudioPin(IPin* pin);

}  // namespace BS
