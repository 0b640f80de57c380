// A thin owner of one operating-system file handle, reporting failures with
// the replay exceptions. Readers are move-only: one handle, one owner.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace replaycore {

class Win32File {
 public:
  Win32File() = default;
  virtual ~Win32File();
  Win32File(Win32File&& other) noexcept;
  Win32File& operator=(Win32File&& other) noexcept;
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  // Reads count bytes at the current position with the class's own Read and
  // compares them: InvalidArg for no bytes, OutOfRange for a short read or a
  // difference.
  virtual void CheckSignature(const BYTE* expected, DWORD count);
  // Null path: InvalidArg; a failed open: InvalidHandle.
  virtual void Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  virtual void Close() noexcept;
  void Seek(DWORD position) { SeekEx(position, 0, 0); }
  virtual void SeekEx(DWORD low, LONG high, DWORD method);
  // One read call; a short read is not an error at this level.
  virtual void Read(void* buffer, DWORD count, DWORD& read);
  DWORD Size();
  std::uint64_t Size64();
  WORD ReadHeaderWord();

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Read calls made on the handle since opening (for tests of the window).
  std::uint64_t ReadCalls() const { return read_calls_; }

 protected:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t read_calls_ = 0;
};

}  // namespace replaycore
