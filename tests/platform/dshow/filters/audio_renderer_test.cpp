// The audio renderer's volume (IBasicAudio): the settings it takes, and how
// volume and balance scale the samples it plays.
#include <gtest/gtest.h>

#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "dshow/filters/pcm_volume.h"
#include "strmbase/render_interfaces.h"
#include "strmbase/uuids.h"

namespace {

TEST(AudioRendererVolume, TakesVolumeAndBalanceInTheirRangesOnly) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CComPtr<IBasicAudio> audio;
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicAudio,
                             reinterpret_cast<void**>(&audio)),
            S_OK);
  // Starts at 1 because 0 is expected: a getter that succeeds without writing would be noticed.
  LONG value = 1;
  EXPECT_EQ(audio->get_Volume(&value), S_OK);
  EXPECT_EQ(value, 0);  // full volume
  EXPECT_EQ(audio->get_Balance(&value), S_OK);
  EXPECT_EQ(value, 0);

  using Put = HRESULT (IBasicAudio::*)(LONG);
  using Get = HRESULT (IBasicAudio::*)(LONG*);
  // Pointers to the setter and getter let one table cover both volume and balance.
  struct Case {
    const char* what;
    Put put;
    Get get;
    LONG value;
    HRESULT expected;
    LONG kept;  // what the getter answers afterwards
  };
  // The rows share one renderer and depend on their order: a refused value must leave the one set
  // before it, so -10001 is rejected and the getter still answers -10000.
  const Case cases[] = {
      {"silence", &IBasicAudio::put_Volume, &IBasicAudio::get_Volume, -10000, S_OK, -10000},
      {"below silence", &IBasicAudio::put_Volume, &IBasicAudio::get_Volume, -10001, E_INVALIDARG, -10000},
      {"full", &IBasicAudio::put_Volume, &IBasicAudio::get_Volume, 0, S_OK, 0},
      {"above full", &IBasicAudio::put_Volume, &IBasicAudio::get_Volume, 1, E_INVALIDARG, 0},
      {"left only", &IBasicAudio::put_Balance, &IBasicAudio::get_Balance, -10000, S_OK, -10000},
      {"right only", &IBasicAudio::put_Balance, &IBasicAudio::get_Balance, 10000, S_OK, 10000},
      {"beyond the right", &IBasicAudio::put_Balance, &IBasicAudio::get_Balance, 10001, E_INVALIDARG, 10000},
      {"beyond the left", &IBasicAudio::put_Balance, &IBasicAudio::get_Balance, -10001, E_INVALIDARG, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((audio->*c.put)(c.value), c.expected);
    EXPECT_EQ((audio->*c.get)(&value), S_OK);
    EXPECT_EQ(value, c.kept);
  }
  EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
  EXPECT_EQ(audio->get_Balance(nullptr), E_POINTER);
  // The interface has to be gone before COM is shut down.
  audio.Release();
  CoUninitialize();
}

TEST(PcmVolume, ScalesByHundredthsOfADecibelAndTheBalanceLowersOneSide) {
  struct Case {
    const char* what;
    int channels;
    LONG volume;
    LONG balance;
    std::vector<int16_t> expected;  // from left 1000, right -1000 (mono: two samples of 1000, -1000)
  };
  // Settings are hundredths of a decibel: -602 is -6.02 dB, a factor of 10^(-6.02/20), about 0.5,
  // so 1000 becomes 500. A positive balance lowers the left side and a negative one the right.
  // With volume -602 and balance 602 the left gets -1204, a quarter, giving 250, and the right
  // only -602, giving -500.
  const Case cases[] = {
      {"full volume", 2, 0, 0, {1000, -1000}},
      {"-6.02 dB halves", 2, -602, 0, {500, -500}},
      {"silence", 2, -10000, 0, {0, 0}},
      {"balance to the right silences the left", 2, 0, 10000, {0, -1000}},
      {"balance to the left lowers the right", 2, 0, -602, {1000, -500}},
      {"volume and balance add up", 2, -602, 602, {250, -500}},
      {"mono samples are all left", 1, 0, 602, {500, -500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each row, because the samples are scaled in place.
    std::vector<int16_t> samples{1000, -1000};
    ApplyPcmVolume(samples.data(), samples.size(), c.channels, c.volume, c.balance);
    EXPECT_EQ(samples, c.expected);
  }
}

}  // namespace
