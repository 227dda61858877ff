// Modifier keys of the key message being processed: input encodes them in
// the message's lParam (Alt as bit 29, as Windows does; Ctrl and Shift in
// bits 25 and 26, which Windows leaves unused), and GetKeyState answers from
// the message the calling thread processes.
#pragma once

#include "winbase/types.h"

namespace ui {

LPARAM EncodeKeyModifiers(bool control, bool shift, bool alt);
// Makes the message's modifiers the thread's key state while it is processed.
class KeyStateScope {
 public:
  explicit KeyStateScope(LPARAM lParam);
  ~KeyStateScope();
  KeyStateScope(const KeyStateScope&) = delete;
  KeyStateScope& operator=(const KeyStateScope&) = delete;

 private:
  LPARAM previous_;
};
bool KeyDown(int key);

}  // namespace ui
