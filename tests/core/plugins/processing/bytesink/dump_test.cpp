// The dump filter in a graph: what reaches the file in each write mode,
// splitting into numbered files, the trailer, the registry's "CanBlock",
// samples without a file, and the values its interfaces refuse.
#include <cstring>
#include <fstream>

#include "com/taskmem.h"
#include "dump_harness.h"
#include "support/temp_dir.h"

namespace processingtest {
namespace {

// Sizes that are not multiples of any block: the last one is held until the close.
const std::vector<std::size_t> kBlockSizes = {1, 4095, 4096, 70000, 513, 3, 100000};

struct WriteMode {
  const char* name;
  std::vector<std::pair<const wchar_t*, DWORD>> options;
};

// GoogleTest finds this by argument-dependent lookup and prints the mode's name when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const WriteMode& mode, std::ostream* os) { *os << mode.name; }

const WriteMode kModes[] = {
    {"plain", {}},
    {"write-through", {{L"WriteThrough", 1}}},
    {"aligned blocks of 1000", {{L"WriteAlignedBlocks", 1000}}},
    {"no buffering", {{L"NoBuffering", 1}}},
    {"no buffering, write-through, 6000-byte blocks",
     {{L"NoBuffering", 1}, {L"WriteThrough", 1}, {L"WriteAlignedBlocks", 6000}}},
    {"overlapped", {{L"OverlappedIo", 1}}},
    {"overlapped without buffering", {{L"OverlappedIo", 1}, {L"NoBuffering", 1}}},
};

class DumpModeTest : public DumpGraphTest, public ::testing::WithParamInterface<WriteMode> {};

// Runs once for each write mode. Options are set before the graph runs because the filter reads
// them when it opens the file.
TEST_P(DumpModeTest, TheFileIsTheBlocksOneAfterAnother) {
  for (const auto& [name, value] : GetParam().options) SetDumpOption(name, value);
  const std::filesystem::path file = folder / "out.bin";
  Connect(file);
  ASSERT_SUCCEEDED(control->Run());
  std::vector<BYTE> expected;
  for (std::size_t i = 0; i < kBlockSizes.size(); ++i) {
    const std::vector<BYTE> block = TestBlock(kBlockSizes[i], static_cast<int>(i));
    ASSERT_EQ(Push(block), S_OK) << "block " << i;
    expected.insert(expected.end(), block.begin(), block.end());
  }
  // The stop has to come before the comparison: a mode that writes whole blocks still holds the
  // last partial one until the file is closed.
  ASSERT_SUCCEEDED(control->Stop());
  const std::filesystem::path reference = folder / "expected.bin";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // cmp reads the file.
  std::ofstream(reference, std::ios::binary)
      .write(reinterpret_cast<const char*>(expected.data()), static_cast<std::streamsize>(expected.size()));
  EXPECT_EQ(orvatest::RunCommand("cmp '" + reference.string() + "' '" + file.string() + "'"), 0);
  LONGLONG written = 0;
  // The count must include the tail written at the close: the seven blocks add up to 178,708
  // bytes.
  ASSERT_SUCCEEDED(dump->GetStatus(nullptr, &written, nullptr));
  EXPECT_EQ(written, static_cast<LONGLONG>(expected.size()));
}

// Cases are named by index because GoogleTest does not accept the spaces and commas of the mode
// names in a test name.
INSTANTIATE_TEST_SUITE_P(Modes, DumpModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return "Mode" + std::to_string(info.index); });

// Three samples make 900,000 bytes; a fourth would bring the file to 1,200,000, past the limit, so
// it opens the next file. Seven samples therefore split 3, 3 and 1. The status reports the index
// of the current file, counting the unnumbered first one as 0, and the bytes of all three files
// together.
TEST_F(DumpGraphTest, SplitsBeforeASampleThatWouldReachTheMaximumSize) {
  Connect(folder / "rec.ts");
  ASSERT_SUCCEEDED(dump->SetMaxFileSize(1'000'000));
  ASSERT_SUCCEEDED(control->Run());
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Push(TestBlock(300'000, i)), S_OK);
  ASSERT_SUCCEEDED(control->Stop());
  for (const char* name : {"rec.ts", "rec-01.ts"}) EXPECT_EQ(std::filesystem::file_size(folder / name), 900'000u);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec-02.ts"), 300'000u);
  int index = -1;
  LONGLONG all = 0;
  ASSERT_SUCCEEDED(dump->GetStatus(&index, &all, nullptr));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(all, 2'100'000);
}

// Past the tenth file the names go on; a sample larger than the maximum gets a file of its own.
TEST_F(DumpGraphTest, SplittingGoesOnPastTheTenthFile) {
  // The name is accepted before its folder exists; the folder is created before the graph runs.
  // The dot in the folder name checks that the number goes after "take" and not before what looks
  // like an extension.
  Connect(folder / "dir.v1" / "take");
  std::filesystem::create_directory(folder / "dir.v1");
  ASSERT_SUCCEEDED(dump->SetMaxFileSize(10));
  ASSERT_SUCCEEDED(control->Run());
  // Each 12-byte sample exceeds the 10-byte limit. The first still goes into the empty first file
  // without leaving an empty one behind, so 13 samples give "take" and "take-01" to "take-12".
  for (int i = 0; i < 13; ++i) ASSERT_EQ(Push(TestBlock(12, i)), S_OK);
  EXPECT_EQ(std::filesystem::file_size(folder / "dir.v1" / "take"), 12u);
  // Read while the graph still runs, so even the current file, take-12, must already hold its
  // bytes.
  for (int i = 1; i <= 12; ++i) {
    const std::string name = (i < 10 ? "take-0" : "take-") + std::to_string(i);
    EXPECT_EQ(ReadFile(folder / "dir.v1" / name), TestBlock(12, i)) << name;
  }
  // The returned string belongs to the caller, who frees it with CoTaskMemFree once it has been
  // compared.
  LPOLESTR current = nullptr;
  ASSERT_SUCCEEDED(sink->GetCurFile(&current, nullptr));
  EXPECT_EQ(std::wstring(current), (folder / "dir.v1" / "take-12").wstring());
  CoTaskMemFree(current);
  ASSERT_SUCCEEDED(control->Stop());
}

// The trailer callback takes no context: it reads from here.
constexpr char kTrailer[] = "TRL";
// Shared by the callback and the test, which resets it first so that a repeated run in the same
// process does not start with a used-up trailer.
std::size_t nextTrailerByte = 0;

int TrailerByte(BYTE* byte) {
  // Subtracting one leaves out the terminating null, so three calls deliver T, R and L, and the
  // fourth returns 0 without touching the byte.
  if (nextTrailerByte == sizeof kTrailer - 1) return 0;
  *byte = static_cast<BYTE>(kTrailer[nextTrailerByte++]);
  return 1;
}

// The trailer is set before any file is open, so its bytes come ahead of the first sample's.
TEST_F(DumpGraphTest, APendingTrailerStartsTheNextFile) {
  nextTrailerByte = 0;
  Connect(folder / "trailer.bin");
  ASSERT_SUCCEEDED(dump->SetTrailer(1, &TrailerByte));
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(Push({'x', 'y'}), S_OK);
  ASSERT_SUCCEEDED(control->Stop());
  EXPECT_EQ(ReadFile(folder / "trailer.bin"), (std::vector<BYTE>{'T', 'R', 'L', 'x', 'y'}));
}

TEST_F(DumpGraphTest, WritingOffTakesSamplesAndWritesNothing) {
  Connect(folder / "off.bin");
  ASSERT_SUCCEEDED(dump->EnableWriting(false));
  ASSERT_SUCCEEDED(control->Run());
  EXPECT_EQ(Push(TestBlock(1000, 0)), S_OK);
  ASSERT_SUCCEEDED(control->Stop());
  // The file must exist though it is empty, since file_size throws for a missing one.
  EXPECT_EQ(std::filesystem::file_size(folder / "off.bin"), 0u);
}

// An empty path makes Connect skip SetFileName. The graph still runs, and the sample is answered
// with S_FALSE.
TEST_F(DumpGraphTest, ASampleWithoutAFileIsRefused) {
  Connect({});
  ASSERT_SUCCEEDED(control->Run());
  EXPECT_EQ(Push(TestBlock(100, 0)), S_FALSE);
}

TEST_F(DumpGraphTest, CanBlockOneAnswersSFalse) {
  Connect(folder / "x.bin");
  CComQIPtr<IMemInputPin> input(PinAt(dumpFilter, 0).p);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->ReceiveCanBlock(), S_OK);
  // The same connected pin changes its answer, so the option has to be read at the call and not
  // kept from the connection.
  SetDumpOption(L"CanBlock", 1);
  EXPECT_EQ(input->ReceiveCanBlock(), S_FALSE);
}

// No sample is pushed: the end of the stream alone must bring EC_COMPLETE.
TEST_F(DumpGraphTest, TheEndOfTheStreamCompletesTheGraph) {
  Connect(folder / "eos.bin");
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_SUCCEEDED((*source)->EndOfStream());
  EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 20'000));
}

TEST_F(DumpGraphTest, BadValuesAreRefused) {
  // One character more than MAX_PATH, which is 260.
  const std::wstring tooLong(261, L'a');
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(sink->SetFileName(tooLong.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(sink->GetCurFile(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(dump->SetMaxFileSize(-1), E_INVALIDARG);
  EXPECT_EQ(dump->SetStatus(-1, 0, 0), E_INVALIDARG);
  EXPECT_EQ(dump->SetStatus(0, -5, 0), E_INVALIDARG);
  // Both outputs start out filled with junk, so the checks below pass only if the call really
  // writes a null name and clears the media type.
  LPOLESTR current = reinterpret_cast<LPOLESTR>(1);
  AM_MEDIA_TYPE type;
  std::memset(&type, 0xAB, sizeof type);
  ASSERT_SUCCEEDED(sink->GetCurFile(&current, &type));
  EXPECT_EQ(current, nullptr) << "no name was given";
  EXPECT_EQ(type.majortype, GUID_NULL);
  EXPECT_EQ(type.pbFormat, nullptr);
}

}  // namespace
}  // namespace processingtest
