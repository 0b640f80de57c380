// CRegOpr: registry operations that open their key, work and close it again.
// Queries open the key for querying values; the setters and DeleteSubKey for
// setting values, and they flush the key before closing it. A setter or
// CreateKey that fails leaves the registry's status as the thread's last error.
#pragma once

#include "platform/framework/strings.h"
#include "platform/registry.h"

namespace optrefresh {

class CRegOpr {
 public:
  virtual ~CRegOpr() = default;
  // 1 read (4 bytes), 0 when the key does not open or the value is not read.
  virtual BOOL QueryDword(DWORD* out, LPCSTR value, HKEY root, LPCSTR subkey);
  // 0 when the key does not open; 1 when the value is absent (out and size
  // untouched); otherwise the value is read into a buffer of its stored size
  // and at most *size bytes of it go to out, *size becoming the bytes handed
  // over: 0 when that read fails, else 1.
  virtual BOOL QueryBinary(void* out, LPCSTR value, DWORD* size, HKEY root, LPCSTR subkey);
  // As QueryBinary, into a string of the stored size.
  virtual BOOL QueryString(CString& out, LPCSTR value, HKEY root, LPCSTR subkey);
  virtual BOOL SetDword(DWORD data, LPCSTR value, HKEY root, LPCSTR subkey, DWORD type);
  virtual BOOL SetBinary(const void* data, LPCSTR value, DWORD size, HKEY root, LPCSTR subkey);
  // Writes the text with its terminating NUL.
  virtual BOOL SetString(LPCSTR text, LPCSTR value, HKEY root, LPCSTR subkey, DWORD type);
  // 1 when the key opens for querying.
  virtual BOOL KeyExists(HKEY root, LPCSTR subkey);
  // 0 when the parent does not open for setting values; otherwise asks for the
  // deletion (its result is not read) and answers 1.
  virtual BOOL DeleteSubKey(LPCSTR name, HKEY root, LPCSTR parent);
  // 1 when the key was created or opened (non-volatile, write access).
  virtual BOOL CreateKey(HKEY root, LPCSTR subkey, LPSTR class_name);

 protected:
  BOOL SetValue(LPCSTR value, DWORD type, const void* data, DWORD size, HKEY root, LPCSTR subkey);
};

}  // namespace optrefresh
