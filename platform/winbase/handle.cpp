#include "winbase/handle.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace winbase {
namespace {

// Handles name slots of one process-wide table: a handle is a slot's index
// with the slot's generation, which changes whenever the slot is freed, so a
// stale or forged handle is recognised instead of being dereferenced. Finding
// an object is an index and a compare: handles are looked up on every wait
// and every event call.
constexpr std::uintptr_t kHandleBase = 0x1000;  // handles stay clear of null and small integers
constexpr unsigned kIndexBits = 24;
constexpr std::uintptr_t kIndexMask = (std::uintptr_t{1} << kIndexBits) - 1;

struct Slot {
  std::shared_ptr<KernelObject> object;
  std::uint32_t generation = 0;
};

struct HandleTable {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> freeSlots;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // never destroyed: threads may outlive static destruction
  return *table;
}

HANDLE HandleOf(std::uint32_t index, std::uint32_t generation) {
  return reinterpret_cast<HANDLE>(kHandleBase + (((std::uintptr_t{generation} << kIndexBits) | index) << 2));
}

// The slot a handle names, or null; call with the table locked.
Slot* SlotOf(HandleTable& t, HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value < kHandleBase || (value - kHandleBase) % 4 != 0) return nullptr;
  const std::uintptr_t key = (value - kHandleBase) >> 2;
  const std::uintptr_t index = key & kIndexMask;
  const std::uintptr_t generation = key >> kIndexBits;
  if (index >= t.slots.size()) return nullptr;
  Slot& slot = t.slots[index];
  return slot.object && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  std::uint32_t index = 0;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.slots.size() > kIndexMask) return nullptr;
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& slot = t.slots[index];
  slot.object = std::move(object);
  return HandleOf(index, slot.generation);
}

std::shared_ptr<KernelObject> FromHandle(HANDLE handle) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  const Slot* slot = SlotOf(t, handle);
  return slot ? slot->object : nullptr;
}

}  // namespace winbase

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<winbase::KernelObject> released;  // destroyed outside the table lock
  {
    auto& t = winbase::Handles();
    std::lock_guard<std::mutex> guard(t.lock);
    winbase::Slot* slot = winbase::SlotOf(t, handle);
    if (!slot) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    released = std::move(slot->object);
    ++slot->generation;
    t.freeSlots.push_back(static_cast<std::uint32_t>(slot - t.slots.data()));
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
