// The volume filter's callback thread: a callback that never returns holds
// up neither the audio nor the filter's destruction.
#include <future>

#include "volume_harness.h"
#include "winbase/waitable.h"

namespace processingtest {
namespace {

// Lives as long as the process: an abandoned callback thread still waits on it.
struct Blocker {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};
Blocker& TheBlocker() {
  static Blocker* blocker = new Blocker;
  return *blocker;
}

void BlockUntilReleased(void*, AudioLevels) {
  SetEvent(TheBlocker().entered);
  WaitForSingleObject(TheBlocker().release, 60'000);
}

TEST_F(VolumeGraphTest, ABlockedCallbackHoldsUpNeitherAudioNorDestruction) {
  ResetEvent(TheBlocker().entered);  // set by an earlier run of this test
  ResetEvent(TheBlocker().release);
  ASSERT_SUCCEEDED(volume->SetCallback(nullptr, &BlockUntilReleased));
  Connect(PcmType(2, 16));
  Process({1, 2}, 16);
  ASSERT_EQ(WaitForSingleObject(TheBlocker().entered, 20'000), WAIT_OBJECT_0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Process({1, 2}, 16), (std::vector<int>{1, 2}));

  ASSERT_SUCCEEDED(control->Stop());
  ASSERT_SUCCEEDED(graph->RemoveFilter(volume.ref));
  auto released = std::async(std::launch::async, [this] { volume.ref.Release(); });
  EXPECT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the filter's release waits for the blocked callback";
  SetEvent(TheBlocker().release);
}

}  // namespace
}  // namespace processingtest
