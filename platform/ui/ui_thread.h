// The UI thread: the thread that runs the dialogs. Work another thread must
// do there (a property frame asked for by a worker) is sent to it and the
// caller waits, serving what is sent to it meanwhile.
//
// Threads: BindUiThread on the UI thread; RunOnUiThread on any thread.
#pragma once

#include <functional>

namespace ui {

// Makes the calling thread the UI thread (a program's main thread, a test's).
void BindUiThread();
void UnbindUiThread();
bool OnUiThread();
// Runs `work` on the UI thread and waits; on the caller's thread when it is
// the UI thread or none is bound. False when the UI thread went away first.
bool RunOnUiThread(const std::function<void()>& work);

}  // namespace ui
