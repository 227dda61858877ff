#include "winbase/handle.h"

#include <mutex>
#include <unordered_map>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace winbase {
namespace {

// Handles are keys into one process-wide table, so a stale or forged handle
// is recognised instead of being dereferenced.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x1000;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // never destroyed: threads may outlive static destruction
  return *table;
}

}  // namespace

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.next += 4;
  HANDLE h = reinterpret_cast<HANDLE>(t.next);
  t.objects.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<KernelObject> FromHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace winbase

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<winbase::KernelObject> released;  // destroyed outside the table lock
  {
    auto& t = winbase::Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    released = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  auto object = winbase::FromHandle(source);
  if (!object || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = winbase::MakeHandle(std::move(object));
  return TRUE;
}
