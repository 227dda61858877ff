// Threads: any thread; each object is a small heap token (stock objects are static).
#include "winbase/gdi.h"

#include <array>
#include <map>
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
std::set<void*> g_pens;                     // pens alive
std::map<void*, void (*)(void*)> g_others;  // objects of other libraries and their destroyers
std::array<char, 8> g_stock;                // one address per stock object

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
  void (*destroy)(void*) = nullptr;
  {
    std::lock_guard guard(g_lock);
    if (g_pens.erase(object)) {
      delete static_cast<Pen*>(object);
      return TRUE;
    }
    auto found = g_others.find(object);
    if (found == g_others.end()) return FALSE;
    destroy = found->second;
    g_others.erase(found);
  }
  destroy(object);
  return TRUE;
}

void winbase::AddGdiObject(void* object, void (*destroy)(void*)) {
  std::lock_guard guard(g_lock);
  g_others[object] = destroy;
}

bool winbase::IsGdiObject(void* object) {
  std::lock_guard guard(g_lock);
  return g_others.count(object) != 0;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) {
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR) {
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}
