/*
 * Supplies the two ways of reading page data, from a shared pipe or from a file, and a test for
 * whether the file exists. The file reader serves small reads from a buffer: cursor_ and fill_
 * bound its unread bytes, and position_ is the offset of the next byte the caller gets. Reading
 * and skipping must move these together, since the buffer's place in the file is derived from
 * them.
 */
#include "data_readers.h"

#include <cstring>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"

namespace pagepipe {

// Asks for no access rights, as only existence matters, and shares reading and writing so that the
// probe can succeed beside an open writer.
bool PageDataFileExists(const std::string& path) {
  platform::PreserveLastError keep;
  HANDLE probe = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

// ---- pipe reader ----
CSplPipeReader::~CSplPipeReader() {
  if (end_.side() != kSideNone) Close();
}

BOOL CSplPipeReader::Open(const std::string& path) {
  std::string name = SharedNameOf(path);
  if (!end_.Attach(name, kSideReader)) return FALSE;
  // Stored only after a successful attach, because Close needs the name to end the pipe.
  shared_name_ = std::move(name);
  return TRUE;
}

// Detaches first; if that fails, the pipe is not ended and the name is kept.
BOOL CSplPipeReader::Close() {
  if (!end_.Detach()) return FALSE;
  SplPipeEnd::EndPipe(shared_name_);
  shared_name_.clear();
  return TRUE;
}

// ---- file reader ----
CSplFileReader::~CSplFileReader() { Close(); }

BOOL CSplFileReader::Open(const std::string& path) {
  if (file_ != INVALID_HANDLE_VALUE) return platform::Fail(ERROR_SHARING_VIOLATION);
  file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return FALSE;
  cursor_ = fill_ = position_ = 0;
  return TRUE;
}

BOOL CSplFileReader::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  return TRUE;
}

BOOL CSplFileReader::Read(void* buffer, DWORD length, DWORD* count) {
  *count = 0;
  if (file_ == INVALID_HANDLE_VALUE) return platform::Fail(ERROR_INVALID_HANDLE);
  DWORD buffered = fill_ - cursor_;
  // A request for exactly the buffered amount goes the longer way below, which empties the buffer
  // and refills it at once.
  if (length < buffered) {
    std::memcpy(buffer, buffer_.get() + cursor_, length);
    cursor_ += length;
    position_ += length;
    *count = length;
    return TRUE;
  }
  std::memcpy(buffer, buffer_.get() + cursor_, buffered);
  cursor_ = fill_ = 0;
  DWORD direct = 0;
  // A short read at the end of the file is no error; a failing read is.
  if (length > buffered && !ReadFile(file_, static_cast<BYTE*>(buffer) + buffered, length - buffered, &direct, nullptr)) {
    position_ += buffered;
    *count = buffered;
    return FALSE;
  }
  *count = buffered + direct;
  position_ += *count;
  // Only a fully met request reads ahead; a short one has reached the end. A failed refill just
  // leaves the buffer empty, since the caller's bytes are already delivered.
  if (*count == length) {
    DWORD refill = 0;
    if (!ReadFile(file_, buffer_.get(), kBufferSize, &refill, nullptr)) refill = 0;
    fill_ = refill;
  }
  return TRUE;
}

BOOL CSplFileReader::Skip(DWORD count, DWORD* skipped) {
  *skipped = 0;
  if (file_ == INVALID_HANDLE_VALUE) return platform::Fail(ERROR_INVALID_HANDLE);
  DWORD old_position = position_;
  unsigned long long target = static_cast<unsigned long long>(position_) + count;
  // With position 500, cursor 100 and fill 1000 the buffer covers offsets 400 to 1399, so skipping
  // 200 only moves the cursor to 300.
  unsigned long long buffer_start = position_ - cursor_;
  if (target >= buffer_start && target < buffer_start + fill_) {
    cursor_ += static_cast<DWORD>(target - position_);
    position_ = static_cast<DWORD>(target);
  } else {
    cursor_ = fill_ = 0;
    LONG high = static_cast<LONG>(target >> 32);
    DWORD low = SetFilePointer(file_, static_cast<LONG>(target & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // The failure value can also be a valid low half of an offset, so the last error decides.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return FALSE;
    position_ = low;
  }
  *skipped = position_ - old_position;
  return TRUE;
}

// Gives the bytes left after the current position, not the file's length: 600 for a 1000-byte file
// at 400.
DWORD CSplFileReader::Size() {
  if (file_ == INVALID_HANDLE_VALUE) return 0;
  DWORD size = GetFileSize(file_, nullptr);
  if (size == INVALID_FILE_SIZE) return 0;
  // Skipping past the end leaves nothing to read, never a wrapped count.
  return size > position_ ? size - position_ : 0;
}

}  // namespace pagepipe
