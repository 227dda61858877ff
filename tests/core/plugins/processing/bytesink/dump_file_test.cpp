// One dump file with direct (unbuffered) I/O: writes of any size reach the
// file whole, in blocks aligned to the device's logical block size, so the
// file keeps direct I/O where the file system offers it, and falls back to
// buffered writes where it refuses it (tmpfs on older kernels).
#include "core/plugins/processing/bytesink/dump_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "dump_harness.h"

namespace processingtest {
namespace {

void WriteUnalignedBlocksWithoutBuffering(const std::filesystem::path& path) {
  DumpFileOptions options;
  options.noBuffering = true;
  std::unique_ptr<DumpFile> file;
  ASSERT_EQ(DumpFile::Open(path.string(), options, &file), 0u);
  std::vector<BYTE> expected;
  for (std::size_t size : {7u, 5000u, 512u, 8192u, 1u, 12345u}) {
    const std::vector<BYTE> block = TestBlock(size, static_cast<int>(size));
    ASSERT_EQ(file->Write(block.data(), block.size()), 0u);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  if (file->DirectAlignment() > 0) {
    EXPECT_EQ(file->BlockSize() % file->DirectAlignment(), 0u);
    EXPECT_TRUE(file->IsDirect()) << "a write was refused and fell back to buffered I/O";
  }
  ASSERT_EQ(file->Close(), 0u);
  file.reset();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(DumpFileTest, UnbufferedWritesOfAnySizeReachTheFileWhole) {
  orvatest::TempDir folder("dumpfile");
  WriteUnalignedBlocksWithoutBuffering(folder / "direct.bin");
}

TEST(DumpFileTest, UnbufferedWritesOnTmpfsReachTheFileWhole) {
  orvatest::TempDir folder("dumptmpfs");
  const std::string mount = "mount -t tmpfs -o size=1m tmpfs '" + folder.path().string() + "' 2>/dev/null";
  if (orvatest::RunCommand(mount) != 0) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  const std::unique_ptr<orvatest::TempDir, void (*)(orvatest::TempDir*)> unmount(
      &folder, [](orvatest::TempDir* mounted) { orvatest::RunCommand("umount '" + mounted->path().string() + "'"); });
  WriteUnalignedBlocksWithoutBuffering(folder / "direct.bin");
}

}  // namespace
}  // namespace processingtest
