/*
 * Walks the top-level boxes of the stream from the constructor, keeps the movie box in memory and
 * builds the tracks from its tree. Fragments found after the movie box are added at once; earlier
 * ones wait until OpenMovie has made the tracks and read the defaults they need. The tracks point
 * at boxes inside movie_, whose payload lies in movieBytes_, so neither may change once the tracks
 * exist. Trouble with the movie box is left as text in error_.
 */
#include "core/plugins/splitters/isoreader/atoms/iso_file.h"

#include "core/plugins/splitters/isoreader/atoms/fragment_reader.h"

namespace iso {

namespace {

// Version 1 has 64-bit times, which puts the scale at byte 20 and the duration at 24; otherwise
// they are at 12 and 16. The scale may already be written when the answer is false.
bool ReadMovieHeader(const Box* mvhd, std::uint32_t* scale, std::uint64_t* duration) {
  if (!mvhd) return false;
  SpanReader reader(mvhd->payload, mvhd->size);
  std::uint8_t version = 0;
  if (!reader.U8(&version) || !reader.Skip(3)) return false;
  if (version == 1) return reader.Skip(16) && reader.U32(scale) && reader.U64(duration);
  std::uint32_t duration32 = 0;
  const bool ok = reader.Skip(8) && reader.U32(scale) && reader.U32(&duration32);
  *duration = duration32;
  return ok;
}

}  // namespace

IsoFile::IsoFile(ByteStream* stream) : stream_(stream) {
  std::uint64_t fileSize = 0;
  if (stream_->GetSize(&fileSize) != kSuccess) {
    error_ = "the size of the file is unknown";
    return;
  }
  ReadTopLevel(fileSize);
  // A more exact reason set during the walk is kept.
  if (!hasMovie_ && error_.empty()) error_ = "no movie box";
}

IsoTrack* IsoFile::FindTrack(std::uint32_t id) {
  for (auto& track : tracks_) {
    if (track->Id() == id) return track.get();
  }
  return nullptr;
}

bool IsoFile::ReadBoxPayload(std::uint64_t position, std::uint64_t size, std::vector<std::uint8_t>* bytes) {
  // Tested before the resize, so a huge size in a box header cannot cause a huge allocation.
  if (size > kMaxMetadataBoxBytes) return false;
  bytes->resize(static_cast<std::size_t>(size));
  return stream_->Seek(position) == kSuccess && stream_->Read(bytes->data(), bytes->size()) == kSuccess;
}

void IsoFile::ReadTopLevel(std::uint64_t fileSize) {
  std::uint64_t position = 0;
  // A box is stepped over only when it fits in what is left, so position never passes fileSize and
  // the subtraction cannot wrap.
  while (fileSize - position >= 8) {
    std::uint8_t header[16] = {};
    // One read covers the short header and a possible 64-bit size; near the end of the file fewer
    // than 16 bytes may be left.
    const std::size_t headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(16, fileSize - position));
    if (stream_->Seek(position) != kSuccess || stream_->Read(header, headerBytes) != kSuccess) break;
    const std::uint64_t left = fileSize - position;
    const std::uint32_t type = LoadU32(header + 4);
    std::uint64_t headerSize = 8;
    std::uint64_t boxSize = LoadU32(header);
    // A size of 1 says that the real size follows the type as 64 bits.
    if (boxSize == 1) {
      if (headerBytes < 16) break;
      boxSize = LoadU64(header + 8);
      headerSize = 16;
    } else if (boxSize == 0) {
      boxSize = left;  // to the end of the file
    }
    // Keeps the payload size from wrapping and makes each step move forward by at least 8 bytes.
    if (boxSize < headerSize) break;
    if (boxSize > left) {
      if (type == FourCC("mdat")) break;  // a cut recording: its data ends with the file
      if (type == FourCC("moov")) error_ = "the movie box reaches beyond the file";
      break;
    }
    const std::uint64_t payloadSize = boxSize - headerSize;
    if (type == FourCC("moov") && !hasMovie_) {
      if (!ReadBoxPayload(position + headerSize, payloadSize, &movieBytes_)) {
        error_ = "the movie box cannot be read";
        return;
      }
      OpenMovie(fileSize);
    } else if (type == FourCC("moof")) {
      // A fragment that cannot be read is passed over and the walk goes on.
      std::vector<std::uint8_t> moof;
      if (ReadBoxPayload(position + headerSize, payloadSize, &moof)) {
        if (hasMovie_) {
          AddFragment(moof, position, fileSize);
        } else {
          // The start is stored too, because data offsets can count from it and the payload does
          // not hold it.
          pendingFragments_.push_back(std::move(moof));
          pendingFragmentStarts_.push_back(position);
        }
      }
    }
    position += boxSize;
  }
}

