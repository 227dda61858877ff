/*
 * Keeps a module-wide table of callback and context pairs and passes formatted events to them.
 * Both OnEvent overloads format the text, cut it, log it and then call SendEvent for one entry
 * after another, on the thread that raised the event. The table's lock is held during the whole
 * dispatch, so other threads that raise events or change the table wait until the callbacks
 * return. The lock lets its owner enter again, which is what allows a callback to use the table
 * itself. Exceptions are caught and logged here and do not reach the code that raised the event.
 */
#include "common/event_callback.h"

#include <cstdarg>
#include <memory>
#include <string>

#include "common/debuglog.h"
#include "common/owned_lock.h"
#include "common/string_utils.h"
#include "winbase/format.h"

namespace {

// Counts characters in the wide OnEvent but bytes in the narrow one, so non-ASCII narrow text is
// cut after fewer characters.
constexpr std::size_t kMaxEventText = 2047;

struct CallbackEntry {
  EventCallback callback;
  LONG_PTR context;
};

// Only the first `count` entries hold values, without gaps; everything here is read and changed
// under `lock`.
struct CallbackTable {
  COwnedLock lock;
  CallbackEntry entries[kMaxEventCallbacks];
  int count = 0;
};

// Never destroyed: a thread may still raise an event while the module unloads.
CallbackTable& Table() {
  static CallbackTable* table = new CallbackTable;
  return *table;
}

// Both parts must match, so one callback may be registered several times with different contexts.
int FindEntry(const CallbackTable& table, LONG_PTR context, EventCallback callback) {
  for (int i = 0; i < table.count; ++i) {
    if (table.entries[i].callback == callback && table.entries[i].context == context) return i;
  }
  return -1;
}

struct BstrFree {
  void operator()(BSTR text) const { SysFreeString(text); }
};
using OwnedBstr = std::unique_ptr<OLECHAR, BstrFree>;

// A BSTR of UTF-8 text; null for null text.
OwnedBstr BstrFromUtf8(const char* text) {
  if (!text) return nullptr;
  const std::wstring wide = Utf8ToWide(text);
  // A failed allocation gives null, which SendEvent answers by not making the call.
  return OwnedBstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

// Cuts narrow text to `limit` bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // `text[end]` is the first byte to be dropped; while it is a continuation byte, the cut would
  // split a character. For the bytes 61 C3 A9 and a limit of 2, the end moves from A9 back to C3,
  // and only 61 stays.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// Hands the event to entry after entry; the count is read again before each
// call, so a callback registered during the dispatch receives the event too.
template <typename Send>
void DispatchToAll(CallbackTable& table, Send&& send) {
  for (int i = 0; i < table.count; ++i) send(table.entries[i]);
}

}  // namespace

int RegisterEventCallback(LONG_PTR context, EventCallback callback) {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  const bool present = FindEntry(table, context, callback) >= 0;
  if (table.count >= kMaxEventCallbacks) {
    orvaDbgLog(TRACE, 0, L"Internal Error: callback queue>255");
    return 1;
  }
  // A pair that is already present is not added again, so it gets each event once.
  if (!present) table.entries[table.count++] = {callback, context};
  return 0;
}

int UnregisterEventCallback(LONG_PTR context, EventCallback callback) {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  const int index = FindEntry(table, context, callback);
  // The last entry fills the gap, so the order of calls can change: removing A from A, B, C leaves
  // C, B. An unknown pair changes nothing and also returns 0.
  if (index >= 0) table.entries[index] = table.entries[--table.count];
  return 0;
}

// An index out of range also returns 0 and leaves the outputs untouched, so the result does not
// tell whether an entry was found. Either output may be null.
int GetEventCallback(int index, LONG_PTR* context, EventCallback* callback) {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  if (index < 0 || index >= table.count) return 0;
  if (context) *context = table.entries[index].context;
  if (callback) *callback = table.entries[index].callback;
  return 0;
}

int GetEventCallbackCount() {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  return table.count;
}

int OnEvent(const wchar_t* name, const wchar_t* format, ...) {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  va_list args;
  va_start(args, format);
  try {
    std::wstring text = winbase::VFormatW(format, args);
    if (text.size() > kMaxEventText) text.resize(kMaxEventText);
    orvaDbgLog(TRACE, 0, L"OnEvent(%s)=%s", name, text.c_str());
    DispatchToAll(table, [&](const CallbackEntry& entry) {
      // Each callback gets its own BSTR, freed after its call; a callback that keeps the name must
      // copy it. The text is passed as a plain terminated string here, so callbacks cannot rely on
      // a BSTR length prefix.
      OwnedBstr nameBstr(SysAllocString(name));
      SendEvent(entry.callback, entry.context, nameBstr.get(), text.c_str());
    });
  } catch (...) {
    orvaDbgLogA(ERROR, 0, "*** OnEvent Exception!");
  }
  va_end(args);
  return 0;
}

int OnEvent(const char* name, const char* format, ...) {
  CallbackTable& table = Table();
  COwnedLockGuard guard(table.lock);
  va_list args;
  va_start(args, format);
  try {
    std::string text = winbase::VFormatA(format, args);
    CutUtf8(text, kMaxEventText);
    orvaDbgLogA(TRACE, 0, "OnEvent(%s)=%s", name, text.c_str());
    DispatchToAll(table, [&](const CallbackEntry& entry) {
      OwnedBstr nameBstr = BstrFromUtf8(name);
      OwnedBstr textBstr = BstrFromUtf8(text.c_str());
      SendEvent(entry.callback, entry.context, nameBstr.get(), textBstr.get());
    });
  } catch (...) {
    orvaDbgLogA(ERROR, 0, "*** OnEvent Exception!");
  }
  va_end(args);
  return 0;
}

// A null callback, name or text makes no call and returns 0. Catching around the single call means
// that a callback which throws does not keep the event from the entries after it.
LONG SendEvent(EventCallback callback, LONG_PTR context, BSTR name, const wchar_t* text) {
  if (!callback || !name || !text) return 0;
  try {
    return callback(context, name, text);
  } catch (...) {
    orvaDbgLogA(ERROR, 0, "*** SendEvent Exception!");
    return 0;
  }
}
