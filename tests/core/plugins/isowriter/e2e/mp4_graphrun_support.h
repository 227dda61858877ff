// What the MP4 writer's graphrun runs share: the module's classes, clips made
// once per test program by ffmpeg with real encoders' defaults, graphrun
// lines, the status values of its events, and a file's brand.
#pragma once

#include <string>
#include <vector>

#include "graphrun_process.h"
#include "tests/support/temp_dir.h"
#include "winbase/types.h"

namespace mp4e2e {

inline const std::string kMuxer = "isowriter.so:{78D670BF-49B5-4A3B-BB8C-E2A36E688FCF}";
inline const std::string kBroadcastWriter = "isowriter.so:{C2FB362B-CE6C-4797-BC16-F81976DFEF61}";

enum class ClipKind {
  kH264Aac,      // 4 s: libx264 -bf 3 with B pyramid at 29.97 fps, AAC starting 0.5 s later
  kLongH264Aac,  // 35 s: libx264 with a key frame every 1.92 s, AAC
};

// The clip's path; empty when ffmpeg could not make it.
std::string Clip(ClipKind kind);
const orvatest::TempDir& ScratchDir();
// ffmpeg -nostdin -v error -y <arguments> <path>; false when it failed.
bool MakeClip(const std::string& arguments, const std::string& path);

// graphrun with the sink writing `dest`, then `extra` arguments.
e2e::GraphrunResult Record(const std::string& source, const std::string& sink, const std::string& dest,
                           const std::string& extra = "");
// The status values of the MP4 status events, in order, and the finished files' names of status 2.
std::vector<int> MuxStatuses(const std::string& output);
std::vector<std::string> FinishedFiles(const std::string& output);

// The major brand of the file's ftyp box.
std::string MajorBrand(const std::string& path);
// Packets of the first stream of a kind ("v", "a") that ffprobe reads; -1 when none.
int CountPackets(const std::string& path, const std::string& kind);

// Sets a DWORD in the current user's registry (the test's own folder), seen by graphrun.
void SetRegistryNumber(const wchar_t* key, const wchar_t* name, DWORD value);

// The latest presentation time (s) of the video samples the writer logged (its trace at level 7).
double LastLoggedVideoTime(const std::string& output);
// graphrun with the writer's trace on, sent `signal` once the writer has taken `frames` video
// units (so a loaded machine only makes the run longer; SIGKILL as GraphrunProcess::Crash); its exit
// status and output.
e2e::GraphrunResult RecordUntilSignal(const std::string& arguments, int frames, int signal);

}  // namespace mp4e2e
