/*
 * Builds the source clips with ffmpeg the first time a test asks for them. Clip looks its kind up
 * in a map shared by the whole process, and on a miss turns the kind into ffmpeg arguments and has
 * MakeClip write into ScratchDir.
 */
#include "ts_clips.h"

#include <map>
#include <memory>
#include <mutex>

#include "support/temp_dir.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

// The cast drops any fraction, so a kClipSeconds of 4.5 would still make 4 s clips.
const std::string kSeconds = std::to_string(static_cast<int>(kClipSeconds));

std::string Arguments(ClipKind kind) {
  switch (kind) {
    case ClipKind::kH264Aac:
      return "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -itsoffset 0.5 -f lavfi "
             "-i sine=frequency=440:sample_rate=48000 -t " +
             kSeconds +
             " -map 0:v -map 1:a -c:v libx264 -bf 3 -x264-params b-pyramid=normal -pix_fmt yuv420p -c:a aac -ac 2";
    case ClipKind::kMpeg2Mp2:
      return "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
             kSeconds + " -c:v mpeg2video -bf 2 -g 12 -c:a mp2 -b:a 192k -ac 2";
  }
  return "";
}

}  // namespace

const std::filesystem::path& ScratchDir() {
  static const orvatest::TempDir dir("tspush-e2e");
  return dir.path();
}

std::filesystem::path Clip(ClipKind kind) {
  static std::mutex lock;
  static std::map<ClipKind, std::filesystem::path> made;
  std::lock_guard guard(lock);
  if (const auto found = made.find(kind); found != made.end()) return found->second;
  const auto path = ScratchDir() / (kind == ClipKind::kH264Aac ? "h264aac.mp4" : "mpeg2mp2.mpg");
  // A failure is stored too, as an empty path, so later calls don't run ffmpeg again.
  made[kind] = MakeClip(Arguments(kind), path) ? path : std::filesystem::path();
  return made[kind];
}

}  // namespace tse2e