void IsoFile::OpenMovie(std::uint64_t fileSize) {
  movie_.type = FourCC("moov");
  movie_.payload = movieBytes_.data();
  movie_.size = movieBytes_.size();
  movie_.damaged = !ParseBoxes(movie_.payload, movie_.size, movie_.type, 1, &movie_.children);
  hasMovie_ = true;
  hasMovieHeader_ = ReadMovieHeader(movie_.Child(FourCC("mvhd")), &movieTimeScale_, &movieDuration_);
  // The tree is complete by now; each track keeps a pointer to its child box, so the children must
  // not be moved later.
  for (const Box& child : movie_.children) {
    if (child.type == FourCC("trak")) tracks_.push_back(std::make_unique<IsoTrack>(child, movieTimeScale_, fileSize));
  }
  if (const Box* mvex = movie_.Child(FourCC("mvex"))) {
    for (const Box& trex : mvex->children) {
      SpanReader reader(trex.payload, trex.size);
      std::uint32_t id = 0;
      TrackDefaults d;
      // After version and flags come five 32-bit values. A box too short for them is dropped, and
      // its track falls back to the initial FragmentDefaults.
      if (trex.type == FourCC("trex") && reader.Skip(4) && reader.U32(&id) && reader.U32(&d.descriptionIndex) &&
          reader.U32(&d.duration) && reader.U32(&d.size) && reader.U32(&d.flags)) {
        defaults_.emplace_back(id, d);
      }
    }
  }
  // Runs after the tracks and defaults are in place and before the walk goes on, which keeps the
  // samples in file order.
  for (std::size_t i = 0; i < pendingFragments_.size(); ++i) {
    AddFragment(pendingFragments_[i], pendingFragmentStarts_[i], fileSize);
  }
  pendingFragments_.clear();
}

void IsoFile::AddFragment(const std::vector<std::uint8_t>& moof, std::uint64_t moofStart, std::uint64_t fileSize) {
  std::vector<Box> boxes;
  ParseBoxes(moof.data(), moof.size(), FourCC("moof"), 1, &boxes);
  std::uint64_t dataEnd = moofStart;  // where the previous track fragment's data ended
  bool first = true;
  for (const Box& traf : boxes) {
    if (traf.type != FourCC("traf")) continue;
    FragmentContext context;
    context.moofStart = moofStart;
    // With a moof at 5000 the first track fragment starts from 5000; if its data ends at 9000, a
    // second one that names no base starts from 9000.
    context.defaultBase = first ? moofStart : dataEnd;
    context.fileSize = fileSize;
    context.defaults = [this](std::uint32_t id, FragmentDefaults* d) {
      // With two entries for one id the first wins.
      for (const auto& [trackId, values] : defaults_) {
        if (trackId == id) {
          *d = {values.descriptionIndex, values.duration, values.size, values.flags};
          return true;
        }
      }
      return false;
    };
    context.nextDecodeTime = [this](std::uint32_t id) -> std::uint64_t& {
      for (auto& [trackId, time] : nextDecodeTime_) {
        if (trackId == id) return time;
      }
      // On first use the time starts at the end of the samples the track already has, so fragments
      // without a "tfdt" continue after them.
      IsoTrack* track = FindTrack(id);
      return nextDecodeTime_.emplace_back(id, track ? track->Table().EndTime() : 0).second;
    };
    context.findTrack = [this](std::uint32_t id) { return FindTrack(id); };
    dataEnd = ReadTrackFragment(traf, context);
    first = false;
  }
}

}  // namespace iso
