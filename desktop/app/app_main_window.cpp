/*
 * Holds a plain pointer to the main dialog, null until one is set.
 */
#include "app/app_main_window.h"

namespace tavoran {
namespace {

ui::Dialog* g_mainWindow = nullptr;

}  // namespace

ui::Dialog* MainWindow() { return g_mainWindow; }
void SetMainWindow(ui::Dialog* dialog) { g_mainWindow = dialog; }

}  // namespace tavoran
