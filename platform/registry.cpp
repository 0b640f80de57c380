/*
 * Implements the registry calls on top of a Store that addresses keys by id. A call turns its HKEY
 * into an OpenKey (store, id and access mask), splits the sub-key path into views over the
 * caller's string, lets the Store do the work and passes back its error number. One process-wide
 * table under a mutex holds the open handles and the current Store. Rights are fixed when a handle
 * is opened and tested on later calls. Predefined keys bypass the table and follow the current
 * machine root, while an opened handle stays with the store it came from.
 */
#include "platform/registry.h"

#include "platform/system_info.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry_store.h"
#include "platform/security/security_support.h"
#include "platform/security/stored_security.h"

namespace {

using platform::registry_store::KeyId;
using platform::registry_store::KeyListing;
using platform::registry_store::Store;
using platform::registry_store::StoredValue;

// These are the usual Win32 values of DELETE, MAXIMUM_ALLOWED and the GENERIC_* rights. The delete
// right is kept as it is by effective_access; the other five lie above bit 23 and are translated
// there.
constexpr REGSAM kDeleteRight = 0x00010000;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;
// Any one of these lets a handle delete keys.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kDeleteRight;

// Keeps the low 24 bits and expands the generic ones into KEY_* rights. For example 0x40000001
// (generic write plus KEY_QUERY_VALUE) becomes 0x1 | 0x20006 = 0x20007. A mask of 0 stays 0: the
// handle opens, but resolve_for then refuses it.
REGSAM effective_access(REGSAM desired) {
  REGSAM access = desired & 0x00FFFFFF;
  if (desired & (kGenericRead | kGenericExecute)) access |= KEY_READ;
  if (desired & kGenericWrite) access |= KEY_WRITE;
  if (desired & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
  return access;
}

// What a handle stands for. It names the key by id within one store, and the shared pointer keeps
// that store object alive even after `current` has moved to another machine root.
struct OpenKey {
  std::shared_ptr<Store> store;
  KeyId id = 0;
  REGSAM access = 0;
};

// Key handles are the registry's own: they are not kernel handles, so
// CloseHandle does not take them and RegCloseKey takes nothing else.
struct KeyTable {
  // Guards every other member. It isn't recursive, and current_store and register_key take it
  // themselves, so neither may be called while it is held.
  std::mutex lock;
  std::unordered_map<std::uintptr_t, OpenKey> keys;
  // Never reused; two more than a multiple of four, so never equal to a kernel
  // handle, and far below the predefined keys.
  std::uintptr_t next = 0x10002;
  std::shared_ptr<Store> current;
  std::uint64_t current_generation = 0;  // the machine root's generation `current` was made for
};

KeyTable& table() {
  static KeyTable* keys = new KeyTable;  // outlives every static destructor that may still close a key
  return *keys;
}

// Checks the cached store under the lock, releases the lock while the path is built, then takes it
// again and decides afresh. If two threads get past the first check with the same path, the second
// finds the first one's store and keeps it.
std::shared_ptr<Store> current_store() {
  // The generation is read before the path: a root set in between only makes
  // the next call build the path again.
  const std::uint64_t generation = platform::MachineRootGeneration();
  KeyTable& t = table();
  {
    std::lock_guard guard(t.lock);
    if (t.current && t.current_generation == generation) return t.current;
  }
  auto path = platform::RegistryDatabasePath();
  std::lock_guard guard(t.lock);
  // `current` isn't set back to null once filled, so later root changes don't register the handler
  // again. The handler looks the store up at exit and so closes whichever one is current then.
  if (!t.current) {
    // A clean exit folds the write-ahead log back into the database file.
    std::atexit([] {
      KeyTable& keys = table();
      std::lock_guard guard(keys.lock);
      if (keys.current) keys.current->Close();
    });
  }
  // A new generation with an unchanged path keeps the existing store and its connection. Otherwise
  // the table drops its reference, and the old store lives on as long as open handles or running
  // calls hold it.
  if (!t.current || t.current->path() != path) t.current = std::make_shared<Store>(path);
  t.current_generation = generation;
  return t.current;
}

// Takes over the OpenKey and returns the number it is filed under: 0x10002, then 0x10006, 0x1000A
// and so on. The entry stays until RegCloseKey erases it.
HKEY register_key(OpenKey key) {
  KeyTable& t = table();
  std::lock_guard guard(t.lock);
  std::uintptr_t value = t.next;
  t.next += 4;
  t.keys.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

// Built once from the real user id, so uid 1000 gives "S-1-22-1-1000" and a later change of uid
// isn't noticed. The string must be static because resolve puts a view of it into a path.
const std::string& user_key_name() {
  static const std::string name = "S-1-22-1-" + std::to_string(getuid());
  return name;
}

// The parts are views into `sub_key`, which must outlive them. Null, "" and a lone backslash give
// no parts and succeed, meaning the base key itself. "\A\B\" gives A and B, while "A\\B" fails on
// its empty middle part.
DWORD split_path(LPCSTR sub_key, std::vector<std::string_view>& parts) {
  parts.clear();
  if (!sub_key) return ERROR_SUCCESS;
  parts.reserve(16);  // deeper than most keys: one allocation instead of one per doubling
  std::string_view path(sub_key);
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  while (!path.empty()) {
    std::size_t end = path.find('\\');
    std::string_view part = path.substr(0, end);
    if (part.empty() || part.size() > kRegistryMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
    // One trailing backslash was trimmed above, so nothing left here means there were two. Without
    // this test the loop would end normally and accept them.
    if (path.empty()) return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

DWORD walk(Store& store, KeyId from, const std::vector<std::string_view>& parts, KeyId& key) {
  return store.Walk(from, parts, key);
}

// Finds a path below a root, making it when it is missing (the keys that stand
// for HKEY_CURRENT_USER and HKEY_CLASSES_ROOT).
DWORD walk_or_create(Store& store, KeyId from, const std::vector<std::string_view>& parts, KeyId& key) {
  // Looking first spares a write when the path is already there. Any error other than a missing
  // key, such as a damaged database, is returned without trying to create anything.
  DWORD result = walk(store, from, parts, key);
  if (result != ERROR_FILE_NOT_FOUND) return result;
  bool created = false;
  return store.CreatePath(from, parts, {}, {}, key, created);
}

// The stored form of the descriptor a new key keeps: empty when none is given
// (or on Windows 95 and 98, which ignore it); the caller's descriptor is
// checked first.
DWORD kept_security(const SECURITY_ATTRIBUTES* attributes, std::vector<BYTE>& kept) {
  kept.clear();
  if (!attributes || !attributes->lpSecurityDescriptor || platform::security::SecurityCallsMissing())
    return ERROR_SUCCESS;
  bool dacl_given = false;
  DWORD error = ERROR_SUCCESS;
  auto security = platform::security::ReadCallerDescriptor(attributes->lpSecurityDescriptor, dacl_given, error);
  if (!security) return error;
  // A descriptor that gives neither a DACL nor an owner leaves `kept` empty, so the key is treated
  // like one made without a descriptor.
  if (dacl_given || !security->owner.empty()) kept = platform::security::SerializeSecurity(*security);
  return ERROR_SUCCESS;
}

// A key's descriptor: the one it kept, or none (a NULL DACL) for a key made without one.
platform::security::StoredSecurity key_security(const KeyListing& listing) {
  if (listing.security.empty()) return {};
  // Stored bytes that don't parse yield the same default descriptor as no bytes at all, so the
  // callers get something to write and not an error.
  auto parsed = platform::security::ParseSecurity(
      std::span(reinterpret_cast<const BYTE*>(listing.security.data()), listing.security.size()));
  return parsed ? *parsed : platform::security::StoredSecurity{};
}

DWORD resolve(HKEY handle, OpenKey& key) {
  // Predefined keys have no table entry: they get full access and the store of the machine root in
  // force at this moment, looked up again on each call.
  if (handle == HKEY_LOCAL_MACHINE || handle == HKEY_USERS || handle == HKEY_DYN_DATA ||
      handle == HKEY_CURRENT_USER || handle == HKEY_CLASSES_ROOT) {
    key.store = current_store();
    key.access = KEY_ALL_ACCESS;
    using namespace platform::registry_store;
    if (handle == HKEY_LOCAL_MACHINE) key.id = kLocalMachineId;
    else if (handle == HKEY_USERS) key.id = kUsersId;
    else if (handle == HKEY_DYN_DATA) key.id = kDynDataId;
    else if (handle == HKEY_CURRENT_USER) return walk_or_create(*key.store, kUsersId, {user_key_name()}, key.id);
    else return walk_or_create(*key.store, kLocalMachineId, {"SOFTWARE", "Classes"}, key.id);
    return ERROR_SUCCESS;
  }
  KeyTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.keys.end()) return ERROR_INVALID_HANDLE;
  // The entry is copied under the lock, so a RegCloseKey on another thread can't take the store
  // away from a call that is already running.
  key = it->second;
  return ERROR_SUCCESS;
}

// Resolves a handle that must hold at least one of the rights in `needed`.
DWORD resolve_for(HKEY handle, REGSAM needed, OpenKey& key) {
  if (DWORD result = resolve(handle, key); result != ERROR_SUCCESS) return result;
  // One shared bit is enough. A KEY_READ handle (0x20019) passes for KEY_QUERY_VALUE (0x1) but
  // fails for KEY_SET_VALUE (0x2), because 0x20019 & 0x2 is 0.
  return (key.access & needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

std::string_view value_name_of(LPCSTR name) { return name ? std::string_view(name) : std::string_view(); }

// Splits the 64-bit time into its halves without converting it, so `when` must already be in
// FILETIME units. A null `out` means the caller doesn't want the time.
void store_file_time(std::uint64_t when, LPFILETIME out) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(when);
  out->dwHighDateTime = static_cast<DWORD>(when >> 32);
}

// Copies a name into a caller's buffer of `size` characters (NUL included);
// `size` becomes the length without the NUL.
LSTATUS copy_name(const std::string& name, LPSTR buffer, LPDWORD size) {
  // "Run" needs 4 characters: with *size at 4 it is copied and *size becomes 3. When the buffer is
  // short, *size is left as it was, unlike in copy_data, which reports the needed size.
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data the way the query calls do: size query without a buffer,
// ERROR_MORE_DATA with the needed size when the buffer is short.
LSTATUS copy_data(const std::string& bytes, LPBYTE data, LPDWORD data_size) {
  // The callers have already refused a buffer without a size, so a null size means that no data is
  // wanted and the call merely tests that the value exists.
  if (!data_size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(bytes.size());
  if (data) {
    // Nothing is copied in part: a 10-byte value with room for 4 leaves the buffer alone, sets
    // *data_size to 10 and returns ERROR_MORE_DATA.
    if (*data_size < needed) {
      *data_size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, bytes.data(), needed);
  }
  *data_size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

namespace platform {

std::filesystem::path RegistryDatabasePath() { return StateFolder() / "registry.db"; }

// Handles stay in the table. Those belonging to a store of an earlier machine root are not
// affected, since this closes the current one.
void CloseRegistryDatabase() { current_store()->Close(); }

DWORD CheckRegistryIntegrity() { return current_store()->CheckIntegrity(); }

std::optional<std::uint64_t> RegistryChangeStamp() { return current_store()->SettledChanges(); }

}  // namespace platform

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  if (DWORD status = resolve(key, base); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  std::vector<std::string_view> parts;
  if (DWORD status = split_path(sub_key, parts); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  // The new handle's rights come from `desired` alone, not from the rights of `key`. `options` is
  // not looked at.
  OpenKey opened{base.store, 0, effective_access(desired)};
  // With no path parts the walk stays on the base key, so this gives a second, separate handle to
  // the same key with its own rights.
  if (DWORD status = walk(*base.store, base.id, parts, opened.id); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  *result = register_key(std::move(opened));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyA(HKEY key, LPCSTR sub_key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  // Here the caller gets `key` itself back after a validity check, not a new handle. Closing the
  // result therefore closes `key` too, unless it is a predefined one.
  if (!sub_key || !*sub_key) {
    OpenKey base;
    if (DWORD status = resolve(key, base); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
    *result = key;  // the same handle, as the old call does
    return ERROR_SUCCESS;
  }
  return RegOpenKeyExA(key, sub_key, 0, kMaximumAllowed, result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR class_name, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Volatile keys are kept like the others: this machine never restarts.
  if (options & ~REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (DWORD status = resolve(key, base); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  std::vector<std::string_view> parts;
  if (DWORD status = split_path(sub_key, parts); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  OpenKey opened{base.store, 0, effective_access(desired)};
  bool created = false;
  // An existing key is simply opened, which needs no create right on `key` and ignores
  // `class_name` and `security`; those apply to keys made below.
  DWORD status = walk(*base.store, base.id, parts, opened.id);
  if (status == ERROR_FILE_NOT_FOUND) {
    // The right is tested on the handle passed in, not on `desired`, which describes the handle to
    // be returned.
    if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::vector<BYTE> kept;
    if (DWORD error = kept_security(security, kept); error != ERROR_SUCCESS) return static_cast<LSTATUS>(error);
    status = base.store->CreatePath(base.id, parts, class_name ? std::string_view(class_name) : std::string_view(),
                                    kept, opened.id, created);
  }
  if (status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  // The disposition follows what CreatePath reported and not the failed walk, because another
  // process may make the key between the two.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = register_key(std::move(opened));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  // An empty path creates nothing and, as in RegOpenKeyA, hands back the same handle.
  if (!sub_key || !*sub_key) return RegOpenKeyA(key, sub_key, result);
  return RegCreateKeyExA(key, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, kMaximumAllowed, nullptr, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_DYN_DATA || key == HKEY_CURRENT_USER ||
      key == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;
  KeyTable& t = table();
  std::lock_guard guard(t.lock);
  // Closing removes the table entry and its reference to the store; the key itself is untouched.
  // As numbers aren't reused, a second close finds nothing and returns ERROR_INVALID_HANDLE.
  return t.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD data_size) {
  if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  std::shared_ptr<const StoredValue> value;
  if (DWORD status = open.store->ReadValue(open.id, value_name_of(value_name), value); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  // Set before the data is copied, so the caller learns the type even when the result is
  // ERROR_MORE_DATA.
  if (type) *type = value->type;
  return copy_data(value->data, data, data_size);
}

LSTATUS RegQueryValueA(HKEY key, LPCSTR sub_key, LPSTR data, LPLONG data_size) {
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  HKEY target = key;
  if (sub_key && *sub_key) {
    if (LSTATUS status = RegOpenKeyExA(key, sub_key, 0, KEY_QUERY_VALUE, &target); status != ERROR_SUCCESS)
      return status;
  }
  // The old call counts in LONG and the newer one in DWORD, so the size travels through a local
  // that is written back below.
  DWORD size = data_size ? static_cast<DWORD>(*data_size) : 0;
  LSTATUS status = RegQueryValueExA(target, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(data),
                                    data_size ? &size : nullptr);
  // This can't mean a missing sub-key, as that has already returned above; what is missing is the
  // default value. The answer is then a single NUL byte, with a size of 1.
  if (status == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as the empty string.
    static const std::string empty(1, '\0');
    size = data_size ? static_cast<DWORD>(*data_size) : 0;
    status = copy_data(empty, reinterpret_cast<LPBYTE>(data), data_size ? &size : nullptr);
  }
  // On other errors the caller's size keeps its old value.
  if (data_size && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA)) *data_size = static_cast<LONG>(size);
  // Closes just the temporary handle. Without a sub-key `target` is the caller's own handle and
  // must stay open.
  if (target != key) RegCloseKey(target);
  return status;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD data_size) {
  // Null data with a size of 0 is allowed and stores an empty value.
  if (!data && data_size) return ERROR_NOACCESS;
  std::string_view name = value_name_of(value_name);
  if (name.size() > kRegistryMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_SET_VALUE, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  return static_cast<LSTATUS>(open.store->WriteValue(open.id, name, type, std::span<const BYTE>(data, data_size)));
}

LSTATUS RegSetValueA(HKEY key, LPCSTR sub_key, DWORD type, LPCSTR data, DWORD data_size) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY target = key;
  // A missing sub-key is created on the way, which needs KEY_CREATE_SUB_KEY on `key`. Without a
  // sub-key, `key` itself must hold KEY_SET_VALUE.
  if (sub_key && *sub_key) {
    if (LSTATUS status = RegCreateKeyExA(key, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                         &target, nullptr);
        status != ERROR_SUCCESS)
      return status;
  }
  // The old call stores the whole string with its NUL, whatever size is given.
  LSTATUS status = RegSetValueExA(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                  static_cast<DWORD>(std::strlen(data) + 1));
  if (target != key) RegCloseKey(target);
  return status;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name) {
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_SET_VALUE, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  return static_cast<LSTATUS>(open.store->DeleteValue(open.id, value_name_of(value_name)));
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  // A null path is refused, but an empty one passes: it yields no parts, so the target is the key
  // behind the handle itself.
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, kWriteRights, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  std::vector<std::string_view> parts;
  if (DWORD status = split_path(sub_key, parts); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  KeyId target = 0;
  if (DWORD status = walk(*open.store, open.id, parts, target); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  // Windows 95 and 98 delete the key's whole subtree; NT refuses a key with sub-keys.
  using platform::WindowsVersion;
  WindowsVersion version = platform::MachineWindowsVersion();
  bool whole_tree =
      version == WindowsVersion::k95 || version == WindowsVersion::k95Osr2 || version == WindowsVersion::k98;
  DWORD status = whole_tree ? open.store->DeleteTree(target) : open.store->DeleteKey(target);
  // The walk found the key, but it vanished before the delete. ERROR_KEY_DELETED would wrongly say
  // that the caller's handle is dead, so a named sub-key is reported as not found. With an empty
  // path the handle's own key is the one gone, and the code stands.
  if (status == ERROR_KEY_DELETED && !parts.empty()) status = ERROR_FILE_NOT_FOUND;  // gone in between
  return static_cast<LSTATUS>(status);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR class_name,
                      LPDWORD class_size, LPFILETIME last_write_time) {
  if (!name || !name_size || reserved || (class_name && !class_size)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_ENUMERATE_SUB_KEYS, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  // Each call asks for the listing again, so indexes shift as keys come and go: once entry 0 is
  // deleted, the next one becomes entry 0. Loops that delete should keep asking for index 0.
  std::shared_ptr<const KeyListing> listing;
  if (DWORD status = open.store->List(open.id, listing); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  if (index >= listing->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const auto& entry = listing->subkeys[index];
  // Both buffers are measured before either is filled, so a short class buffer leaves the name and
  // its size untouched and the copies below can't fail.
  if (entry.name.size() + 1 > *name_size) return ERROR_MORE_DATA;
  if (class_name && entry.class_name.size() + 1 > *class_size) return ERROR_MORE_DATA;
  copy_name(entry.name, name, name_size);
  if (class_name) copy_name(entry.class_name, class_name, class_size);
  store_file_time(entry.written, last_write_time);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size) {
  // The length is written to this function's own copy of `name_size`, so the caller has to find
  // the end of the name by its NUL.
  return RegEnumKeyExA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR value_name, LPDWORD value_name_size, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD data_size) {
  if (!value_name || !value_name_size || reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  std::shared_ptr<const KeyListing> listing;
  if (DWORD status = open.store->List(open.id, listing); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  if (index >= listing->values.size()) return ERROR_NO_MORE_ITEMS;
  const StoredValue& value = listing->values[index];
  // By the time the data is copied, *value_name_size already holds the length without the NUL.
  // After ERROR_MORE_DATA for the data, reset it before retrying: "Path" turns a 5 into 4, and 4
  // is too small for the same name.
  if (LSTATUS status = copy_name(value.name, value_name, value_name_size); status != ERROR_SUCCESS) return status;
  if (type) *type = value.type;
  return copy_data(value.data, data, data_size);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR class_name, LPDWORD class_size, LPDWORD reserved, LPDWORD sub_keys,
                         LPDWORD max_sub_key_length, LPDWORD max_class_length, LPDWORD values,
                         LPDWORD max_value_name_length, LPDWORD max_value_length, LPDWORD security_descriptor_size,
                         LPFILETIME last_write_time) {
  if (reserved || (class_name && !class_size)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (DWORD status = resolve_for(key, KEY_QUERY_VALUE, open); status != ERROR_SUCCESS)
    return static_cast<LSTATUS>(status);
  std::shared_ptr<const KeyListing> listing;
  if (DWORD status = open.store->List(open.id, listing); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  if (class_name) {
    // A short class buffer ends the call before the other outputs are set, and the size reported
    // leaves out the NUL, so the retry needs one character more.
    if (listing->class_name.size() + 1 > *class_size) {
      *class_size = static_cast<DWORD>(listing->class_name.size());
      return ERROR_MORE_DATA;
    }
    copy_name(listing->class_name, class_name, class_size);
  } else if (class_size) {
    *class_size = static_cast<DWORD>(listing->class_name.size());
  }
  // Name and class lengths leave out the NUL, so buffers need one more; data lengths are the
  // stored bytes. A key with no entries reports 0 for each.
  std::size_t longest_subkey = 0, longest_class = 0, longest_name = 0, longest_data = 0;
  for (const auto& entry : listing->subkeys) {
    longest_subkey = std::max(longest_subkey, entry.name.size());
    longest_class = std::max(longest_class, entry.class_name.size());
  }
  for (const auto& value : listing->values) {
    longest_name = std::max(longest_name, value.name.size());
    longest_data = std::max(longest_data, value.data.size());
  }
  if (sub_keys) *sub_keys = static_cast<DWORD>(listing->subkeys.size());
  if (max_sub_key_length) *max_sub_key_length = static_cast<DWORD>(longest_subkey);
  if (max_class_length) *max_class_length = static_cast<DWORD>(longest_class);
  if (values) *values = static_cast<DWORD>(listing->values.size());
  if (max_value_name_length) *max_value_name_length = static_cast<DWORD>(longest_name);
  if (max_value_length) *max_value_length = static_cast<DWORD>(longest_data);
  if (security_descriptor_size) {
    DWORD needed = 0;
    // Called without a buffer purely to obtain `needed`; the result is ignored because nothing is
    // meant to be written.
    platform::security::WriteSelfRelative(key_security(*listing),
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, 0, needed);
    *security_descriptor_size = platform::security::SecurityCallsMissing() ? 0 : needed;
  }
  store_file_time(listing->written, last_write_time);
  return ERROR_SUCCESS;
}

LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD descriptor_size) {
  if (platform::security::SecurityCallsMissing()) return ERROR_CALL_NOT_IMPLEMENTED;
  if (!descriptor_size) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  // Plain resolve, not resolve_for: a valid handle may read the descriptor whatever rights it was
  // opened with.
  if (DWORD status = resolve(key, open); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  std::shared_ptr<const KeyListing> listing;
  if (DWORD status = open.store->List(open.id, listing); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  DWORD needed = 0;
  if (!platform::security::WriteSelfRelative(key_security(*listing), requested, descriptor, *descriptor_size, needed)) {
    *descriptor_size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  *descriptor_size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key) {
  OpenKey open;
  if (DWORD status = resolve(key, open); status != ERROR_SUCCESS) return static_cast<LSTATUS>(status);
  // The handle merely selects the store: the flush covers the whole store, not one key.
  return static_cast<LSTATUS>(open.store->Flush());
}
