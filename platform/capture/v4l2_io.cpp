/*
 * Passes the V4L2 backend's calls straight to Linux and leaves errno as the system call set it.
 * The one object behind SystemV4l2 keeps no state, so closing descriptors and unmapping buffers is
 * up to the caller.
 */
#include "capture/v4l2_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace capture {
namespace {

class KernelV4l2 final : public V4l2Io {
 public:
  std::vector<std::string> DevicePaths() override {
    std::vector<std::string> paths;
    // With `ec`, a /dev that cannot be opened yields an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
    }
    // Shorter paths first gives numeric order: /dev/video2 comes before /dev/video10, which plain
    // text order would reverse.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
  }
  int Open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    int result;
    // A signal can interrupt the call before it completes; only EINTR is retried, other errors go
    // back at once.
    do {
      result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
  }
  void* Map(int fd, size_t length, off_t offset) override {
    // MAP_SHARED makes the driver's writes to the buffer visible here.
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Unmap(void* address, size_t length) override { return ::munmap(address, length); }
  int WaitReadable(int fd, int timeoutMs) override {
    pollfd entry{fd, POLLIN, 0};
    const int result = ::poll(&entry, 1, timeoutMs);
    return result > 0 ? 1 : result;
  }
};

}  // namespace

V4l2Io& SystemV4l2() {
  static KernelV4l2 kernel;
  return kernel;
}

}  // namespace capture
