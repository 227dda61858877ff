/*
 * A thread posts WM_APP to a message window, whose procedure counts the posts as the UI thread
 * dispatches them; a dialog timer compares that count with the wanted one.
 */
#include "posting_worker.h"

#include <chrono>

namespace ui_test {

PostingWorker::PostingWorker() : counter_(winbase::CreateMessageWindow(&Count, this)) {
  worker_ = std::thread([this] {
    for (int i = 0; i < 100000 && !stop_; ++i) {  // bounded: about 17 minutes
      PostMessageW(counter_, WM_APP, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

PostingWorker::~PostingWorker() {
  stop_ = true;
  // Joined before the window goes, so the thread never posts to a destroyed handle.
  worker_.join();
  DestroyWindow(counter_);
}

LRESULT PostingWorker::Count(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_APP) ++reinterpret_cast<PostingWorker*>(GetWindowLongPtrW(window, GWLP_USERDATA))->served_;
  return 0;
}

void PostingWorker::EndWhenServed(GalleryDialog& dialog, int count) {
  wanted_ = count;
  // The timer callback gets no context pointer, so the edit's user data carries this object to
  // CheckServed.
  SetWindowLongPtrW(dialog.GetDlgItem(kEdit), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetTimer(dialog.m_hWnd, 1, 10, &CheckServed);
}

void PostingWorker::CheckServed(HWND dialog, UINT, UINT_PTR, DWORD) {
  auto* self = reinterpret_cast<PostingWorker*>(GetWindowLongPtrW(GetDlgItem(dialog, kEdit), GWLP_USERDATA));
  if (self && self->Served() >= self->wanted_) EndDialog(dialog, IDOK);
}

}  // namespace ui_test
