/*
 * Carries out each registry operation on a key opened just for it. Queries and setters go through
 * open_key, whose OpenKey closes the handle on every return path; the binary and string queries
 * share read_stored, and the setters share SetValue. No handle outlives a call, so nothing is kept
 * between operations and an object of the class holds no state.
 */
#include "registry/reg_opr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/last_error.h"

namespace optrefresh {
namespace {

struct KeyCloser {
  // unique_ptr does not call this for a null handle, so the empty OpenKey of a failed open closes
  // nothing.
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

OpenKey open_key(HKEY root, LPCSTR subkey, REGSAM access) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExA(root, subkey, 0, access, &key);
  if (status != ERROR_SUCCESS) {
    // The registry functions return their error instead of setting it, so it is put where callers
    // look: RefreshRecord words its message from GetLastError.
    SetLastError(static_cast<DWORD>(status));
    return OpenKey();
  }
  return OpenKey(key);
}

// The stored bytes of a value: false when the read fails; absent is reported apart.
enum class Stored { absent, read, failed };
// Asks for the size first, then for the data. A value that grows between the two calls no longer
// fits and counts as failed; one that shrinks is cut to the size the second call reports.
Stored read_stored(HKEY key, LPCSTR value, std::vector<BYTE>& bytes) {
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(key, value, nullptr, nullptr, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return Stored::absent;
  if (status != ERROR_SUCCESS) return Stored::failed;
  bytes.assign(size, 0);
  if (RegQueryValueExA(key, value, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS) return Stored::failed;
  bytes.resize(size);
  return Stored::read;
}

}  // namespace

// Unlike QueryBinary, an absent value gives FALSE here, which ClaimPrinter relies on to treat a
// marker without a ThreadID as free. A value longer than 4 bytes does not fit and gives FALSE too;
// the stored type is not checked.
BOOL CRegOpr::QueryDword(DWORD* out, LPCSTR value, HKEY root, LPCSTR subkey) {
  OpenKey key = open_key(root, subkey, KEY_QUERY_VALUE);
  if (!key) return FALSE;
  DWORD size = sizeof(DWORD);
  return RegQueryValueExA(key.get(), value, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS;
}

BOOL CRegOpr::QueryBinary(void* out, LPCSTR value, DWORD* size, HKEY root, LPCSTR subkey) {
  OpenKey key = open_key(root, subkey, KEY_QUERY_VALUE);
  if (!key) return FALSE;
  std::vector<BYTE> bytes;
  Stored stored = read_stored(key.get(), value, bytes);
  if (stored == Stored::absent) return TRUE;
  if (stored == Stored::failed) return FALSE;
  // A stored value longer than the caller's record gives its first bytes only.
  DWORD handed = std::min<DWORD>(*size, static_cast<DWORD>(bytes.size()));
  // With *size 48, a stored value of 60 bytes hands over 48; one of 20 hands over 20, sets *size
  // to 20 and leaves the other 28 bytes of out as they were.
  std::copy_n(bytes.begin(), handed, static_cast<BYTE*>(out));
  *size = handed;
  return TRUE;
}

BOOL CRegOpr::QueryString(CString& out, LPCSTR value, HKEY root, LPCSTR subkey) {
  OpenKey key = open_key(root, subkey, KEY_QUERY_VALUE);
  if (!key) return FALSE;
  std::vector<BYTE> bytes;
  Stored stored = read_stored(key.get(), value, bytes);
  if (stored == Stored::absent) return TRUE;
  if (stored == Stored::failed) return FALSE;
  // Stops at the first NUL or at the end of the data, as a stored string need not be terminated:
  // the bytes "ab", NUL, "cd" give "ab".
  std::size_t length = 0;
  while (length < bytes.size() && bytes[length] != 0) ++length;
  out = CString(reinterpret_cast<LPCSTR>(bytes.data()), static_cast<int>(length));
  return TRUE;
}

BOOL CRegOpr::SetValue(LPCSTR value, DWORD type, const void* data, DWORD size, HKEY root, LPCSTR subkey) {
  OpenKey key = open_key(root, subkey, KEY_SET_VALUE);
  if (!key) return FALSE;
  const LSTATUS status = RegSetValueExA(key.get(), value, 0, type, static_cast<const BYTE*>(data), size);
  RegFlushKey(key.get());
  // Set after the flush, so that the flush cannot replace the status of the write.
  if (status != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}

BOOL CRegOpr::SetDword(DWORD data, LPCSTR value, HKEY root, LPCSTR subkey, DWORD type) {
  return SetValue(value, type, &data, sizeof data, root, subkey);
}

BOOL CRegOpr::SetBinary(const void* data, LPCSTR value, DWORD size, HKEY root, LPCSTR subkey) {
  return SetValue(value, REG_BINARY, data, size, root, subkey);
}

BOOL CRegOpr::SetString(LPCSTR text, LPCSTR value, HKEY root, LPCSTR subkey, DWORD type) {
  return SetValue(value, type, text, static_cast<DWORD>(std::strlen(text) + 1), root, subkey);
}

// A key that exists but refuses query access also counts as missing.
BOOL CRegOpr::KeyExists(HKEY root, LPCSTR subkey) { return open_key(root, subkey, KEY_QUERY_VALUE) != nullptr; }

BOOL CRegOpr::DeleteSubKey(LPCSTR name, HKEY root, LPCSTR parent) {
  OpenKey key = open_key(root, parent, KEY_SET_VALUE);
  if (!key) return FALSE;
  RegDeleteKeyA(key.get(), name);
  RegFlushKey(key.get());
  return TRUE;
}

BOOL CRegOpr::CreateKey(HKEY root, LPCSTR subkey, LPSTR class_name) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // An existing key is opened with its values kept and counts as success; disposition, which would
  // tell the two cases apart, is not read.
  const LSTATUS status =
      RegCreateKeyExA(root, subkey, 0, class_name, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(status));
    return FALSE;
  }
  RegFlushKey(key);
  RegCloseKey(key);
  return TRUE;
}

}  // namespace optrefresh
