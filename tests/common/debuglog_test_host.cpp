// A host redirecting a module's log to its own file or handle, with a shared
// lock, and giving it back to the registry configuration.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/owned_lock.h"
#include "debuglog_test_fixture.h"
#include "winbase/file.h"

namespace debuglogtest {
namespace {

using namespace std::chrono_literals;

class DebugLogHostTest : public DebugLogTest {
 protected:
  // Registry levels TIMING 1, TRACE 1, MEMORY 2 and the target engine.log.
  void InitWithRegistryTarget() {
    SetDword(HKEY_CURRENT_USER, kModuleKey, L"TIMING", 1);
    SetDword(HKEY_CURRENT_USER, kModuleKey, L"TRACE", 1);
    SetDword(HKEY_CURRENT_USER, kModuleKey, L"MEMORY", 2);
    SetLogToFile(WidePath("engine.log"));
    InitEngine();
  }
};

// The highest level at which a category is written (levels up to 10 tried).
DWORD LevelOf(DWORD category) {
  DWORD level = 0;
  while (level < 10 && orvaDbgCheckModuleLevel(category, level + 1)) ++level;
  return level;
}

// True when a line logged on another thread is written while this thread
// holds `lock`. A write that takes the lock cannot finish before the release.
bool WriteFinishesWhileLockIsHeld(COwnedLock& lock, std::chrono::milliseconds wait) {
  lock.Lock();
  auto write = std::async(std::launch::async, [] { orvaDbgLog(ERROR, 0, L"written under the lock"); });
  bool finished = write.wait_for(wait) == std::future_status::ready;
  lock.Unlock();
  write.wait();
  return finished;
}

TEST_F(DebugLogHostTest, SetLogFileSetsHostLevelsAndTheLockAndGivesBack) {
  InitWithRegistryTarget();
  COwnedLock lock;
  EXPECT_EQ(orvaDbgSetLogFile(WidePath("host.log").c_str(), 4, &lock), 0);
  EXPECT_EQ(LevelOf(TRACE), 4u);
  EXPECT_EQ(LevelOf(ERROR), 4u);
  EXPECT_EQ(LevelOf(CUSTOM1), 4u);
  EXPECT_EQ(LevelOf(TIMING), 1u);
  EXPECT_EQ(LevelOf(MEMORY), 2u);
  EXPECT_EQ(LevelOf(LOCKING), 0u);
  EXPECT_FALSE(WriteFinishesWhileLockIsHeld(lock, 200ms));
  std::string host = ReadText(Path("host.log"));
  EXPECT_NE(host.find("=== orvaLogInit === Module: "), std::string::npos);
  EXPECT_NE(host.find("written under the lock\r\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("engine.log")).find("Closing Log: engine.so\r\n"), std::string::npos);

  EXPECT_EQ(orvaDbgSetLogFile(L"", 0, nullptr), 0);
  EXPECT_EQ(LevelOf(TRACE), 1u);
  EXPECT_EQ(LevelOf(ERROR), 0u);
  EXPECT_EQ(LevelOf(CUSTOM1), 0u);
  EXPECT_TRUE(WriteFinishesWhileLockIsHeld(lock, 10s));
  // The registry target was rotated and opened again.
  EXPECT_NE(ReadText(Path("engine.1.log")).find("Closing Log: engine.so\r\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("engine.log")).find("written under the lock\r\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("host.log")).find("Closing Log: engine.so\r\n"), std::string::npos);
}

TEST_F(DebugLogHostTest, GivingBackWithoutARegistryTargetClosesTheOutputAndDropsTheLock) {
  InitEngine();
  COwnedLock lock;
  orvaDbgSetLogFile(WidePath("host.log").c_str(), 3, &lock);
  EXPECT_EQ(orvaDbgSetLogFile(nullptr, 0, nullptr), 0);
  EXPECT_FALSE(orvaDbgIsLogOpen());
  EXPECT_EQ(LevelOf(TRACE), 3u);  // a null name only closes
  orvaDbgSetLogFile(WidePath("host.log").c_str(), 3, &lock);
  orvaDbgSetLogFile(L"", 0, nullptr);
  EXPECT_FALSE(orvaDbgIsLogOpen());
  EXPECT_EQ(LevelOf(TRACE), 0u);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(WriteFinishesWhileLockIsHeld(lock, 10s));
  testing::internal::GetCapturedStderr();
}

TEST_F(DebugLogHostTest, SetLogHandleWritesToTheHostHandleWithoutBannerAndNeverClosesIt) {
  InitWithRegistryTarget();
  HANDLE file = CreateFileW(WidePath("host.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  COwnedLock lock;
  EXPECT_EQ(orvaDbgSetLogHandle(file, 3, &lock), 0);
  EXPECT_EQ(orvaDbgGetLogHandle(), file);
  EXPECT_EQ(LevelOf(CUSTOM1), 3u);
  EXPECT_EQ(LevelOf(MEMORY), 2u);
  EXPECT_FALSE(WriteFinishesWhileLockIsHeld(lock, 200ms));

  EXPECT_EQ(orvaDbgSetLogHandle(nullptr, 0, nullptr), 1);
  EXPECT_FALSE(orvaDbgIsLogOpen());
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "host line\r\n", 11, &written, nullptr));  // still the host's
  CloseHandle(file);
  std::string host = ReadText(Path("host.log"));
  EXPECT_EQ(host.find("orvaLogInit"), std::string::npos);
  EXPECT_NE(host.find("written under the lock\r\nClosing Log: engine.so\r\nhost line\r\n"), std::string::npos)
      << host;

  // INVALID_HANDLE_VALUE gives the log back without rotating the registry target.
  EXPECT_EQ(orvaDbgSetLogHandle(INVALID_HANDLE_VALUE, 0, nullptr), 0);
  EXPECT_TRUE(orvaDbgIsLogOpen());
  EXPECT_EQ(LevelOf(CUSTOM1), 0u);
  EXPECT_EQ(LevelOf(TRACE), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("engine.1.log")));
  orvaDbgLog(ERROR, 0, L"back in the registry target");
  EXPECT_NE(ReadText(Path("engine.log")).find("back in the registry target\r\n"), std::string::npos);
}

// Eight threads write through one lock into one file: four through this
// module's log, four through handles of their own (as other modules that
// share the host's lock do). Every line must arrive whole.
TEST_F(DebugLogHostTest, EightThreadsThroughOneLockNeverTearALine) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  InitEngine();
  COwnedLock lock;
  const std::wstring path = WidePath("shared.log");
  orvaDbgSetLogFile(path.c_str(), 1, &lock);

  auto body = [](int thread, int line) { return std::string(10 + (thread * 131 + line * 37) % 1500, 'a' + thread); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HANDLE own = t % 2 ? CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, 0, nullptr)
                         : INVALID_HANDLE_VALUE;
      for (int i = 0; i < kLines; ++i) {
        if (own == INVALID_HANDLE_VALUE) {
          orvaDbgLog(TRACE, 1, L"thread %d line %d %hs", t, i, body(t, i).c_str());
          continue;
        }
        std::string text = winbase::FormatA("other\t(%4x) thread %d line %d %s\r\n", GetCurrentThreadId(), t, i,
                                            body(t, i).c_str());
        COwnedLockGuard guard(lock);
        DWORD written = 0;
        WriteFile(own, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      }
      if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
    });
  }
  for (std::thread& thread : threads) thread.join();
  orvaDbgCloseLog();

  std::string text = ReadText(Path("shared.log"));
  std::vector<int> linesOf(kThreads, 0);
  std::size_t start = text.find("Module Path: ");
  ASSERT_NE(start, std::string::npos);
  start = text.find("\r\n", start) + 2;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = text.substr(start, end - start);
    if (line.rfind("Closing Log: ", 0) == 0) continue;
    int thread = -1;
    int number = -1;
    std::size_t at = line.find(" thread ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, " thread %d line %d", &thread, &number), 2) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    std::string expected = winbase::FormatA(" thread %d line %d %s", thread, number, body(thread, number).c_str());
    ASSERT_EQ(line.substr(at), expected);
    ++linesOf[thread];
  }
  EXPECT_EQ(start, text.size());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(linesOf[t], kLines) << t;
}

}  // namespace
}  // namespace debuglogtest
