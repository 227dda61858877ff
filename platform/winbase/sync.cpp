#include "winbase/sync.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

void InitializeCriticalSection(LPCRITICAL_SECTION) {}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }

// The mutex's own destructor does nothing ThreadSanitizer sees, so it would
// take a later critical section at the same address (a later stack frame's)
// for this one and join the lock orders of the two.
void DeleteCriticalSection([[maybe_unused]] LPCRITICAL_SECTION section) {
#if defined(__SANITIZE_THREAD__)
  __tsan_mutex_destroy(section->mutex.native_handle(), 0);
#endif
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { section->mutex.lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return section->mutex.try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->mutex.unlock(); }
