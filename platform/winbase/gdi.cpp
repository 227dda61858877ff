// Threads: any thread; each object is a small heap token (stock objects are static).
#include "winbase/gdi.h"

#include <array>
#include <mutex>
#include <set>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace {

struct Pen {
  int style;
  int width;
  COLORREF colour;
};

std::mutex g_lock;
std::set<void*> g_pens;       // pens alive
std::array<char, 8> g_stock;  // one address per stock object

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour) {
  auto* pen = new Pen{style, width, colour};
  std::lock_guard guard(g_lock);
  g_pens.insert(pen);
  return pen;
}

HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object >= static_cast<int>(g_stock.size())) return nullptr;
  return &g_stock[object];
}

BOOL DeleteObject(HGDIOBJ object) {
  if (object >= static_cast<void*>(g_stock.data()) && object < static_cast<void*>(g_stock.data() + g_stock.size())) {
    return TRUE;  // stock objects are never deleted
  }
  std::lock_guard guard(g_lock);
  if (g_pens.erase(object) == 0) return FALSE;
  delete static_cast<Pen*>(object);
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) {
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR) {
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
