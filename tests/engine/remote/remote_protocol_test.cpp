// The remote-control protocol against a stand-in engine: commands, settings
// and key events, heartbeats and their time-out, audio levels, malformed
// frames, the command thread, and a load of clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/remote/remote_server.h"
#include "remote_client.h"
#include "support/wait_until.h"
#include "winbase/text.h"

namespace remotetest {
namespace {

using orvatest::WaitUntil;
using Clock = std::chrono::steady_clock;

class StandInEngine : public engine::IRemoteEngine {
 public:
  void StartBroadcast() override {
    Add("start");
    std::unique_lock guard(lock_);
    released_.wait(guard, [&] { return !holdStart_; });
  }
  void StopBroadcast() override { Add("stop"); }
  void NotifyRemoteState(int state) override { Add("state " + std::to_string(state)); }
  void RequestExit() override { Add("exit"); }
  void PostKey(int key, bool up) override { Add("key " + std::to_string(key) + (up ? " up" : " down")); }
  std::wstring XmlPath() override {
    std::lock_guard guard(lock_);
    return xmlPath_;
  }
  void LoadSettingsFromXml(const std::wstring& profile) override { Add("load " + winbase::ToNarrow(profile)); }
  void SetRtmpVideoBitrate(int bits) override { Add("bitrate " + std::to_string(bits)); }
  int GetAudioLevel(int channel) override { return channel == 0 ? left_.load() : right_.load(); }
  int AudioLevelInterval() override { return interval_.load(); }

