/*
 * Maps a wait on one or two events to a bool.
 */
#include "writer/room_wait.h"

#include "winbase/waitable.h"

namespace BS {

bool WaitForRoomOrRelease(const CEventHandle& room, CEventHandle* release, DWORD milliseconds) {
  const HANDLE handles[] = {room.Handle(), release != nullptr ? release->Handle() : nullptr};
  const DWORD count = handles[1] != nullptr ? 2 : 1;
  const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  // If both are set, room's lower index wins: false.
  return result == WAIT_OBJECT_0 + 1 || result == WAIT_FAILED;
}

}  // namespace BS
