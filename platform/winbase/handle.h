// Kernel objects behind HANDLE values (events, threads, files, ...).
//
// A HANDLE is a pointer to a KernelObject. Objects are reference counted:
// the handle holds one reference, CloseHandle drops it, and a thread that
// waits on an object or works with it holds its own (Ref), so an object never
// goes away under a waiter or an abandoned thread.
#pragma once

#include <atomic>
#include <memory>

#include "winbase/types.h"

namespace winbase {

class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
};

// Wraps a new object into a HANDLE that owns one reference to it.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle (a new reference), or null for null,
// INVALID_HANDLE_VALUE and closed handles.
std::shared_ptr<KernelObject> FromHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> FromHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FromHandle(handle));
}

}  // namespace winbase

// Drops the handle's reference. FALSE (ERROR_INVALID_HANDLE) for an unknown handle.
BOOL CloseHandle(HANDLE handle);
// A second handle to the same object.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
