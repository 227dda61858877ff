// The application's main window (the dialog the application object runs), as
// the automation proxy finds it. Set and read on the UI thread.
#pragma once

namespace ui {
class Dialog;
}

namespace tavoran {

ui::Dialog* MainWindow();
void SetMainWindow(ui::Dialog* dialog);

}  // namespace tavoran
