// CParserH264Core: checking NAL units as they are found, keeping the
// parameter sets and the track format.
#include <algorithm>
#include <numeric>

#include "common/debuglog.h"
#include "writer/parsers/h264_timing.h"
#include "writer/parsers/parser_h264_base.h"

// Each NAL unit is checked by its type before it may be used, and false tells the caller to drop
// it. Parameter sets that read without error are kept twice: as raw bytes and, parsed, in a shared
// H264ParameterSets. Every accepted unit takes a reference to the set current at that moment, and
// slice headers are read against it, so an SPS must come first, then a PPS, before slices can be
// parsed. An accepted SPS also renews the track's picture size, bitrate, frame rate and aspect
// ratio.
bool CParserH264Core::AcceptNalUnit(NalUnitRecord& nal) {
  switch (nal.type) {
    case kNalSps:
      return AcceptSps(nal);
    case kNalPps:
      return AcceptPps(nal);
    case kNalSlice:
    case kNalIdrSlice:
      return AcceptSlice(nal);
    default:
      nal.params = params_;
      return true;
  }
}

bool CParserH264Core::AcceptSps(NalUnitRecord& nal) {
  const BYTE* payload = nal.Payload(Data());
  const int size = nal.PayloadLength();
  H264SPS sps;
  // The size test also guards the copy into the fixed sps_ array. Parsing goes into a local, so a
  // damaged set leaves the previous one in force.
  if (size > kMaxSpsSize || H264ReadSPS(payload, size, &sps) != 0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::ProcessNALU: Error: damaged sequence parameter set of %d bytes dropped",
               size);
    return false;
  }
  std::copy_n(payload, size, sps_.data());
  spsLength_ = size;
  // A changed copy replaces the shared set instead of editing it, because queued NAL units still
  // point to the old one. A PPS read earlier is carried over.
  auto params = std::make_shared<H264ParameterSets>(params_ ? *params_ : H264ParameterSets{});
  params->sps = sps;
  params->hasSps = true;
  params->frameRate = H264FrameRate(sps);
  params_ = params;
  nal.params = params_;
  UpdateTrackFormat(sps, params->frameRate);
  return true;
}

bool CParserH264Core::AcceptPps(NalUnitRecord& nal) {
  const BYTE* payload = nal.Payload(Data());
  const int size = nal.PayloadLength();
  // H264ReadPPS needs the SPS to read a PPS, so one that comes too early cannot be kept for later.
  if (!params_ || !params_->hasSps) {
    orvaDbgLog(
        TRACE, 0,
        L"CParserH264Base::ProcessNALU: Warning: picture parameter set before any sequence parameter set dropped");
    return false;
  }
  H264PPS pps;
  if (size > kMaxPpsSize || H264ReadPPS(payload, size, params_->sps, &pps) != 0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::ProcessNALU: Error: damaged picture parameter set of %d bytes dropped",
               size);
    return false;
  }
  std::copy_n(payload, size, pps_.data());
  ppsLength_ = size;
  auto params = std::make_shared<H264ParameterSets>(*params_);
  params->pps = pps;
  params->hasPps = true;
  params_ = params;
  nal.params = params_;
  return true;
}

// Slices are read once the parameter sets are known; before, only where they
// begin a picture is needed.
bool CParserH264Core::AcceptSlice(NalUnitRecord& nal) {
  const BYTE* payload = nal.Payload(Data());
  const int size = nal.PayloadLength();
  nal.firstMbInSlice = H264ReadFirstMbInSlice(payload, size);
  nal.params = params_;
  // The slice is still accepted, but without sliceParsed AddNalUnit does not count it or take
  // picture details from it.
  if (!params_ || !params_->hasSps || !params_->hasPps) return true;
  if (H264ReadSliceHeader(payload, size, params_->sps, params_->pps, &nal.slice) != 0) {
    orvaDbgLog(TRACE, 0,
               L"CParserH264Base::ProcessNALU: Error: damaged slice header (NAL type %d, %d bytes), slice dropped",
               nal.type, size);
    return false;
  }
  nal.firstMbInSlice = nal.slice.first_mb_in_slice;
  nal.sliceParsed = true;
  return true;
}

// The displayed size is the coded size less the cropping.
void CParserH264Core::UpdateTrackFormat(const H264SPS& sps, double frameRate) {
  const bool monochrome = sps.chroma_format_idc == 0 || sps.separate_colour_plane_flag;
  const int cropUnitX = monochrome || sps.chroma_format_idc == 3 ? 1 : 2;
  // Cropping counts in chroma samples, and in row pairs when fields are allowed. For 4:2:0 with 34
  // map units, frame_mbs_only_flag 0 and a bottom offset of 2, the height is 2 * 34 * 16 - 4 * 2 =
  // 1080.
  const int cropUnitY = (monochrome || sps.chroma_format_idc != 1 ? 1 : 2) * (2 - sps.frame_mbs_only_flag);
  BS::TrackVideoParams& video = format_.video;
  video.width = sps.pic_width_in_mbs * 16 - cropUnitX * (sps.frame_crop_left_offset + sps.frame_crop_right_offset);
  video.height = (2 - sps.frame_mbs_only_flag) * sps.pic_height_in_map_units * 16 -
                 cropUnitY * (sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
  video.mpeg2_profile = sps.profile_idc;  // the track's profile and level slots
  video.mpeg2_level = sps.level_idc;
  if (sps.nal_hrd_parameters_present_flag) {
    video.bitrate = static_cast<LONG>(std::min<int64_t>(sps.hrd_bit_rate, INT32_MAX));
    format_.bitrate = video.bitrate;
  }
  video.frame_rate = frameRate;
  video.interlace_flags = !sps.frame_mbs_only_flag && !sps.mb_adaptive_frame_field_flag ? 1 : 0;
  video.aspect_x = sps.sar_width;
  video.aspect_y = sps.sar_height;
  // Pixel shape times picture size gives the display ratio: 720x576 with 16:15 pixels gives
  // 11520:8640, reduced by 2880 to 4:3. The test keeps the divisor above zero; otherwise the raw
  // sample ratio stays.
  if (video.width > 0 && video.height > 0 && sps.sar_width > 0 && sps.sar_height > 0) {
    const int64_t x = static_cast<int64_t>(video.width) * sps.sar_width;
    const int64_t y = static_cast<int64_t>(video.height) * sps.sar_height;
    const int64_t divisor = std::gcd(x, y);
    video.aspect_x = static_cast<LONG>(x / divisor);
    video.aspect_y = static_cast<LONG>(y / divisor);
  }
}
