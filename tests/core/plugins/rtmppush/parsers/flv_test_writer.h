// Writes the units of the RTMP writer's parsers into an FLV file the way an
// RTMP server records them, so ffmpeg can decode what the parsers produce.
#pragma once

#include <filesystem>
#include <vector>

#include "support/parsers/parser_fixtures.h"

namespace parsertest {

class FlvTestWriter {
 public:
  // An FLV header announcing video and/or audio.
  FlvTestWriter(bool video, bool audio);

  // A video tag: 0x17 (key frame) or 0x27, AVCPacketType 0 for the decoder
  // configuration unit (`marker` 1) else 1, the composition time pts - dts,
  // and the unit's bytes.
  void AddVideo(const Unit& unit);
  // An audio tag: the unit already begins with the FLV audio tag header bytes.
  void AddAudio(const Unit& unit);
  void Save(const std::filesystem::path& path) const;

 private:
  void AddTag(int type, LONGLONG time, const Bytes& data);

  Bytes bytes_;
};

}  // namespace parsertest
