#include "core/plugins/processing/textstamp/ticker_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/plugins/processing/textstamp/overlay_item.h"
#include "winbase/text.h"

namespace textstamp {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

// The whole file, when it is a regular file of at most kMaxTickerFileBytes.
// A device is not even opened (opening one may act on it); the check after
// the open covers a file replaced in between.
bool ReadRegularFile(const std::wstring& path, std::string* content) {
  const std::string name = winbase::ToNarrow(path);
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const Descriptor file(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<unsigned long long>(status.st_size) > kMaxTickerFileBytes) {
    return false;
  }
  content->resize(kMaxTickerFileBytes + 1);
  size_t filled = 0;
  while (filled < content->size()) {
    const ssize_t got = read(file.get(), content->data() + filled, content->size() - filled);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  content->resize(filled);
  return filled <= kMaxTickerFileBytes;  // a file that grew while it was read is refused
}

}  // namespace

std::wstring TickerLineText(std::string_view bytes) {
  std::wstring text;
  for (size_t pos = 0; pos < bytes.size() && text.size() < kMaxTextLength;) {
    const wchar_t ch = winbase::DecodeUtf8(bytes, pos);
    text.push_back(ch < 0x20 ? L' ' : ch);
  }
  return text;
}

std::vector<std::wstring> ReadTickerLines(const std::wstring& path) {
  std::string content;
  if (!ReadRegularFile(path, &content)) return {};
  std::vector<std::wstring> lines;
  for (size_t start = 0; start < content.size() && lines.size() < kMaxTickerLines;) {
    const size_t newline = content.find('\n', start);
    const size_t end = newline == std::string::npos ? content.size() : newline + 1;
    lines.push_back(TickerLineText(std::string_view(content).substr(start, end - start)));
    start = end;
  }
  return lines;
}

}  // namespace textstamp
