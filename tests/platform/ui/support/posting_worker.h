// A worker that posts to a window of the UI thread every 10 ms (its pace is
// the point: the posts must be served while the UI thread sits in modal
// loops), and a dialog end that waits for a number of them to be served.
#pragma once

#include <atomic>
#include <thread>

#include "control_gallery.h"

namespace ui_test {

class PostingWorker {
 public:
  PostingWorker();  // on the UI thread: the counting window is its
  ~PostingWorker();
  PostingWorker(const PostingWorker&) = delete;
  PostingWorker& operator=(const PostingWorker&) = delete;

  int Served() const { return served_.load(); }
  // Ends `dialog` (IDOK) from a timer of its own once `count` posts were served.
  void EndWhenServed(GalleryDialog& dialog, int count);

 private:
  static LRESULT Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void CheckServed(HWND dialog, UINT, UINT_PTR, DWORD);

  std::atomic<int> served_{0};
  int wanted_ = 0;
  HWND counter_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace ui_test
