// Registry: one open registry key for the life of the object. The key is opened
// (or created) by the constructor and closed by the destructor; no member
// throws or reports an error code: readers give the caller's default and
// writers FALSE when the key is not open or the registry call fails.
#pragma once

#include <memory>
#include <string>

#include "platform/framework/object.h"
#include "platform/records.h"
#include "platform/registry.h"

class Registry : public CObject {
  DECLARE_DYNAMIC(Registry)

 public:
  // An access mask of 0 means KEY_ALL_ACCESS with create, KEY_READ without.
  Registry(HKEY root, LPCSTR subkey, BOOL create = FALSE, REGSAM access = 0,
           const SECURITY_ATTRIBUTES* security = nullptr);
  ~Registry() override;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // TRUE only when the key did not exist and was created now; the key is
  // usable (open) whether it was created or opened.
  BOOL Create(HKEY root, LPCSTR subkey, LPSTR class_name, REGSAM access, const SECURITY_ATTRIBUTES* security);

  // The subkey or value name at an index; "" when closed or there is none.
  std::string EnumKey(DWORD index, std::string* class_name = nullptr) const;
  std::string EnumValue(DWORD index) const;

  // Deletes the subkey and its whole tree, depth first.
  BOOL DeleteKey(LPCSTR subkey);
  BOOL DeleteValue(LPCSTR name);

  // The value's REG_ type; 0 when closed or absent.
  DWORD GetValueType(LPCSTR name) const;
  BOOL IsString(LPCSTR name) const;
  BOOL IsDword(LPCSTR name) const;
  BOOL IsBinary(LPCSTR name) const;

  // Text up to the first NUL; the default when closed, absent or longer than
  // max_size bytes. The type is not tested.
  std::string GetString(LPCSTR name, LPCSTR default_value, DWORD max_size = 256) const;
  std::string ReadString(LPCSTR name, LPCSTR default_value) const;
  // Stores REG_SZ with its terminating NUL.
  BOOL SetString(LPCSTR name, LPCSTR value);

  // A value of at most 4 bytes, as its little-endian bytes; the type is not tested.
  DWORD GetDword(LPCSTR name, DWORD default_value) const;
  DWORD GetDwordOrMinus1(LPCSTR name) const;
  BOOL SetDword(LPCSTR name, DWORD value);

  // The data's size in bytes; 0 when closed or absent.
  DWORD GetValueSize(LPCSTR name) const;
  // A copy of the data; none when closed, absent or empty.
  std::unique_ptr<BYTE[]> GetBinary(LPCSTR name) const;
  BOOL SetBinary(LPCSTR name, const BYTE* data, DWORD size);

  BOOL IsOpen() const { return open_; }
  HKEY key() const { return open_ ? key_ : nullptr; }
  REGSAM access() const { return access_; }

 private:
  // Reads at most max_size bytes of the value; false when closed or the read fails.
  bool Query(LPCSTR name, BYTE* data, DWORD& size) const;

  HKEY key_ = nullptr;
  BOOL open_ = FALSE;
  REGSAM access_ = 0;
};
