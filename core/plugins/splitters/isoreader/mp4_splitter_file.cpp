/*
 * Puts the splitter's cached reader behind the atom library's byte stream and opens the movie
 * through it. The constructor sets up two readers over one source, the base class for parsing and
 * a second for sample data, and reports a failure of either, or of the parse, through its result.
 * The positions are added later, one track at a time, and FindPosition is how a caller avoids
 * adding an id twice.
 */
#include "core/plugins/splitters/isoreader/mp4_splitter_file.h"

#include <algorithm>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/hresult.h"

namespace {

constexpr std::int64_t kDefaultCacheSize = 65536;
constexpr std::int64_t kMinCacheSize = 1024;
constexpr std::uint32_t kPositionBuckets = 17;

}  // namespace

// A request past the end is shortened: 100 bytes asked with 40 left gives 40 and success. Only
// when nothing is left is it the end of the stream.
int AsyncReaderStream::ReadPartial(std::uint8_t* buffer, std::size_t count, std::size_t* read) {
  std::int64_t available = file_->GetRemaining();
  *read = 0;
  if (available < static_cast<std::int64_t>(count)) {
    if (available <= 0) {
      orvaDbgLog(TRACE, 9, "Read stream: available bytes less than requested EOS reached: %d/%I64d", 0, 0LL);
      return iso::kEndOfStream;
    }
    orvaDbgLog(TRACE, 9, "Read stream: available bytes less than requested: %d/%I64d", static_cast<int>(count),
               static_cast<long long>(available));
    count = static_cast<std::size_t>(available);
  }
  const HRESULT hr = file_->ReadBytes(buffer, static_cast<std::int64_t>(count));
  if (hr != S_OK) {
    orvaDbgLog(TRACE, 9, "Read stream: read failed: %d/%I64d", static_cast<int>(count),
               static_cast<long long>(available));
    return iso::kReadFailed;
  }
  *read = count;
  return iso::kSuccess;
}

int AsyncReaderStream::Seek(std::uint64_t position) {
  // A larger value would turn negative in the cast.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return iso::kFailure;
  file_->Seek(static_cast<std::int64_t>(position));
  // Success is judged by reading the position back.
  return file_->GetPosition() == static_cast<std::int64_t>(position) ? iso::kSuccess : iso::kFailure;
}

int AsyncReaderStream::Tell(std::uint64_t* position) {
  *position = static_cast<std::uint64_t>(file_->GetPosition());
  return iso::kSuccess;
}

int AsyncReaderStream::GetSize(std::uint64_t* size) {
  *size = static_cast<std::uint64_t>(file_->GetLength(file_->IsStreaming()));
  return iso::kSuccess;
}

std::int64_t CMP4SplitterFile::CacheSizeSetting() {
  const int size = getRegistryKey("SOFTWARE\\Orvantis\\movsource2", "ReadCacheSize", kDefaultCacheSize);
  return std::max<std::int64_t>(size, kMinCacheSize);
}

CMP4SplitterFile::CMP4SplitterFile(IAsyncReader* reader, HRESULT* result)
    : CBaseSplitterFileEx(reader, result, CacheSizeSetting(), true, false) {
  // After an early return no movie is held, so GetMovie gives null.
  if (FAILED(*result)) return;
  sampleFile_ = std::make_unique<CBaseSplitterFile>(reader, result, kSampleReadBlock, true, false);
  sampleStream_ = AsyncReaderStream(sampleFile_.get());
  if (SUCCEEDED(*result)) *result = OpenMovie();
}

HRESULT CMP4SplitterFile::OpenMovie() {
  Seek(0);
  file_ = std::make_unique<iso::IsoFile>(&stream_);
  if (file_->HasMovie()) return S_OK;
  orvaDbgLog(ERROR, 0, "No movie found: %s", file_->Error().c_str());
  return E_FAIL;
}

TrackPosition* CMP4SplitterFile::FindPosition(std::uint32_t trackId) {
  for (TrackPosition& position : positions_) {
    if (position.trackId == trackId) return &position;
  }
  return nullptr;
}

// Inserts before the first entry with an equal or larger remainder: ids 1, 2, 18 end up as 18, 1,
// 2. The insertion can move entries, so pointers from FindPosition do not survive it.
void CMP4SplitterFile::AddPosition(std::uint32_t trackId) {
  const auto at = std::find_if(positions_.begin(), positions_.end(), [&](const TrackPosition& p) {
    return p.trackId % kPositionBuckets >= trackId % kPositionBuckets;
  });
  positions_.insert(at, TrackPosition{trackId, 0, 0});
}
