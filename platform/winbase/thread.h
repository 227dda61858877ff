// Threads behind waitable handles.
//
// A thread handle is signalled when the thread's routine has returned. No
// thread is ever killed or joined: every thread runs detached and holds its own
// object, so its handle can be closed at any time. TerminateThread cannot stop
// a thread; it marks the thread abandoned: from then on the handle reads as a
// thread that ended with the given exit code, while the thread itself runs on
// until its routine returns, touching only what it holds shared ownership of.
#pragma once

#include <cstdint>

#include "winbase/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The stack size is left to the system. With CREATE_SUSPENDED the routine
// starts only after ResumeThread; the thread id is known at once either way.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
// The C run-time's form of CreateThread; 0 on failure.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId);
// Returns the previous suspend count, or 0xFFFFFFFF for a bad handle.
DWORD ResumeThread(HANDLE thread);

// The kernel's id of the calling thread: small, stable and unique among living threads.
DWORD GetCurrentThreadId();
// A pseudo handle meaning "the calling thread", accepted by the functions of this file.
HANDLE GetCurrentThread();
DWORD GetThreadId(HANDLE thread);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Priorities are recorded and reported back; scheduling is left to the system.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Marks a running thread abandoned (see above); a thread that already ended is left as it is.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

void Sleep(DWORD milliseconds);
BOOL SwitchToThread();

namespace winbase {
// True for a thread that TerminateThread gave up on while it was running.
bool IsThreadAbandoned(HANDLE thread);
}  // namespace winbase
