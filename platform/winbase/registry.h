// The registry: keys, typed values and the Win32 functions that work on them.
//
// The store is file-backed (one text file per root, see registry_store.h):
// every change is saved at once and is seen by every process. Key and value
// names compare without regard to case and keep the case they were created
// with. Wide text is wchar_t (4 bytes here); REG_SZ data is that text with its
// terminator and sizes are in bytes, as Win32 does with WCHAR. The A forms
// take and give UTF-8 (invalid UTF-8 becomes U+FFFD, as everywhere in winbase).
// Any thread may call any function.
//
// Where this differs from Win32:
// - an open key is a handle to a path: when the key is deleted, the handle
//   answers ERROR_KEY_DELETED; when a key of that path is created again, the
//   handle refers to the new key;
// - keys have no class, no last-write time and no security: those outputs are
//   empty or zero;
// - REG_EXPAND_SZ values are returned as stored (never expanded);
// - a store file with lines that cannot be read serves the rest and refuses
//   every change to its root with ERROR_BADDB (registry_store.h);
// - a name that does not fit an enumeration buffer gives ERROR_MORE_DATA with
//   the needed count of characters, terminator included.
#pragma once

#include "winbase/hresult.h"
#include "winbase/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using PFILETIME = FILETIME*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u));

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights of an open key. A handle without the right an operation needs
// gets ERROR_ACCESS_DENIED; predefined keys have every right. The WOW64 flags
// are accepted and have no effect.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// RegGetValueW type restrictions.
inline constexpr DWORD RRF_RT_REG_NONE = 0x0001;
inline constexpr DWORD RRF_RT_REG_SZ = 0x0002;
inline constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x0004;
inline constexpr DWORD RRF_RT_REG_BINARY = 0x0008;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x0010;
inline constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x0020;
inline constexpr DWORD RRF_RT_REG_QWORD = 0x0040;
inline constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
inline constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
inline constexpr DWORD RRF_RT_ANY = 0xFFFF;

// Results of RegGetValueW's type checks.

// Opens (creating when missing, with every missing key above it) hKey\subKey.
// *disposition tells which happened. Only REG_OPTION_NON_VOLATILE is accepted.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// Opens an existing key; a null or empty subKey opens hKey's key again.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Closing a predefined key does nothing and succeeds.
LONG RegCloseKey(HKEY hKey);

// A null or empty name is the key's default value. With null data the size is
// reported; a buffer too small gives ERROR_MORE_DATA and the needed size.
// REG_SZ and REG_EXPAND_SZ data always come terminated: the reported size
// includes a terminator even when the value was stored without one, and a
// buffer with room for the text but not the terminator gives ERROR_MORE_DATA.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// As the W form; string values are given as UTF-8 and sizes count its bytes.
LONG RegQueryValueExA(HKEY hKey, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Stores exactly the bytes given.
LONG RegSetValueExW(HKEY hKey, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
// String data is UTF-8 (include its terminator in dataSize) and is stored as wide text.
LONG RegSetValueExA(HKEY hKey, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR valueName);

// Deletes hKey\subKey, which must have no subkeys (else ERROR_ACCESS_DENIED).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey);
// Deletes hKey\subKey with everything below it; a null subKey deletes only
// what is below hKey (its values and subkeys).
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR subKey);

// Subkeys are enumerated in alphabetical order (without regard to case),
// values in the order they were first set.
LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, PFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize);
// Name lengths are in characters without the terminator, data sizes in bytes.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                      LPDWORD maxValueSize, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

// Reads hKey\subKey's value when its type is one that flags (RRF_RT_*) allow,
// else ERROR_UNSUPPORTED_TYPE; with RRF_RT_DWORD or RRF_RT_QWORD a REG_BINARY
// value of another size gives ERROR_DATATYPE_MISMATCH. Sizes as RegQueryValueExW.
LONG RegGetValueW(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                  LPDWORD dataSize);

// Makes the predefined key hKey mean newKey's key for this process from now
// on (keys opened before keep their place); a null newKey restores it.
LONG RegOverridePredefKey(HKEY hKey, HKEY newKey);
