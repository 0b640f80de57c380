/*
 * Serves small reads of an open file from an in-memory window and passes larger ones straight to
 * the handle. Two positions are kept apart: seeking moves just the logical one, and the handle is
 * moved when a system read needs it. Each such read adds the delivered bytes to handle_position_,
 * so that field must stay equal to the real file pointer or later fills would fetch the wrong
 * bytes. Pointers handed out point into the window and go stale at the next refill or Close.
 */
#include "files/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "status/replay_exception.h"

namespace replaycore {

BufferedFile::~BufferedFile() { BufferedFile::Close(); }

void BufferedFile::Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  Close();
  // The base Open calls the virtual Close again, so the fields below may be set only after it
  // returns.
  Win32File::Open(path, access, share, disposition, flags);
  try {
    handle_position_ = 0;
    DWORD size = Size();
    // Below this limit a window start plus a whole window still fits 32 bits: 0xFFFF7FFE + 0x8000
    // = 0xFFFFFFFE.
    if (size >= kSizeLimit) throw ReplayException::OutOfRange();
    file_size_ = size;
    window_start_ = 0;
    position_ = 0;
    // A 100-byte file gets a 100-byte window, and an empty file none at all.
    window_size_ = std::min(size, kWindowSize);
    window_.Resize(window_size_);
    if (window_size_ != 0) {
      DWORD got = 0;
      Win32File::Read(window_.data(), window_size_, got);
      handle_position_ = got;
      window_valid_ = got;
      if (got < window_size_) throw ReplayException::FileReadError();
    }
  } catch (...) {
    // Without this a failed first fill would leave the object open with a half-set window.
    Close();
    throw;
  }
}

void BufferedFile::Close() noexcept {
  window_.Free();
  handle_position_ = file_size_ = window_start_ = position_ = window_size_ = window_valid_ = 0;
  Win32File::Close();
}

void BufferedFile::SeekEx(DWORD low, LONG high, DWORD method) {
  if (high != 0 || method != FILE_BEGIN) throw ReplayException::OutOfRange();
  // No check against the file size here: a position past the end shows up later, as zero bytes
  // from a windowed Read.
  position_ = low;
}

void BufferedFile::MoveHandleTo(DWORD position) {
  // Sequential fills find the handle already in place and skip the system call.
  if (position == handle_position_) return;
  Win32File::SeekEx(position, 0, FILE_BEGIN);
  handle_position_ = position;
}

void BufferedFile::FillWindowAt(DWORD position) {
  MoveHandleTo(position);
  // Emptied before the read: if that throws, the old bytes must not pass for bytes at the new
  // start.
  window_valid_ = 0;
  window_start_ = position;
  DWORD got = 0;
  Win32File::Read(window_.data(), window_size_, got);
  handle_position_ += got;
  window_valid_ = got;
}

void BufferedFile::Read(void* buffer, DWORD count, DWORD& read) {
  read = 0;
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  if (count > window_size_) {
    MoveHandleTo(position_);
    DWORD got = 0;
    Win32File::Read(buffer, count, got);
    handle_position_ += got;
    position_ += got;
    read = got;
    return;
  }
  // With 100 bytes in the file and the position at 90, a request for 20 becomes 10.
  count = position_ >= file_size_ ? 0 : std::min(count, file_size_ - position_);
  if (count == 0) return;
  bool inside = window_start_ <= position_ &&
                static_cast<std::uint64_t>(position_) + count <= static_cast<std::uint64_t>(window_start_) + window_valid_;
  if (!inside) {
    FillWindowAt(position_);
    // The refill starts at the request and count fits the window, so only a short system read gets
    // here; read is still 0 and the position unmoved.
    if (window_valid_ < count) throw ReplayException::FileReadError();
  }
  std::memcpy(buffer, window_.bytes() + (position_ - window_start_), count);
  read = count;
  position_ += count;
}

const BYTE* BufferedFile::RefillFrom(DWORD offset, DWORD count, DWORD& available) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  available = 0;
  if (offset >= file_size_) return nullptr;
  const DWORD needed = std::min(count, file_size_ - offset);
  if (needed > window_size_) throw ReplayException::OutOfRange();
  FillWindowAt(offset);
  if (window_valid_ < needed) throw ReplayException::FileReadError();
  available = window_valid_;
  return window_.bytes();
}

const BYTE* BufferedFile::ScanFrom(DWORD offset, DWORD count, HeapBuffer& scan, DWORD& available) {
  if (file_size_ <= kWindowSize) return WindowFrom(offset, count, available);
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  available = 0;
  if (offset >= file_size_) return nullptr;
  const DWORD needed = std::min(count, file_size_ - offset);
  // At most 512 KB per call, so count must not exceed kScanPiece while that much of the file
  // remains, or the check below throws.
  const DWORD piece = std::min(kScanPiece, file_size_ - offset);
  scan.Reserve(piece);
  MoveHandleTo(offset);
  DWORD got = 0;
  Win32File::Read(scan.data(), piece, got);
  handle_position_ += got;
  if (got < needed) throw ReplayException::FileReadError();
  available = got;
  return scan.bytes();
}

const BYTE* BufferedFile::Peek(std::uint64_t offset, DWORD count) {
  if (!IsOpen()) throw ReplayException::InvalidHandle();
  // Compared in 64 bits; once it passes, the offset fits the DWORD cast below.
  if (offset + count > file_size_) throw ReplayException::FileReadError();
  if (count > window_size_) return nullptr;
  const DWORD start = static_cast<DWORD>(offset);
  if (!(window_start_ <= start && offset + count <= static_cast<std::uint64_t>(window_start_) + window_valid_)) {
    FillWindowAt(start);
    if (window_valid_ < count) throw ReplayException::FileReadError();
  }
  position_ = start + count;
  return window_.bytes() + (start - window_start_);
}

}  // namespace replaycore
