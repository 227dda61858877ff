// The engine's road for an encoder output that becomes an elementary-stream
// file: H.264 -> infinite pin tee -> dump filter, with the modules loaded by
// file name and CLSID as the engine loads them. The dump is a raw Annex B
// stream that ffprobe reads with every frame and ffmpeg decodes without an
// error. Two H.264 stages feed the road: the demux source reading an
// ffmpeg-made clip (run by graphrun), and the avcpack encoder module fed
// with synthetic pictures (run in process; it needs avcpack.so in the
// build's lib folder and says so when it is not there).
#include <gtest/gtest.h>

#include <fstream>

#include "common/module_utils.h"
#include "core/plugins/processing/bytesink/dump_interfaces.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "graph_harness.h"
#include "graphrun_process.h"
#include "media_probe.h"
#include "push_source.h"
#include "strmbase/evcode.h"
#include "support/temp_dir.h"
#include "video/video_format.h"
#include "winbase/text.h"

namespace processingtest {
namespace {

constexpr int kFrames = 50;  // two seconds at 25 frames/s
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr REFERENCE_TIME kInterval = 400000;
constexpr CLSID CLSID_H264Encoder = com::GuidLiteral("{A88889A8-3C2A-4A32-8EAA-755D491D02A0}");
const std::string kFanout = "fanout.so:{D3A24133-5686-4B7F-8710-782E8A079697}";
const std::string kDump = "bytesinkx.so:{DA67A541-8FEA-11D4-A908-00105A6758CF}";

const std::filesystem::path kLibFolder = ORVA_BUILD_LIB_DIR;

// The filter of that class from the module file in the build's lib folder.
CComPtr<IBaseFilter> ModuleFilter(const char* module, REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  const std::wstring path = winbase::ToWide((kLibFolder / module).string());
  CreateComObjectFromDll(path.c_str(), clsid, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

// The lavfi test source as I420 pictures, one vector per frame.
std::vector<std::vector<BYTE>> SyntheticPictures(const std::filesystem::path& folder) {
  const std::filesystem::path raw = folder / "pictures.yuv";
  if (!e2e::MakeClip("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v " + std::to_string(kFrames) +
                         " -pix_fmt yuv420p -f rawvideo",
                     raw)) {
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::vector<BYTE>> pictures;
  std::vector<BYTE> picture(kWidth * kHeight * 3 / 2);
  while (in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size()))) {
    pictures.push_back(picture);
  }
  return pictures;
}

void ExpectEveryFrameReadable(const std::filesystem::path& dump) {
  const auto probe = e2e::ProbeMedia(dump);
  ASSERT_EQ(probe.count("video"), 1u) << "ffprobe finds no video stream in the dump";
  EXPECT_EQ(probe.at("video").codec, "h264");
  EXPECT_EQ(probe.at("video").frames, kFrames);
  EXPECT_EQ(e2e::DecodeErrors(dump), "");
}

class H264DumpEndToEnd : public GraphTest {
 protected:
  orvatest::TempDir dir{"h264dump"};
};

TEST_F(H264DumpEndToEnd, TheDumpIsARawStreamWithEveryFrame) {
  const std::filesystem::path clip = dir / "clip.mp4";
  ASSERT_TRUE(e2e::MakeClip("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v " + std::to_string(kFrames) +
                                " -c:v libx264 -pix_fmt yuv420p -bf 3 -x264-params b-pyramid=normal -g 25",
                            clip));
  const std::filesystem::path dump = dir / "video.h264";
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source '" + clip.string() + "' --filter " + kFanout + " --sink " + kDump + " --dest '" +
                           dump.string() + "'",
                       120);
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectEveryFrameReadable(dump);
}

// Synthetic pictures -> avcpack -> tee -> dump; the end of the stream drains
// the pictures the encoder holds back, so every picture is in the file.
TEST_F(H264DumpEndToEnd, TheEncodersStreamThroughTheTeeIsDumpedWithEveryFrame) {
  if (!std::filesystem::exists(kLibFolder / "avcpack.so")) {
    GTEST_SKIP() << "avcpack.so, the H.264 encoder module, is not in this build; this road runs once it is";
  }
  const std::vector<std::vector<BYTE>> pictures = SyntheticPictures(dir.path());
  ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kFrames));
  const CMediaType i420 = video::VideoMediaType({MEDIASUBTYPE_I420, kWidth, kHeight, false, kInterval});
  Held<PushSource> source(new PushSource(i420, static_cast<LONG>(pictures[0].size())));
  CComPtr<IBaseFilter> encoder = ModuleFilter("avcpack.so", CLSID_H264Encoder);
  CComPtr<IBaseFilter> tee = ModuleFilter("fanout.so", CLSID_OrvaInfTee);
  CComPtr<IBaseFilter> dumpFilter = ModuleFilter("bytesinkx.so", CLSID_OrvaDump);
  ASSERT_TRUE(encoder && tee && dumpFilter);
  ASSERT_SUCCEEDED(Add(source.ref, L"Pictures"));
  ASSERT_SUCCEEDED(Add(encoder, L"H.264 encoder"));
  ASSERT_SUCCEEDED(Add(tee, L"Tee"));
  ASSERT_SUCCEEDED(Add(dumpFilter, L"Dump"));
  ASSERT_SUCCEEDED(graph->ConnectDirect(source->Output(), PinAt(encoder, 0), &i420));  // the pictures' own type
  ASSERT_SUCCEEDED(Connect(PinAt(encoder, 1), PinAt(tee, 0)));
  ASSERT_SUCCEEDED(Connect(PinAt(tee, 1), PinAt(dumpFilter, 0)));
  const std::filesystem::path dump = dir / "encoded.h264";
  CComQIPtr<IFileSinkFilter> sink(dumpFilter.p);
  ASSERT_TRUE(sink);
  ASSERT_SUCCEEDED(sink->SetFileName(dump.wstring().c_str(), nullptr));

  ASSERT_SUCCEEDED(control->Run());
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(source->Push(pictures[static_cast<std::size_t>(i)], i * kInterval, (i + 1) * kInterval), S_OK)
        << "picture " << i;
  }
  ASSERT_SUCCEEDED(source->EndOfStream());
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 60'000)) << "the dump did not see the end of the stream";
  ASSERT_SUCCEEDED(control->Stop());
  ExpectEveryFrameReadable(dump);
}

}  // namespace
}  // namespace processingtest
