// What the clip bridge's sinks and its render source share: the two stream
// kinds a bridge switches and where a segment end is told.
#pragma once

#include <chrono>

#include "winbase/message.h"

namespace clipbridge {

enum StreamKind : int { kVideoStream = 0, kAudioStream = 1 };
inline constexpr int kStreamKinds = 2;

// How long a waiting streaming thread sleeps before it looks at its state again.
inline constexpr auto kWaitSlice = std::chrono::milliseconds(20);

// The window and message of a segment end (none: nobody is told).
struct NotifyTarget {
  HWND window = nullptr;
  UINT message = 0;
};

}  // namespace clipbridge
