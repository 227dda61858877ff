/*
 * Tests that handle values are checked before use, so closed, invented or altered values fail with
 * ERROR_INVALID_HANDLE and do not reach another object. Events stand in for objects in general,
 * because setting and waiting on them shows which object a handle reaches.
 */
#include "winbase/handle.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/waitable.h"

namespace {

// Goes through an integer because HANDLE is an opaque pointer on which byte arithmetic is not
// defined.
HANDLE Offset(HANDLE handle, std::intptr_t bytes) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<std::intptr_t>(handle) + bytes);
}

// A closed handle stays dead even when its place in the table serves a new object.
TEST(Handle, AClosedHandleStaysInvalidWhenItsSlotIsReused) {
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // Many new events make it likely that the closed handle's place is taken again. None may receive
  // the old value.
  HANDLE reused[64];
  for (HANDLE& handle : reused) {
    handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, closed);
  }
  SetLastError(0);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(closed));
  // These checks come after the failed calls on the old handle, which must not have closed the
  // newcomers.
  for (HANDLE handle : reused) {
    EXPECT_TRUE(SetEvent(handle));
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(handle));
  }
}

TEST(Handle, ForgedValuesAreRefused) {
  // Created already signaled and with manual reset, so the wait at the end succeeds without a
  // SetEvent.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  const HANDLE forged[] = {
      nullptr,
      INVALID_HANDLE_VALUE,
      reinterpret_cast<HANDLE>(std::uintptr_t{0x1234}),
      Offset(event, 1),                                 // not on the handles' step
      Offset(event, 2),
      Offset(event, std::intptr_t{1} << 40),            // another generation of its slot
      Offset(event, std::intptr_t{1} << 25),            // a slot far beyond the table
      reinterpret_cast<HANDLE>(~std::uintptr_t{0} - 3),  // the top of the address space
  };
  for (HANDLE handle : forged) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(handle));
    EXPECT_EQ(winbase::FromHandle(handle), nullptr);
    SetLastError(0);
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the real handle still works";
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Handle, ADuplicateOutlivesTheOriginal) {
  HANDLE original = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(nullptr, original, nullptr, &duplicate, 0, FALSE, 0));
  EXPECT_NE(duplicate, original);
  // The event is set through the original, which is then closed. The duplicate sees the signal
  // only if both share one object and it outlives the first close.
  EXPECT_TRUE(SetEvent(original));
  EXPECT_TRUE(CloseHandle(original));
  EXPECT_EQ(WaitForSingleObject(duplicate, 0), WAIT_OBJECT_0) << "one object behind both";
  EXPECT_TRUE(CloseHandle(duplicate));
}

}  // namespace
