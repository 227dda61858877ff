// The dump filter when its disk fills up or stops taking data: the graph
// hears of it with EC_ERRORABORT, what was written stays, and the recording
// waits for the graph to run again. The full disk is a small tmpfs the test
// mounts; the stalled disk a pipe nobody reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "dump_harness.h"

namespace processingtest {
namespace {

constexpr std::size_t kBlock = 100'000;

class DumpFullDiskTest : public DumpGraphTest {
 protected:
  void TearDown() override {
    DumpGraphTest::TearDown();
    if (mounted_) orvatest::RunCommand("umount '" + disk_.path().string() + "'");
  }
  void Mount(const std::string& size) {
    mounted_ = orvatest::RunCommand("mount -t tmpfs -o size=" + size + " tmpfs '" + disk_.path().string() +
                                    "' 2>/dev/null") == 0;
    if (!mounted_) GTEST_SKIP() << "mounting a tmpfs is not permitted here, so no disk can be filled";
  }

  orvatest::TempDir disk_{"dumpdisk"};
  bool mounted_ = false;
};

TEST_F(DumpFullDiskTest, AFullDiskRaisesTheEventAndKeepsWhatWasWritten) {
  Mount("256k");
  const std::filesystem::path file = disk_.path() / "full.bin";
  Connect(file);
  ASSERT_SUCCEEDED(control->Run());
  std::vector<BYTE> pushed;
  HRESULT hr = S_OK;
  for (int i = 0; i < 10 && hr == S_OK; ++i) {
    const std::vector<BYTE> block = TestBlock(kBlock, i);
    hr = Push(block);
    pushed.insert(pushed.end(), block.begin(), block.end());
  }
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  LONG_PTR reason = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 20'000, &reason));
  EXPECT_EQ(static_cast<HRESULT>(reason), HRESULT_FROM_WIN32(ERROR_DISK_FULL));

  const std::vector<BYTE> kept = ReadFile(file);
  EXPECT_GE(kept.size(), 2 * kBlock) << "blocks that fitted were lost";
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), pushed.begin())) << "the file is not what was pushed";
  EXPECT_EQ(Push(TestBlock(kBlock, 99)), S_FALSE) << "the recording went on after the failure";

  // A pause does not start the recording again; running does.
  ASSERT_SUCCEEDED(control->Stop());
  ASSERT_SUCCEEDED(control->Pause());
  EXPECT_EQ(Push(TestBlock(10, 0)), S_FALSE);
  ASSERT_SUCCEEDED(control->Run());
  EXPECT_EQ(Push(TestBlock(10, 0)), S_OK);
}

// The bytes held for a last, partial block are written at the close, and a
// disk too full for them is reported like any other full disk.
TEST_F(DumpFullDiskTest, TheLastBytesAreCheckedAtTheClose) {
  Mount("64k");
  SetDumpOption(L"WriteAlignedBlocks", 4096);
  Connect(disk_.path() / "tail.bin");
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(Push(TestBlock(64 * 1024 + 100, 0)), S_OK) << "the whole blocks did not fit";
  ASSERT_SUCCEEDED(control->Stop());
  LONG_PTR reason = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 20'000, &reason));
  EXPECT_EQ(static_cast<HRESULT>(reason), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(std::filesystem::file_size(disk_.path() / "tail.bin"), 64u * 1024);
}

class DumpStallTest : public DumpGraphTest {};

// Overlapped writes into a pipe nobody reads: the fourth pending write
// waits 5 s, then the graph hears of the delay and the recording stops.
TEST_F(DumpStallTest, StalledOverlappedWritesRaiseTheDelayEvent) {
  constexpr std::size_t kLargerThanAPipe = 2 << 20;
  const std::filesystem::path fifo = folder / "stalled";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  SetDumpOption(L"OverlappedIo", 1);
  Connect(fifo, kLargerThanAPipe);
  ASSERT_SUCCEEDED(control->Run());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Push(TestBlock(kLargerThanAPipe, i)), S_OK) << "write " << i;
  EXPECT_EQ(Push(TestBlock(kLargerThanAPipe, 3)), S_FALSE);
  LONG_PTR reason = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 20'000, &reason));
  EXPECT_EQ(static_cast<HRESULT>(reason), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
  EXPECT_EQ(Push(TestBlock(10, 0)), S_FALSE) << "the recording went on after the stall";

  // Reading lets the abandoned write end, after which its thread closes the pipe.
  std::vector<BYTE> drain(1 << 16);
  for (int reads = 0; reads < 1000 && read(reader, drain.data(), drain.size()) != 0;) {
    if (errno == EAGAIN) ++reads, usleep(1000);
  }
  close(reader);
}

}  // namespace
}  // namespace processingtest
