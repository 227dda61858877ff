// The media types an MP4 track's output pin offers, in order of preference,
// and the track's PCM conversion mode, from the description of its first
// sample (or, without one, from its sample entries).
//
// Threads: the connecting thread (BuildOutputs).
#pragma once

#include <cstdint>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/iso_track.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_file.h"
#include "strmbase/mtype.h"

// The subtypes of MPEG-2 video and of IMX video from MP4 files.
inline constexpr GUID MEDIASUBTYPE_MP4_MPEG2Video = com::GuidLiteral("{019A9BF1-3AB0-4044-92C6-3008B68FB752}");
inline constexpr GUID MEDIASUBTYPE_MP4_IMX = com::GuidLiteral("{FFE1E0E0-6968-4243-AB58-90847D13EDEB}");

// PCM conversion modes of QuickTime sound tracks, done on delivery.
enum PcmMode : int {
  kPcmNone = 0,
  kPcmRaw = 1,
  kPcmSowt = 2,
  kPcmTwos = 3,
  kPcmIn24Little = 4,
  kPcmIn24Big = 5,
  kPcmIn32Little = 6,
  kPcmIn32Big = 7,
  kPcmFl32Little = 8,
  kPcmFl32Big = 9,
};

// The state one BuildOutputs carries from track to track.
struct TrackTypeContext {
  int fixedAudioChannel = 0;  // 0: none
  int soundTracks = 0;        // QuickTime sound tracks met so far
  bool intraOnly = false;     // set for IMX video
};

// The FOURCC GUID of a four-character code as the file holds it.
GUID FourCCGuidOfCode(std::uint32_t code);

std::vector<CMediaType> TrackMediaTypes(const iso::IsoTrack& track, const iso::SampleInfo& first,
                                        CMP4SplitterFile* file, TrackTypeContext* context, int* pcmMode);
