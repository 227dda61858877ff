/*
 * Writes the stream to one open file at a time, either the destination itself or one of a row of
 * numbered segments. Open picks the mode by filling segments_ or leaving it empty, and NextSegment
 * then closes, counts, opens and prunes in that order. Both modes create files through OpenFile,
 * which truncates an existing one.
 */
#include "core/plugins/tspush/sink/ts_file_output.h"

#include <cerrno>
#include <cstring>

#include "common/debuglog.h"
#include "winbase/file.h"

TsFileOutput::~TsFileOutput() { Close(); }

bool TsFileOutput::Open(const std::string& destination, bool segmented, LONG kept) {
  Close();
  segments_.reset();
  failure_.clear();
  counter_ = 0;
  kept_ = kept;
  if (!segmented) return OpenFile(destination);
  std::string error;
  segments_ = SegmentNames::FromPattern(destination, &error);
  if (!segments_) {
    orvaDbgLogA(ERROR, 0, "CNetTSSink::OpenWriter: Error: the segment file name %s is refused: %s", destination.c_str(),
                error.c_str());
    failure_ = "the segment file name " + destination + " is refused: " + error;
    return false;
  }
  const std::optional<std::string> first = segments_->Name(1);
  return first && OpenFile(*first);
}

bool TsFileOutput::OpenFile(const std::string& name) {
  // The sink hands over large blocks: unbuffered, each is one write call
  // (a stdio buffer would split each into two, and copy the rest).
  file_ = std::fopen(winbase::ToPosixPath(std::string_view(name)).c_str(), "wb+");
  if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
  orvaDbgLogA(TRACE, 1, "Open File %s, Result = %d", name.c_str(), file_ ? 1 : 0);
  if (!file_) failure_ = "cannot create " + name + ": " + std::strerror(errno);
  return file_ != nullptr;
}

bool TsFileOutput::Write(const BYTE* data, size_t size) { return file_ && std::fwrite(data, 1, size, file_) == size; }

bool TsFileOutput::NextSegment() {
  if (!segments_) return false;
  orvaDbgLog(TRACE, 1, L"Close segment %d", counter_);
  const bool closed = Close();
  ++counter_;
  const std::optional<std::string> next = segments_->Name(counter_ + 1);
  if (!next || !OpenFile(*next)) return false;
  // With kept_ 3, closing segment 3 makes counter_ 3, segment 4 opens and number 3 - 3 + 1 = 1
  // goes, so 2, 3 and the open 4 remain.
  if (kept_ > 0 && counter_ >= kept_) DeleteSegment(counter_ - kept_ + 1);
  // False here means the old segment failed to close, yet the new one is open.
  return closed;
}

void TsFileOutput::DeleteSegment(int number) {
  const std::optional<std::string> name = segments_->Name(number);
  if (name && std::remove(winbase::ToPosixPath(std::string_view(*name)).c_str()) != 0) {
    orvaDbgLogA(TRACE, 1, "CNetTSSink: Warning: the old segment %s cannot be deleted", name->c_str());
  }
}

bool TsFileOutput::Close() {
  if (!file_) return true;
  const bool closed = std::fclose(file_) == 0;
  // fclose ends the stream even when it fails, so the pointer must go either way.
  file_ = nullptr;
  return closed;
}
