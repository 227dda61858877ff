// Threads: any thread may call in; the table's one mutex guards every member
// and is held only inside this file.
#include "winbase/registry_handles.h"

#include <array>
#include <mutex>
#include <unordered_map>

namespace winbase::reg {

namespace {

// The predefined keys are consecutive numbers from this base, and number minus base indexes both
// kPredefinedRoots and overrides_, so the order of the roots below decides which root each HKEY
// stands for.
constexpr ULONG_PTR kFirstPredefined = 0x80000000u;
constexpr std::array<Root, 4> kPredefinedRoots = {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine,
                                                  Root::Users};

ULONG_PTR KeyNumber(HKEY key) { return reinterpret_cast<ULONG_PTR>(key); }

bool IsPredefinedNumber(ULONG_PTR number) {
  return number >= kFirstPredefined && number < kFirstPredefined + kPredefinedRoots.size();
}

class KeyTable {
 public:
  // Hands out a copy, so the caller can go on using the place after the lock is released, even
  // when another thread closes the key meanwhile.
  std::optional<OpenKey> Resolve(HKEY key) {
    std::lock_guard<std::mutex> lock(mutex_);
    ULONG_PTR number = KeyNumber(key);
    if (IsPredefinedNumber(number)) {
      std::size_t index = number - kFirstPredefined;
      // Without an override the place is the root itself with an empty path: 0x80000002 gives
      // index 2, LocalMachine.
      return OpenKey{overrides_[index].value_or(KeyPlace{kPredefinedRoots[index], {}}), KEY_ALL_ACCESS};
    }
    auto it = open_.find(number);
    if (it == open_.end()) return std::nullopt;
    return it->second;
  }

  HKEY Add(OpenKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers are never reused, so a closed HKEY stays invalid.
    ULONG_PTR number = next_++;
    // Should the counter reach 0x80000000, the new key gets 0x80000004 and counting goes on from
    // 0x80000005, so no opened key takes a predefined number.
    if (IsPredefinedNumber(number)) {
      number = kFirstPredefined + kPredefinedRoots.size();
      next_ = number + 1;
    }
    open_.emplace(number, std::move(key));
    return reinterpret_cast<HKEY>(number);
  }

  bool Close(HKEY key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing a predefined key succeeds and leaves its override in place; closing an opened key
    // twice gives false the second time.
    return IsPredefinedNumber(KeyNumber(key)) || open_.erase(KeyNumber(key)) != 0;
  }

  void Override(HKEY key, std::optional<KeyPlace> place) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key must be a predefined one, as its number is used directly as an index. Keys already
    // in open_ keep the place they were added with.
    overrides_[KeyNumber(key) - kFirstPredefined] = std::move(place);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<ULONG_PTR, OpenKey> open_;
  std::array<std::optional<KeyPlace>, kPredefinedRoots.size()> overrides_;
  ULONG_PTR next_ = 0x1000;
};

KeyTable& Table() {
  static KeyTable* const table = new KeyTable;  // never destroyed: usable at exit
  return *table;
}

}  // namespace

std::optional<OpenKey> ResolveKey(HKEY key) { return Table().Resolve(key); }
HKEY AddOpenKey(OpenKey key) { return Table().Add(std::move(key)); }
bool CloseOpenKey(HKEY key) { return Table().Close(key); }
bool IsPredefinedKey(HKEY key) { return IsPredefinedNumber(KeyNumber(key)); }
void OverridePredefinedKey(HKEY key, std::optional<KeyPlace> place) { Table().Override(key, std::move(place)); }

}  // namespace winbase::reg
