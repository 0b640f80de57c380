/*
 * Wraps the Win32 file calls and turns their failures into exceptions. CheckSignature and
 * ReadHeaderWord go through the virtual Seek and Read, so a derived reader serves them from its
 * own buffer and its own position. The handle is either valid and owned here or
 * INVALID_HANDLE_VALUE, which is what makes repeated closing and moving work.
 */
#include "files/win32_file.h"

#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"

namespace replaycore {

Win32File::~Win32File() { Win32File::Close(); }

Win32File::Win32File(Win32File&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)), read_calls_(other.read_calls_) {}

Win32File& Win32File::operator=(Win32File&& other) noexcept {
  if (this != &other) {
    // Releases the old handle before it is overwritten; the qualified call leaves a derived
    // class's fields to its own assignment.
    Win32File::Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    read_calls_ = other.read_calls_;
  }
  return *this;
}

void Win32File::CheckSignature(const BYTE* expected, DWORD count) {
  if (!expected || count == 0) throw ReplayException::InvalidArg();
  HeapBuffer bytes(0);
  bytes.Resize(count);
  DWORD read = 0;
  Read(bytes.data(), count, read);
  // The length is tested first, since bytes beyond a short read did not come from the file.
  if (read != count || std::memcmp(bytes.data(), expected, count) != 0) throw ReplayException::OutOfRange();
}

void Win32File::Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (!path) throw ReplayException::InvalidArg();
  // After the null check, so at this level a null path leaves an already open file as it was.
  Close();
  HANDLE handle = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ReplayException::InvalidHandle();
  handle_ = handle;
  read_calls_ = 0;
}

void Win32File::Close() noexcept {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void Win32File::SeekEx(DWORD low, LONG high, DWORD method) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  LONG high_part = high;
  // 0xFFFFFFFF is also a valid low half of a position, so the error code alone tells failure from
  // success and must be cleared beforehand.
  SetLastError(ERROR_SUCCESS);
  DWORD result = SetFilePointer(handle_, static_cast<LONG>(low), &high_part, method);
  if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) throw ReplayException::FileSeekError();
}

void Win32File::Read(void* buffer, DWORD count, DWORD& read) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  // Reaching the end of the file counts as success with read left at 0.
  read = 0;
  ++read_calls_;
  if (!ReadFile(handle_, buffer, count, &read, nullptr)) throw ReplayException::FileReadError();
}

std::uint64_t Win32File::Size64() {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(handle_, &high);
  // The same ambiguity as in seeking: a file of 4294967295 bytes has this low half without any
  // error.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) throw ReplayException::IoError();
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

DWORD Win32File::Size() {
  std::uint64_t size = Size64();
  if (size >> 32) throw ReplayException::OutOfRange();
  return static_cast<DWORD>(size);
}

WORD Win32File::ReadHeaderWord() {
  Seek(2);
  BYTE bytes[2] = {};
  DWORD read = 0;
  Read(bytes, 2, read);
  if (read < 2) throw ReplayException::FileReadError();
  // Bytes 2 and 3, little-endian: 0C 00 gives 12. The position ends at 4.
  return static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

}  // namespace replaycore
