// Sample entries of a sample description box ("stsd") and the descriptions
// the splitter tells apart: MPEG video, audio and system descriptions from
// an "esds" child, IMX video, QuickTime sound, timecode. An entry of another
// kind (H.264 "avc1" among them) gives no description; its fields are still
// read (width and height, or the sound fields).
//
// Threads: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/plugins/splitters/isoreader/atoms/box.h"

namespace iso {

enum class EntryClass { kNone, kVisual, kAudio, kTimecode, kSystem };

// The class of a sample entry type (inside "stsd"); kNone for a plain atom.
EntryClass SampleEntryClass(std::uint32_t type);
// Bytes of an entry's fixed fields before its child boxes; 0 when the box is
// no sample entry or too short for its fields.
std::size_t SampleEntryHeaderSize(std::uint32_t type, const std::uint8_t* payload, std::size_t size);

struct VisualFields {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

struct SoundFields {
  std::uint16_t version = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 0;
  std::uint16_t sampleSize = 0;
  std::uint32_t bytesPerFrame = 0;  // version 1 only
  bool bigEndian = true;            // unless an "enda" atom says 1
};

bool ReadVisualFields(const Box& entry, VisualFields* fields);
bool ReadSoundFields(const Box& entry, SoundFields* fields);

struct SampleDescription {
  enum class Kind { kMpegVideo, kMpegAudio, kMpegSystem, kImx, kGenericAudio, kTimecode } kind = Kind::kMpegVideo;
  std::uint32_t type = 0;  // the entry's four-character code
  // MPEG descriptions (from "esds").
  std::uint8_t objectType = 0;
  std::uint32_t averageBitrate = 0;
  std::vector<std::uint8_t> decoderInfo;
  VisualFields visual;
  SoundFields sound;
  // Timecode.
  std::uint8_t roundedBase = 0;
  bool dropMode = false;
};

// The description of an entry, or none for entries that give none.
std::optional<SampleDescription> DescribeSampleEntry(const Box& entry);

}  // namespace iso
