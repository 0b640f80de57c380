/*
 * Wraps one registry key handle and turns each API result into a value, a default or a BOOL.
 * Construction opens the key directly or goes through Create; both record the outcome in open_,
 * key_ and access_, and the other operations check open_, themselves or in the method they call,
 * before using the handle. Typed reads pass through Query, type tests through GetValueType, and
 * GetBinary asks GetValueSize how much to allocate.
 */
#include "common/registry/registry.h"

#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(Registry, CObject)

namespace {

constexpr DWORD kNameBufferSize = 256;

}  // namespace

Registry::Registry(HKEY root, LPCSTR subkey, BOOL create, REGSAM access, const SECURITY_ATTRIBUTES* security) {
  // Resolved before either branch, so access_ later holds the effective mask and never the 0 that
  // was passed.
  if (access == 0) access = create ? KEY_ALL_ACCESS : KEY_READ;
  if (create) {
    // The result is dropped because FALSE also means the key already existed; IsOpen tells whether
    // construction worked.
    Create(root, subkey, nullptr, access, security);
  } else {
    HKEY key = nullptr;
    open_ = RegOpenKeyExA(root, subkey, 0, access, &key) == ERROR_SUCCESS;
    if (open_) key_ = key;
    access_ = access;
  }
}

Registry::~Registry() {
  if (open_) RegCloseKey(key_);
}

BOOL Registry::Create(HKEY root, LPCSTR subkey, LPSTR class_name, REGSAM access,
                      const SECURITY_ATTRIBUTES* security) {
  // An object can be pointed at another key. The old handle goes first, so a failed creation
  // leaves the object closed, and root must not be this object's own key().
  if (open_) {
    RegCloseKey(key_);
    open_ = FALSE;
    key_ = nullptr;
  }
  HKEY key = nullptr;
  DWORD disposition = 0;
  open_ = RegCreateKeyExA(root, subkey, 0, class_name, REG_OPTION_NON_VOLATILE, access, security, &key,
                          &disposition) == ERROR_SUCCESS;
  if (open_) key_ = key;
  access_ = access;
  return open_ && disposition == REG_CREATED_NEW_KEY;
}

std::string Registry::EnumKey(DWORD index, std::string* class_name) const {
  if (!open_) return {};
  char name[kNameBufferSize] = {};
  char class_buffer[kNameBufferSize] = {};
  DWORD name_size = sizeof name;
  DWORD class_size = sizeof class_buffer;
  // Both sizes are in-out: capacity going in, length coming back. An index past the last subkey
  // fails here, before class_name is touched.
  if (RegEnumKeyExA(key_, index, name, &name_size, nullptr, class_buffer, &class_size, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  if (class_name) *class_name = std::string(class_buffer, strnlen(class_buffer, sizeof class_buffer));
  return std::string(name, strnlen(name, sizeof name));
}

std::string Registry::EnumValue(DWORD index) const {
  if (!open_) return {};
  char name[kNameBufferSize] = {};
  DWORD name_size = sizeof name;
  if (RegEnumValueA(key_, index, name, &name_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return {};
  return std::string(name, strnlen(name, sizeof name));
}

BOOL Registry::DeleteKey(LPCSTR subkey) {
  if (!open_) return FALSE;
  {
    // The child inherits this key's mask for the recursion, and the inner scope closes it before
    // its key is deleted. If it cannot be opened, EnumKey gives "" at once and the final delete
    // decides the result.
    Registry child(key_, subkey, FALSE, access_);
    for (std::string name = child.EnumKey(0); !name.empty(); name = child.EnumKey(0)) {
      // The remaining subkeys move down after each deletion, so index 0 again.
      if (!child.DeleteKey(name.c_str())) return FALSE;
    }
  }
  // RegDeleteKeyA refuses a key that still has subkeys, hence the loop above.
  return RegDeleteKeyA(key_, subkey) == ERROR_SUCCESS;
}

BOOL Registry::DeleteValue(LPCSTR name) {
  if (!open_) return FALSE;
  return RegDeleteValueA(key_, name) == ERROR_SUCCESS;
}

DWORD Registry::GetValueType(LPCSTR name) const {
  if (!open_) return 0;
  DWORD type = 0;
  // REG_NONE is also 0, so a value of that type looks the same as an absent one.
  if (RegQueryValueExA(key_, name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return 0;
  return type;
}

BOOL Registry::IsString(LPCSTR name) const {
  DWORD type = GetValueType(name);
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

BOOL Registry::IsDword(LPCSTR name) const {
  DWORD type = GetValueType(name);
  return type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN;
}

BOOL Registry::IsBinary(LPCSTR name) const { return GetValueType(name) == REG_BINARY; }

bool Registry::Query(LPCSTR name, BYTE* data, DWORD& size) const {
  if (!open_) return false;
  // size carries the buffer's capacity in and the data's length out; a value larger than the
  // capacity fails instead of being cut.
  return RegQueryValueExA(key_, name, nullptr, nullptr, data, &size) == ERROR_SUCCESS;
}

std::string Registry::GetString(LPCSTR name, LPCSTR default_value, DWORD max_size) const {
  std::string fallback = default_value ? default_value : "";
  // An empty vector may give a null data pointer, which the API treats as a successful size query,
  // leaving no text to read.
  if (max_size == 0) return fallback;
  std::vector<BYTE> buffer(max_size, 0);
  DWORD size = max_size;
  if (!Query(name, buffer.data(), size)) return fallback;
  const char* text = reinterpret_cast<const char*>(buffer.data());
  // Bounded by the bytes read, as stored text need not end in a NUL. "abc" stored with its NUL
  // gives size 4 and a length of 3.
  return std::string(text, strnlen(text, size));
}

std::string Registry::ReadString(LPCSTR name, LPCSTR default_value) const {
  return GetString(name, default_value, 256);
}

BOOL Registry::SetString(LPCSTR name, LPCSTR value) {
  if (!open_) return FALSE;
  const char* text = value ? value : "";
  return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

DWORD Registry::GetDword(LPCSTR name, DWORD default_value) const {
  // Zeroed so that a shorter value leaves the high bytes 0: the bytes 34 12 give 0x1234.
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  if (!Query(name, bytes, size)) return default_value;
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
         (static_cast<DWORD>(bytes[3]) << 24);
}

// A stored 0xFFFFFFFF cannot be told from a missing value.
DWORD Registry::GetDwordOrMinus1(LPCSTR name) const { return GetDword(name, static_cast<DWORD>(-1)); }

BOOL Registry::SetDword(LPCSTR name, DWORD value) {
  if (!open_) return FALSE;
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return RegSetValueExA(key_, name, 0, REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

DWORD Registry::GetValueSize(LPCSTR name) const {
  if (!open_) return 0;
  DWORD size = 0;
  if (RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return 0;
  return size;
}

std::unique_ptr<BYTE[]> Registry::GetBinary(LPCSTR name) const {
  DWORD size = GetValueSize(name);
  if (size == 0) return nullptr;
  std::unique_ptr<BYTE[]> block(new BYTE[size]());
  // Query overwrites its size argument. If the value grew since it was measured, the read fails
  // and the caller gets no block.
  DWORD read = size;
  if (!Query(name, block.get(), read)) return nullptr;
  return block;
}

BOOL Registry::SetBinary(LPCSTR name, const BYTE* data, DWORD size) {
  if (!open_) return FALSE;
  return RegSetValueExA(key_, name, 0, REG_BINARY, data, size) == ERROR_SUCCESS;
}
