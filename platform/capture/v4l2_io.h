// The calls the V4L2 backend makes of the kernel, behind one interface, so
// that tests can replay a real camera's answers on a machine without one.
// Every call answers like its system call (-1 with errno set on failure).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

class V4l2Io {
 public:
  virtual ~V4l2Io() = default;
  // The video device files, /dev/video0 first.
  virtual std::vector<std::string> DevicePaths() = 0;
  virtual int Open(const std::string& path) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  // MAP_FAILED on failure.
  virtual void* Map(int fd, size_t length, off_t offset) = 0;
  virtual int Unmap(void* address, size_t length) = 0;
  // 1 when a frame can be dequeued, 0 after `timeoutMs` without one.
  virtual int WaitReadable(int fd, int timeoutMs) = 0;
};

// The kernel itself.
V4l2Io& SystemV4l2();

}  // namespace capture
