// Registry settings: tunables looked up under the current user's key first,
// then the machine's, then the caller's default; writes go to the current
// user's key. Also the small history lists a user interface keeps (the last
// texts typed into a box) and a few raw registry helpers. No state of its
// own: any thread may call these; each call opens and closes its keys.
#pragma once

#include "com/variant.h"
#include "winbase/registry.h"
#include "winbase/types.h"

// The key under which components keep their subkeys, used where a sub key may be null.
inline constexpr const wchar_t* kDefaultSettingsKey = L"SOFTWARE\\orvantis";
inline constexpr int kMaxHistoryEntries = 32;

// A REG_DWORD value, or a REG_SZ value read as a decimal number (leading
// blanks, a sign, digits up to the first other character; none gives 0);
// the default when neither root has the value or it has another type.
int getRegistryKey(const wchar_t* subKey, const wchar_t* valueName, int defaultValue);
// A string value (REG_SZ or REG_EXPAND_SZ) that fits into the buffer with its
// terminator: 0 with the buffer filled and terminated and *root (when given)
// set to the root that held it; -1 with the buffer unchanged. A null sub key
// means kDefaultSettingsKey.
int getRegistryKey(const wchar_t* subKey, const wchar_t* valueName, wchar_t* buffer, DWORD bufferBytes, HKEY* root);

// Writes a REG_DWORD under the current user's key (created when missing);
// returns `value` whether or not that worked.
DWORD setRegistryDword(const wchar_t* subKey, const wchar_t* valueName, DWORD value);
// Writes a REG_SZ (created keys when missing): 0, or -1 on failure.
int setRegistryString(HKEY root, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text);
int setRegistryString(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text);

// A structured value: the first 16 bytes of a VARIANT of a by-value type (no
// pointers), kept as REG_BINARY. A REG_DWORD reads as VT_I4; a REG_SZ leaves
// the VARIANT as it is. 0 when found, -1 when not (also for pointer types).
int getRegistryStruct(const wchar_t* subKey, const wchar_t* valueName, VARIANT* value);
int setRegistryStruct(const wchar_t* subKey, const wchar_t* valueName, const VARIANT* value);

// 1 when the key exists under either root, else -1 (null: kDefaultSettingsKey).
int registryKeyExists(const wchar_t* subKey);
// The raw value under one root (null: HKEY_CURRENT_USER): 0, or -1 when the
// key or the value is missing or does not fit.
int getRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* valueName, void* buffer, DWORD bufferBytes);
// Creates (or opens) HKEY_CLASSES_ROOT\keyPath[\subKey] and, when a text is
// given, writes it as the REG_SZ `valueName`: 1 on success, else 0.
int setClassesRootValue(const wchar_t* keyPath, const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text);
// Writes a REG_SZ under HKEY_CLASSES_ROOT (key created when missing): 0 or -1.
int setClassesRootString(const wchar_t* subKey, const wchar_t* valueName, const wchar_t* text);

// Appends `text` to the history list of `subKey` ("HistoryCount" and
// "Value_%d", oldest first) unless it is already there, equals one of the
// `excludedCount` texts of `excluded`, or the list holds kMaxHistoryEntries
// entries (nothing is evicted). 0.
int addHistoryValue(const wchar_t* subKey, const wchar_t* text, int excludedCount, const wchar_t* const* excluded);
