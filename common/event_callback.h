// The module's table of event callbacks: a host registers (context, callback)
// pairs; every named event the module raises is logged and handed to each of
// them in table order.
//
// Threads: events are raised from any thread of the module (streaming,
// multiplexing, network); hosts register from their own threads.
// Locks: one COwnedLock guards the table and is held for the whole dispatch of
// an event, callbacks included, so a callback runs on the raising thread while
// no other thread can raise an event or change the table. The lock is taken
// only when the calling thread does not hold it, so a callback may register,
// unregister or raise an event itself.
#pragma once

#include "com/bstr.h"
#include "winbase/types.h"

// Receives an event name (a BSTR) and its text, valid only during the call.
// The result is ignored.
using EventCallback = LONG (*)(LONG_PTR context, BSTR name, const wchar_t* text);

inline constexpr int kMaxEventCallbacks = 255;

// 0 when the pair is in the table afterwards (added or already there), 1 when
// the table is full.
int RegisterEventCallback(LONG_PTR context, EventCallback callback);
// Removes the pair (the last entry moves into its place); 0, also when absent.
int UnregisterEventCallback(LONG_PTR context, EventCallback callback);
// Writes the entry at `index` when it exists; 0.
int GetEventCallback(int index, LONG_PTR* context, EventCallback* callback);
int GetEventCallbackCount();

// Formats the text (at most 2047 characters), logs "OnEvent(%s)=%s" and hands
// the event to every callback; 0. The narrow form takes UTF-8 name, format and
// text and hands the text to the callbacks as a BSTR.
int OnEvent(const wchar_t* name, const wchar_t* format, ...);
int OnEvent(const char* name, const char* format, ...);

// Calls the callback when callback, name and text are all present; its result,
// or 0 when it raised an exception.
LONG SendEvent(EventCallback callback, LONG_PTR context, BSTR name, const wchar_t* text);
