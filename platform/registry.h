// The registry: keys and typed values kept in one SQLite database in the
// machine root's state folder ("registry.db"), shared by every process of the
// machine root. Every write is one transaction, atomic and visible to the other
// processes as soon as the call returns; a process killed mid-write leaves the
// store as it was before that write.
//
// Semantics the callers rely on:
// - Key and value names match without regard to ASCII case and keep the
//   spelling they were created with. A sub-key path separates its components
//   with backslashes; one leading and one trailing backslash are tolerated.
//   The default value has the empty (or NULL) name.
// - Enumeration (RegEnumKey(Ex), RegEnumValue) is in ASCII case-insensitive
//   name order (letters compared as lower case, other bytes by value), for
//   sub-keys and values alike, so an index walk is stable and independent of
//   the order in which the entries were written.
// - RegDeleteKey refuses a key that still has sub-keys with
//   ERROR_ACCESS_DENIED, as the NT registry does; callers delete trees depth
//   first. On a machine of version 95 or 98 (system_info.h) it deletes the
//   key with its whole subtree, as those registries do.
// - A handle opened without a write right (e.g. KEY_READ) cannot set or delete
//   values, create sub-keys or delete keys: ERROR_ACCESS_DENIED.
// - A handle whose key was deleted answers ERROR_KEY_DELETED; an unknown handle
//   ERROR_INVALID_HANDLE.
// - A damaged database answers ERROR_BADDB (not a registry database) or
//   ERROR_REGISTRY_CORRUPT (damaged pages) instead of failing hard; the next
//   call opens the file again, so a repaired file works without a restart.
// - HKEY_CURRENT_USER is HKEY_USERS\S-1-22-1-<uid> of the calling Unix user;
//   HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Both are created
//   on first use. HKEY_DYN_DATA is a tree of its own, empty unless filled.
//
// - RegCreateKeyExA keeps a given security descriptor (checked first:
//   ERROR_INVALID_SECURITY_DESCR and the like) with each key it makes.
//
// The calls return error numbers (LSTATUS) and leave the last error alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/errors.h"
#include "platform/records.h"
#include "platform/security/security_records.h"

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002)));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003)));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000006)));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;

// Key creation options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x00000000;
constexpr DWORD REG_OPTION_VOLATILE = 0x00000001;
constexpr DWORD REG_CREATED_NEW_KEY = 0x00000001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x00000002;

// Key access rights. The generic and standard rights (GENERIC_READ, DELETE, ...)
// are accepted in masks with their usual values.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Longest key name component and value name, in characters.
constexpr DWORD kRegistryMaxKeyNameLength = 255;
constexpr DWORD kRegistryMaxValueNameLength = 16383;

LSTATUS RegOpenKeyA(HKEY key, LPCSTR sub_key, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
LSTATUS RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR data, LPLONG data_size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD data_size);
LSTATUS RegSetValueA(HKEY key, LPCSTR sub_key, DWORD type, LPCSTR data, DWORD data_size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name);
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key);
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR class_name,
                      LPDWORD class_size, LPFILETIME last_write_time);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR value_name, LPDWORD value_name_size, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD data_size);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved, LPDWORD sub_keys,
                         LPDWORD max_sub_key_length, LPDWORD max_class_length, LPDWORD values,
                         LPDWORD max_value_name_length, LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         LPFILETIME last_write_time);
LSTATUS RegFlushKey(HKEY key);
// The descriptor a key keeps (RegCreateKeyExA's security attributes, on the
// keys the call made), self-relative with the parts asked for; a key made
// without one has a NULL DACL. Nothing checks key access against it.
// ERROR_INSUFFICIENT_BUFFER with *descriptor_size set when it does not fit;
// Windows 95 and 98 have no such call.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD descriptor_size);

// The unsuffixed names are the ANSI calls.
inline LSTATUS RegOpenKey(HKEY key, LPCSTR sub_key, PHKEY result) { return RegOpenKeyA(key, sub_key, result); }
inline LSTATUS RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result) {
  return RegOpenKeyExA(key, sub_key, options, desired, result);
}
inline LSTATUS RegCreateKey(HKEY key, LPCSTR sub_key, PHKEY result) { return RegCreateKeyA(key, sub_key, result); }
inline LSTATUS RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM desired,
                              const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  return RegCreateKeyExA(key, sub_key, reserved, class_name, options, desired, security, result, disposition);
}
inline LSTATUS RegQueryValue(HKEY key, LPCSTR sub_key, LPSTR data, LPLONG data_size) {
  return RegQueryValueA(key, sub_key, data, data_size);
}
inline LSTATUS RegQueryValueEx(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                               LPDWORD data_size) {
  return RegQueryValueExA(key, value_name, reserved, type, data, data_size);
}
inline LSTATUS RegSetValue(HKEY key, LPCSTR sub_key, DWORD type, LPCSTR data, DWORD data_size) {
  return RegSetValueA(key, sub_key, type, data, data_size);
}
inline LSTATUS RegSetValueEx(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                             DWORD data_size) {
  return RegSetValueExA(key, value_name, reserved, type, data, data_size);
}
inline LSTATUS RegDeleteValue(HKEY key, LPCSTR value_name) { return RegDeleteValueA(key, value_name); }
inline LSTATUS RegDeleteKey(HKEY key, LPCSTR sub_key) { return RegDeleteKeyA(key, sub_key); }
inline LSTATUS RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
  return RegEnumKeyA(key, index, name, name_size);
}
inline LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR class_name,
                            LPDWORD class_size, LPFILETIME last_write_time) {
  return RegEnumKeyExA(key, index, name, name_size, reserved, class_name, class_size, last_write_time);
}
inline LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR value_name, LPDWORD value_name_size, LPDWORD reserved,
                            LPDWORD type, LPBYTE data, LPDWORD data_size) {
  return RegEnumValueA(key, index, value_name, value_name_size, reserved, type, data, data_size);
}
inline LSTATUS RegQueryInfoKey(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved, LPDWORD sub_keys,
                               LPDWORD max_sub_key_length, LPDWORD max_class_length, LPDWORD values,
                               LPDWORD max_value_name_length, LPDWORD max_value_length,
                               LPDWORD security_descriptor_size, LPFILETIME last_write_time) {
  return RegQueryInfoKeyA(key, class_name, class_size, reserved, sub_keys, max_sub_key_length, max_class_length,
                          values, max_value_name_length, max_value_length, security_descriptor_size, last_write_time);
}

namespace platform {

// The database file of the current machine root.
std::filesystem::path RegistryDatabasePath();
// Closes this process's connection to the database (it reopens on the next
// call), so that tools and tests can replace or repair the file.
void CloseRegistryDatabase();
// Runs the database's full integrity check; ERROR_SUCCESS when it is sound.
DWORD CheckRegistryIntegrity();
// A stamp of the whole registry of the current machine root: while it stays
// the same, no process wrote to the registry, so what was read under it still
// holds. Nothing while a write is under way or when changes cannot be seen.
std::optional<std::uint64_t> RegistryChangeStamp();

}  // namespace platform
