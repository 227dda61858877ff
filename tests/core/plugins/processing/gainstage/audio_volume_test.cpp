// The audio volume filter in a paused graph: gains, volume, mute and the
// mono mix-down applied to pushed buffers, the levels its callbacks report,
// what it refuses, and its callback thread.
#include <functional>
#include <thread>

#include "core/plugins/processing/gainstage/wave_types.h"
#include "strmbase/evcode.h"
#include "volume_harness.h"
#include "winbase/waitable.h"

namespace processingtest {
namespace {

// Pushes small PCM buffers through the volume filter and compares both the samples that come out
// and the levels its callback reports. The table of GainCase entries feeds one parameterised test;
// the other tests drive the fixture's filter, source and renderer directly. The fixture has
// registered its levels recorder with the filter beforehand, and the callback comes on a thread of
// its own, so levels are read only after WaitForCalls. The mono mix-down shapes the output type
// and has to be chosen before Connect.
constexpr int kFrames = 4;

struct GainCase {
  const char* name;
  std::function<void(AudioVolume*)> setup;
  int channels;
  int bits;
  std::vector<int> frameIn;   // one frame, repeated kFrames times
  std::vector<int> frameOut;  // what each frame becomes (one sample in mono mode)
  std::vector<LONG> avg;      // levels of the first channels
  std::vector<LONG> max;
};

// Found by googletest through the argument's namespace, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

// With kFrames at 4, {10000, -20000} becomes eight interleaved samples, and a one-value mono frame
// becomes four.
std::vector<int> Repeat(const std::vector<int>& frame) {
  std::vector<int> samples;
  for (int i = 0; i < kFrames; ++i) samples.insert(samples.end(), frame.begin(), frame.end());
  return samples;
}

// Levels are measured after the gain but before clamping, on the 16-bit scale. +6 dB is a factor
// of 10^(6/20) = 1.9953, so 20000 gives a level of 39905 while the sample stops at 32767. 8-bit
// samples are centred first: 255 is 127, halved and cut to 63, stored as 191 and reported as 63 *
// 256. The mix-down averages: two samples of 30000 stay 30000, where a clamped sum would be 32767.
const GainCase kGainCases[] = {
    {"volume 50 halves every channel",
     [](AudioVolume* f) { f->SetVolume(50); },
     2,
     16,
     {10000, -20000},
     {5000, -10000},
     {5000, 10000},
     {5000, 10000}},
    {"+6 dB on channel 0 clamps the sample, not its level",
     [](AudioVolume* f) { f->SetGain(0, 6.0); },
     2,
     16,
     {20000, 20000},
     {32767, 20000},
     {39905, 20000},
     {39905, 20000}},
    {"the master gain changes no sample",
     [](AudioVolume* f) { f->SetGain(kMasterChannel, 10.0); },
     2,
     16,
     {1234, -4321},
     {1234, -4321},
     {1234, 4321},
     {1234, 4321}},
    {"mono mix-down: one sample per frame",
     [](AudioVolume* f) { f->SetMixToMono(true); },
     2,
     16,
     {30000, 30000},
     {30000},
     {30000, 30000},
     {30000, 30000}},
    {"channels past the sixth take channel 0's gain",
     [](AudioVolume* f) { f->SetGain(0, 20.0); },
     8,
     16,
     {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
     {10000, 1000, 1000, 1000, 1000, 1000, 10000, 10000},
     {10000, 1000, 1000, 1000, 1000, 1000},
     {10000, 1000, 1000, 1000, 1000, 1000}},
    {"8-bit PCM is unsigned around 128",
     [](AudioVolume* f) { f->SetVolume(50); },
     3,
     8,
     {255, 0, 128},
     {191, 64, 128},
     {63 * 256, 64 * 256, 0},
     {63 * 256, 64 * 256, 0}},
    {"8-bit PCM clamps to the byte",
     [](AudioVolume* f) {
       // +12 dB is a factor of 3.981: 200 is 72 above the centre and becomes 286, stored as 255;
       // 10 is 118 below and becomes -469, stored as 0. The levels keep 286 and 469, each times
       // 256.
       f->SetGain(0, 12.0);
       f->SetGain(1, 12.0);
     },
     2,
     8,
     {200, 10},
     {255, 0},
     {286 * 256, 469 * 256},
     {286 * 256, 469 * 256}},
    {"a muted filter is silent and reports no level",
     [](AudioVolume* f) { f->SetMute(TRUE); },
     2,
     16,
     {10000, -20000},
     {0, 0},
     {0, 0},
     {0, 0}},
    {"a volume set while muted waits for the unmute",
     [](AudioVolume* f) {
       // The order matters: the volume comes second, so it would end the silence if it were
       // applied to a muted filter at once.
       f->SetMute(TRUE);
       f->SetVolume(50);
     },
     1,
     16,
     {10000},
     {0},
     {0},
     {0}},
};

class GainCaseTest : public VolumeGraphTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainCaseTest, ProcessesAndMeasuresTheBuffer) {
  const GainCase& c = GetParam();
  // Done before Connect, because SetMixToMono is refused once the output is connected.
  c.setup(volume.object);
  Connect(PcmType(c.channels, c.bits));
  EXPECT_EQ(Process(Repeat(c.frameIn), c.bits), Repeat(c.frameOut));
  ASSERT_TRUE(levels.WaitForCalls(1));
  const AudioLevels got = levels.Last();
  for (int channel = 0; channel < kVolumeChannels; ++channel) {
    const std::size_t at = static_cast<std::size_t>(channel);
    // Channels without a listed level must report 0, so a stereo case also checks that the
    // channels from 2 up stay empty.
    EXPECT_EQ(got.avg[channel], at < c.avg.size() ? c.avg[at] : 0) << "average of channel " << channel;
    EXPECT_EQ(got.max[channel], at < c.max.size() ? c.max[at] : 0) << "peak of channel " << channel;
  }
}

// Test names allow only letters, digits and underscores, so the index stands in for the
// descriptive text.
INSTANTIATE_TEST_SUITE_P(Cases, GainCaseTest, ::testing::ValuesIn(kGainCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(VolumeGraphTest, UnmutingPutsBackTheGainsSetMeanwhile) {
  Connect(PcmType(1, 16));
  ASSERT_SUCCEEDED(volume->SetMute(TRUE));
  ASSERT_SUCCEEDED(volume->SetVolume(50));
  BOOL muted = FALSE;
  ASSERT_SUCCEEDED(volume->GetMute(&muted));
  EXPECT_TRUE(muted);
  EXPECT_EQ(Process({10000}, 16), std::vector<int>{0});
  ASSERT_SUCCEEDED(volume->SetMute(FALSE));
  EXPECT_EQ(Process({10000}, 16), std::vector<int>{5000});
}

TEST_F(VolumeGraphTest, OutOfRangeValuesAreRefused) {
  double gain = 0;
  LONG percent = 0;
  // The calls run in order while the array is built; the loop only compares results, and the reads
  // after it see the state all of them left behind.
  const std::pair<const char*, HRESULT> cases[] = {
      {"channel 6", volume->SetGain(6, 0.0)},
      {"channel -2", volume->SetGain(-2, 0.0)},
      {"-50.5 dB", volume->SetGain(0, -50.5)},
      {"+50.5 dB", volume->SetGain(0, 50.5)},
      {"GetGain of channel 6", volume->GetGain(6, &gain)},
      {"GetGain without a result", volume->GetGain(0, nullptr)},
      {"volume 101", volume->SetVolume(101)},
      {"volume -1", volume->SetVolume(-1)},
      {"GetVolume without a result", volume->GetVolume(nullptr)},
      {"GetMixToMono without a result", volume->GetMixToMono(nullptr)},
  };
  for (const auto& [name, hr] : cases) EXPECT_EQ(hr, E_FAIL) << name;
  EXPECT_EQ(volume->SetCallback(this, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->RemoveCallback(this, nullptr), E_INVALIDARG);
  ASSERT_SUCCEEDED(volume->GetGain(0, &gain));
  EXPECT_EQ(gain, 0.0) << "a refused gain was stored";
  ASSERT_SUCCEEDED(volume->SetGain(kMasterChannel, 10.0));
  ASSERT_SUCCEEDED(volume->GetGain(kMasterChannel, &gain));
  EXPECT_EQ(gain, 10.0);
  ASSERT_SUCCEEDED(volume->GetVolume(&percent));
  EXPECT_EQ(percent, 100) << "the master gain reached the channels";
}

TEST_F(VolumeGraphTest, EveryVolumeReadsBackAsSet) {
  // Goes through all 101 settings, as a rounding loss could show at some percentages only.
  for (LONG percent = 0; percent <= 100; ++percent) {
    ASSERT_SUCCEEDED(volume->SetVolume(percent));
    LONG got = -1;
    ASSERT_SUCCEEDED(volume->GetVolume(&got));
    EXPECT_EQ(got, percent);
  }
}

TEST_F(VolumeGraphTest, MixToMonoIsFixedOnceTheOutputIsConnected) {
  ASSERT_SUCCEEDED(volume->SetMixToMono(true));
  Connect(PcmType(2, 16, 44100, true));
  EXPECT_EQ(volume->SetMixToMono(false), E_FAIL);
  bool mono = false;
  ASSERT_SUCCEEDED(volume->GetMixToMono(&mono));
  EXPECT_TRUE(mono);
  AM_MEDIA_TYPE connected{};
  ASSERT_SUCCEEDED(renderer->Input()->ConnectionMediaType(&connected));
  const auto& output = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(connected.pbFormat);
  EXPECT_EQ(output.Format.nChannels, 1);
  EXPECT_EQ(output.Format.nBlockAlign, 2);
  EXPECT_EQ(output.Format.nAvgBytesPerSec, 2u * 44100);
  // 0x4 is the front centre speaker.
  EXPECT_EQ(output.dwChannelMask, 0x4u) << "a mono stream keeps a stereo speaker mask";
  FreeMediaType(connected);
}

// A type change in the stream keeps a mono output mono, and the mix-down
// stops at the end of the output buffer (one second of the first format)
// when the new format brings more frames than that.
TEST_F(VolumeGraphTest, MonoMixDownFollowsATypeChangeWithinTheOutputBuffer) {
  constexpr DWORD kRate = 8000;
  ASSERT_SUCCEEDED(volume->SetMixToMono(true));
  Connect(PcmType(2, 16, kRate), 3 * 6 * 2 * kRate);
  const std::vector<BYTE> threeSeconds(3 * 6 * 2 * kRate, 0x01);
  ASSERT_SUCCEEDED((*source)->PushWithType(threeSeconds, PcmType(6, 16, kRate)));
  ASSERT_TRUE(renderer->WaitForSamples(1));
  // 288000 bytes hold 24000 frames of 12 bytes, which would need 48000 bytes as 16-bit mono. The
  // output buffer has 2 * 2 * 8000 = 32000, so 16000 frames are kept.
  EXPECT_EQ(renderer->Received()[0].payload.size(), 2u * 2 * kRate) << "not the whole output buffer";
  AM_MEDIA_TYPE connected{};
  ASSERT_SUCCEEDED(PinAt(volume.ref, 1)->ConnectionMediaType(&connected));
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(connected.pbFormat)->nChannels, 1);
  FreeMediaType(connected);
}

TEST_F(VolumeGraphTest, OnlyProcessableTypesConnect) {
  // The types spoiled here start from 16-bit stereo, which is accepted further down, and differ
  // from it in one field, so a refusal points at that field.
  CMediaType wrongBlock = PcmType(2, 16);
  reinterpret_cast<WAVEFORMATEX*>(wrongBlock.pbFormat)->nBlockAlign = 2;
  CMediaType float32 = PcmType(2, 16);
  reinterpret_cast<WAVEFORMATEX*>(float32.pbFormat)->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  CMediaType shortFormat = PcmType(2, 16);
  // WAVEFORMATEX is 18 bytes long, so 16 leaves out its last field.
  shortFormat.cbFormat = 16;
  const std::pair<const char*, CMediaType> refused[] = {
      {"24-bit", PcmType(2, 24)},
      {"float tag", float32},
      {"block size of one channel", wrongBlock},
      {"cut format block", shortFormat},
      {"extensible without its extension",
       [] {
         CMediaType t = PcmType(2, 16, 48000, true);
         // The tag still announces an extension, but the block now ends where it would begin.
         t.cbFormat = sizeof(WAVEFORMATEX);
         return t;
       }()},
  };
  for (const auto& [name, type] : refused) {
    EXPECT_EQ(volume->CheckInputType(&type), VFW_E_TYPE_NOT_ACCEPTED) << name;
  }
  for (const CMediaType& type : {PcmType(1, 8), PcmType(2, 16), PcmType(6, 16, 44100, true)}) {
    EXPECT_EQ(volume->CheckInputType(&type), S_OK);
  }
  const CMediaType stereo = PcmType(2, 16);
  const CMediaType mono = OutputTypeOf(stereo, true);
  // The mono mix-down is off here, so stereo samples come out and only a stereo output type
  // matches them.
  EXPECT_EQ(volume->CheckTransform(&stereo, &stereo), S_OK);
  EXPECT_EQ(volume->CheckTransform(&stereo, &mono), E_FAIL) << "the output would not describe the data";
}

// A type change in the stream is checked like a connection: a block size of
// one byte for eight 16-bit channels would walk the buffers 16 times too fast.
TEST_F(VolumeGraphTest, AnUnprocessableTypeChangeIsRefused) {
  Connect(PcmType(2, 16));
  CMediaType damaged = PcmType(8, 16);
  reinterpret_cast<WAVEFORMATEX*>(damaged.pbFormat)->nBlockAlign = 1;
  EXPECT_EQ((*source)->PushWithType(std::vector<BYTE>(64, 1), damaged), VFW_E_INVALIDMEDIATYPE);
  // The error returned to the source is not enough: an application learns of it through the
  // graph's event queue.
  EXPECT_TRUE(WaitForEvent(EC_ERRORABORT, 20'000)) << "the graph did not hear of it";
  EXPECT_EQ(renderer->Received().size(), 0u);
}

// A second function, so one pass of the callback thread can be told apart.
void MarkPass(void* context, AudioLevels levels) { LevelRecorder::Callback(context, levels); }

TEST_F(VolumeGraphTest, ACallbackRegisteredTwiceKeepsItsFirstContext) {
  LevelRecorder other;
  // A callback is known by its function alone: the call succeeds, but the new context is not
  // taken.
  ASSERT_SUCCEEDED(volume->SetCallback(&other, &LevelRecorder::Callback));  // already there with &levels
  Connect(PcmType(1, 16));
  Process({100}, 16);
  ASSERT_TRUE(levels.WaitForCalls(1));
  EXPECT_EQ(other.Calls(), 0);
  EXPECT_EQ(levels.Contexts(), std::vector<void*>{&levels});

  // Removed with another context, it is gone all the same: the next pass
  // (the one that reaches the marker) leaves it out.
  LevelRecorder marker;
  ASSERT_SUCCEEDED(volume->SetCallback(&marker, &MarkPass));
  ASSERT_SUCCEEDED(volume->RemoveCallback(&other, &LevelRecorder::Callback));
  Process({100}, 16);
  // Once the marker was called, the second pass has run; without this wait a count of 1 could just
  // mean that it is still to come.
  ASSERT_TRUE(marker.WaitForCalls(1));
  EXPECT_EQ(levels.Calls(), 1);
}

}  // namespace
}  // namespace processingtest