  void SetXmlPath(std::wstring path) {
    std::lock_guard guard(lock_);
    xmlPath_ = std::move(path);
  }
  void HoldStart(bool hold) {
    {
      std::lock_guard guard(lock_);
      holdStart_ = hold;
    }
    released_.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  size_t Count(const std::string& call) {
    const auto calls = Calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }
  std::atomic<int> left_{0};
  std::atomic<int> right_{0};
  std::atomic<int> interval_{100};

 private:
  void Add(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }
  std::mutex lock_;
  std::condition_variable released_;
  bool holdStart_ = false;
  std::vector<std::string> calls_;
  std::wstring xmlPath_;
};

class RemoteProtocolTest : public ::testing::Test {
 protected:
  void Serve(int heartbeatMs) {
    server_ = std::make_shared<engine::CServer>(heartbeatMs, engine_);
    ASSERT_TRUE(server_->StartServer("127.0.0.1", 0));
  }
  void TearDown() override {
    if (server_) {
      EXPECT_TRUE(server_->StopServer());
    }
  }
  std::shared_ptr<StandInEngine> engine_ = std::make_shared<StandInEngine>();
  std::shared_ptr<engine::CServer> server_;
};

TEST_F(RemoteProtocolTest, CommandsRunInArrivalOrder) {
  Serve(engine::kHeartbeatIntervalMs);
  Client client(server_->Port());
  engine_->SetXmlPath(L"/tmp/profile.xml");
  std::vector<std::uint8_t> stream;
  for (const auto& frame : {Frame(2, 1), Frame(2, 2), Frame(3, 1, 0, 800), Frame(3, 7, 0, 5), Frame(2, 3), Frame(2, 4),
                            Frame(2, 99), Frame(9, 1)}) {
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(client.Send(stream));
  const std::vector<std::string> expected = {
      "start", "state 0", "stop", "state 1", "bitrate 800000", "exit", "stop", "state 1", "load /tmp/profile.xml",
      "start", "state 0"};
  ASSERT_TRUE(WaitUntil([&] { return engine_->Calls().size() >= expected.size(); }));
  EXPECT_EQ(engine_->Calls(), expected);

  // A reload without a profile only tells the host of a start.
  engine_->SetXmlPath(L"");
  ASSERT_TRUE(client.Send(Frame(2, 4)));
  ASSERT_TRUE(WaitUntil([&] { return engine_->Calls().size() == expected.size() + 1; }));
  EXPECT_EQ(engine_->Calls().back(), "state 0");

  ASSERT_TRUE(client.Send(Frame(1, 0x41, 0)));
  ASSERT_TRUE(client.Send(Frame(1, 0x41, 2)));
  ASSERT_TRUE(WaitUntil([&] { return engine_->Count("key 65 up") == 1; }));
  const auto calls = engine_->Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"key 65 down", "key 65 up"}));
}

TEST_F(RemoteProtocolTest, ASlowCommandStallsNeitherHeartbeatsNorOtherClients) {
  Serve(100);  // closed after 400 ms without a heartbeat
  engine_->HoldStart(true);
  Client commanding(server_->Port());
  Client watching(server_->Port());
  // One start runs (and waits), 16 wait behind it, the rest are dropped.
  ASSERT_TRUE(commanding.Send(Frame(2, 1)));
  ASSERT_TRUE(WaitUntil([&] { return engine_->Count("start") == 1; }));
  for (int count = 0; count < 19; ++count) ASSERT_TRUE(commanding.Send(Frame(2, 1)));
  const auto until = Clock::now() + std::chrono::milliseconds(1000);
  bool open = true;
  while (open && Clock::now() < until) {
    open = commanding.Send(Frame(0)) && watching.Send(Frame(0)) && watching.Read(50) && commanding.Read(0);
  }
  EXPECT_TRUE(open) << "clients that send heartbeats stay connected while a command runs";
  engine_->HoldStart(false);
  ASSERT_TRUE(WaitUntil([&] { return engine_->Count("state 0") == 1 + engine::kCommandQueueLimit; }));
  EXPECT_EQ(engine_->Count("start"), 1 + engine::kCommandQueueLimit);
}

TEST_F(RemoteProtocolTest, MalformedFramesCloseTheirClientOnly) {
  Serve(engine::kHeartbeatIntervalMs);
  Client good(server_->Port());
  for (const auto& bad : {Frame(0, 0, 0, 0, 4), Frame(0, 0, 0, 0, 70000), Frame(2, 1, 0, 0, 12)}) {
    Client client(server_->Port());
    ASSERT_TRUE(client.Send(bad));
    ASSERT_TRUE(WaitUntil([&] { return !client.Read(10); })) << "closed";
  }
  ASSERT_TRUE(good.Send(Frame(2, 2)));
  ASSERT_TRUE(WaitUntil([&] { return engine_->Count("stop") == 1; }));
  EXPECT_EQ(engine_->Count("start"), 0u) << "the truncated command ran";
}

TEST_F(RemoteProtocolTest, AudioLevelsGoOutWhenChangedAtMostOncePerInterval) {
  engine_->interval_ = 50;
  Serve(engine::kHeartbeatIntervalMs);
  Client client(server_->Port());
  engine_->left_ = 3;
  engine_->right_ = -4;
  ASSERT_TRUE(WaitUntil([&] {
    client.Read(10);
    return client.Received().size() >= 16;
  }));
  EXPECT_EQ(std::vector<std::uint8_t>(client.Received().begin(), client.Received().begin() + 16),
            (std::vector<std::uint8_t>{16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFC}));
  // Unchanged levels send nothing.
  for (auto until = Clock::now() + std::chrono::milliseconds(300); Clock::now() < until;) client.Read(20);
  EXPECT_EQ(client.Received().size(), 16u);
  // Levels that change all the time go out at most once per interval.
  const auto start = Clock::now();
  for (int level = 0; Clock::now() - start < std::chrono::milliseconds(500); ++level) {
    engine_->left_ = level;
    client.Read(1);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  for (auto until = Clock::now() + std::chrono::milliseconds(100); Clock::now() < until;) client.Read(20);
  const size_t frames = client.Received().size() / 16 - 1;
  EXPECT_GE(frames, 2u);
  EXPECT_LE(frames, static_cast<size_t>(elapsed / 50 + 2));
}

// With the default intervals: heartbeats from the fifth second, about one a
// second, and the connection closed after 20 s without a heartbeat from the client.
TEST_F(RemoteProtocolTest, ASilentClientGetsHeartbeatsAndIsClosedAfterTwentySeconds) {
  Serve(engine::kHeartbeatIntervalMs);
  Client client(server_->Port());
  const auto start = Clock::now();
  std::vector<double> heartbeats;
  ASSERT_TRUE(client.Send(Frame(3, 9)));  // a setting is no sign of life
  while (client.Read(100) && Clock::now() - start < std::chrono::seconds(30)) {
    while (client.Received().size() >= 8) {
      heartbeats.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      client.Received().erase(client.Received().begin(), client.Received().begin() + 8);
    }
  }
  // Never early; a loaded machine may serve the time-out and the heartbeats late.
  const double closed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(closed, 19.5);
  EXPECT_LT(closed, 30.0);
  ASSERT_FALSE(heartbeats.empty());
  EXPECT_GE(heartbeats.front(), 4.9);
  EXPECT_GE(heartbeats.size(), 8u);
  EXPECT_LE(heartbeats.size(), 16u);
}

size_t ResidentBytes() {
  std::ifstream status("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  status >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 200 clients that come and go, one that sends 1 MB of garbage and two that
// never read while the levels change every 50 ms: a client that sends its
// heartbeats gets every level and stays, the ones that never read are
// closed once 512 bytes wait for them, and the memory stays put.
TEST_F(RemoteProtocolTest, ALoadOfClientsLeavesWellBehavedOnesServed) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The load sets a pace (levels every 50 ms against 200 clients) and a
  // memory bound that a sanitized build on a loaded machine does not keep;
  // the server's threads and frames are checked by the other tests there.
  GTEST_SKIP() << "a load test at its pace needs a release build";
#endif
  engine_->interval_ = 50;
  server_ = std::make_shared<engine::CServer>(engine::kHeartbeatIntervalMs, engine_);
  server_->SetOutgoingLimit(512);
  ASSERT_TRUE(server_->StartServer("127.0.0.1", 0));
  const size_t residentAtStart = ResidentBytes();
  Client steady(server_->Port());
  Client neverReads[2] = {Client(server_->Port(), 1), Client(server_->Port(), 1)};
  std::atomic<bool> done{false};
  std::jthread churn([&] {
    for (int round = 0; round < 200; ++round) {
      Client passing(server_->Port());
      passing.Send(Frame(0));
    }
    Client garbage(server_->Port());
    std::vector<std::uint8_t> junk(1 << 20);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    garbage.Send(junk);
    done = true;
  });
  const auto start = Clock::now();
  bool neverReadingOpen = true;
  for (int level = 1; !done || neverReadingOpen || Clock::now() - start < std::chrono::seconds(1); ++level) {
    ASSERT_LT(Clock::now() - start, orvatest::kEventually) << "the clients that never read stay connected";
    engine_->left_ = level;
    ASSERT_TRUE(steady.Send(Frame(0)));
    ASSERT_TRUE(steady.Read(20)) << "the well-behaved client was closed";
    neverReadingOpen = false;
    for (auto& client : neverReads) neverReadingOpen = client.Send(Frame(0)) || neverReadingOpen;
  }
  churn.join();
  EXPECT_GT(steady.Received().size() / 16, 10u);
  EXPECT_EQ(engine_->Calls().size(), 0u) << "garbage ran a command";
  EXPECT_LT(ResidentBytes(), residentAtStart + (20u << 20));
}

}  // namespace
}  // namespace remotetest
