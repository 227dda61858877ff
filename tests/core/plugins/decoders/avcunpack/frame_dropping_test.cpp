// Frame dropping under a slow renderer: a renderer that needs 1.5 frame
// intervals per picture reports its lateness upstream as quality messages.
// Its clock is its own (a picture that comes early waits until it is due,
// each picture takes the render time), so what it reports depends on the
// decoder's choices alone, not on how busy the machine is. With DroppingMode 1 or 2 avcunpack skips non-reference
// B pictures first and the lateness stays below 300 ms once 3 s have
// passed, every picture it delivers being ffmpeg's picture of that time;
// with DroppingMode 0 nothing is dropped and the lateness keeps growing.
//
// Threads: the graph's streaming thread runs the renderer's Receive (records
// under the renderer's mutex) and, inside it, the decoder's AlterQuality; the
// test thread reads the records after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "h264_clips.h"
#include "strmbase/basefilter.h"
#include "strmbase/evcode.h"
#include "strmbase/inputpin.h"
#include "support/temp_dir.h"
#include "winbase/registry.h"

namespace avctest {
namespace {

constexpr REFERENCE_TIME kInterval = 400000;    // 25 frames/s
constexpr REFERENCE_TIME kRenderTime = 600000;  // 1.5 intervals
constexpr CLSID CLSID_SlowRenderer = com::GuidLiteral("{6A51C2B8-0F7E-4E0E-9D5C-6B1E2A8C0051}");

struct Rendered {
  REFERENCE_TIME start;
  REFERENCE_TIME late;
  std::vector<BYTE> bytes;
};

class SlowRenderer : public CBaseFilter {
 public:
  SlowRenderer() : CBaseFilter(L"Slow renderer", nullptr, &lock_, CLSID_SlowRenderer) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  IPin* Input() { return pin_.get(); }
  std::vector<Rendered> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(SlowRenderer* renderer, HRESULT* hr)
        : CBaseInputPin(L"Slow renderer pin", renderer, &renderer->lock_, hr, L"In"), renderer_(renderer) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->subtype == MEDIASUBTYPE_I420 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Receive(IMediaSample* sample) override {
      const HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      REFERENCE_TIME start = 0, stop = 0;
      sample->GetTime(&start, &stop);
      const REFERENCE_TIME late = renderer_->Render(start);
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      renderer_->Record(Rendered{start, late, std::vector<BYTE>(data, data + sample->GetActualDataLength())});
      CComPtr<IQualityControl> upstream;
      if (GetConnected() &&
          SUCCEEDED(GetConnected()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream)))) {
        upstream->Notify(renderer_, Quality{Famine, 1000, late, start});
      }
      return S_OK;
    }
    HRESULT EndOfStream() override {
      renderer_->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }

   private:
    SlowRenderer* renderer_;
  };

  // The lateness of a picture due at `start` on the renderer's clock, which
  // waits for a picture that is early and moves on by the render time.
  REFERENCE_TIME Render(REFERENCE_TIME start) {
    clock_ = std::max(clock_, start);
    const REFERENCE_TIME late = clock_ - start;
    clock_ += kRenderTime;
    return late;
  }
  void Record(Rendered frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }

  CCritSec lock_;
  std::unique_ptr<Pin> pin_;
  REFERENCE_TIME clock_ = 0;  // the streaming thread's only
  std::mutex mutex_;
  std::vector<Rendered> frames_;
};

class FrameDroppingTest : public ::testing::TestWithParam<int> {
 protected:
  std::vector<Rendered> Play(int droppingMode) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, kAvcunpackKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD dropping = static_cast<DWORD>(droppingMode);
    RegSetValueExA(key, "DroppingMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dropping), sizeof dropping);
    // Every picture deblocked, so the pictures delivered are ffmpeg's to the bit (skipping
    // deblocking, as the automatic mode does at high levels, changes them).
    const DWORD deblocking = 2;
    RegSetValueExA(key, "DeblockingMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&deblocking), sizeof deblocking);
    RegCloseKey(key);
    videotest::VideoGraph graph;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> decoder(static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr)));
    auto* source = new videotest::FrameSource(type_, packets_.frames);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* renderer = new SlowRenderer();
    CComPtr<IBaseFilter> rendererRef(renderer);
    graph.Add(sourceRef, L"source");
    graph.Add(decoder, L"decoder");
    graph.Add(rendererRef, L"renderer");
    const CMediaType i420 = videotest::VideoType(MEDIASUBTYPE_I420, packets_.width, packets_.height);
    EXPECT_EQ(graph.Connect(source->Output(), videotest::FreePin(decoder, PINDIR_INPUT), &type_), S_OK);
    EXPECT_EQ(graph.Connect(videotest::FreePin(decoder, PINDIR_OUTPUT), renderer->Input(), &i420), S_OK);
    EXPECT_EQ(graph.RunToEnd(120000), S_OK);
    return renderer->Frames();
  }

  void SetUp() override {
    const auto clip = dir_ / "clip.mp4";
    // Main profile with x264's B-pyramid: two of every three B pictures are not references.
    ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 6 -c:v libx264 -profile:v main", clip));
    packets_ = ReadPackets(clip);
    type_ = Avc1Type(packets_);
    reference_ = ReferenceMd5s(clip);
    ASSERT_EQ(reference_.size(), 150u);
    types_ = ProbeFrameTypes(clip);
  }

  orvatest::TempDir dir_{"orva-avcunpack"};
  Packets packets_;
  CMediaType type_;
  std::vector<std::string> reference_;
  std::vector<char> types_;  // by presentation index
};

TEST_P(FrameDroppingTest, LateDecodingSkipsNonReferencePicturesAndCatchesUp) {
  const std::vector<Rendered> frames = Play(GetParam());
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), 150u);
  std::vector<videotest::Received> pictures;
  for (const Rendered& frame : frames) {
    if (frame.start >= 3 * 10000000) {
      EXPECT_LT(frame.late, 3000000) << "at " << frame.start;
    }
    pictures.push_back(videotest::Received{frame.bytes});
  }
  const std::vector<std::string> md5s = Md5sOf(pictures, packets_.width, packets_.height, dir_.path());
  ASSERT_EQ(md5s.size(), frames.size());
  // Skip levels skip non-reference pictures only; group-tail skipping (mode 2, above level 10)
  // also skips the pictures after it up to the next intra picture.
  std::vector<bool> delivered(reference_.size());
  for (const Rendered& frame : frames) delivered[static_cast<size_t>(frame.start / kInterval)] = true;
  if (GetParam() == 1) {
    for (size_t i = 0; i < delivered.size(); ++i) {
      if (!delivered[i]) {
        EXPECT_EQ(types_[i], 'B') << "picture " << i;
      }
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t index = static_cast<size_t>(frames[i].start / kInterval);
    ASSERT_LT(index, reference_.size());
    EXPECT_EQ(md5s[i], reference_[index]) << "picture at " << frames[i].start;
  }
}

INSTANTIATE_TEST_SUITE_P(DroppingModes, FrameDroppingTest, ::testing::Values(1, 2));

TEST_F(FrameDroppingTest, WithoutDroppingEveryPictureComesAndTheLatenessGrows) {
  const std::vector<Rendered> frames = Play(0);
  ASSERT_EQ(frames.size(), 150u);
  EXPECT_GT(frames.back().late, frames[75].late + 1000000);  // 75 pictures later, more than 100 ms later still
}

}  // namespace
}  // namespace avctest
