// A file read through a window of up to 32 KB, refilled only when a request
// falls outside it; requests larger than the window bypass it. The file size
// is fixed at opening: later growth is seen only after opening again.
#pragma once

#include <algorithm>

#include "files/win32_file.h"
#include "status/heap_buffer.h"

namespace replaycore {

class BufferedFile : public Win32File {
 public:
  static constexpr DWORD kWindowSize = 0x8000;
  // Files of this size or more are refused.
  static constexpr DWORD kSizeLimit = 0xFFFF7FFF;

  BufferedFile() = default;
  ~BufferedFile() override;
  BufferedFile(BufferedFile&& other) noexcept = default;
  BufferedFile& operator=(BufferedFile&& other) noexcept = default;

  void Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
  void Close() noexcept override;
  // Only the logical position moves; above 4 GiB or relative: OutOfRange.
  void SeekEx(DWORD low, LONG high, DWORD method) override;
  // Delivers the bytes between the logical position and the size known at
  // opening; read says how many. Bytes the system did not deliver are never
  // served: a short read of bytes the request needs is a FileReadError.
  void Read(void* buffer, DWORD count, DWORD& read) override;

  // The bytes [offset, offset + count) inside the window (refilled when
  // needed), or null when count is larger than the window. The range must lie
  // inside the file: FileReadError otherwise. The logical position follows.
  const BYTE* Peek(std::uint64_t offset, DWORD count);

  // The window's bytes from offset on, at least min(count, file size - offset)
  // of them (refilled when needed); available receives how many there are.
  const BYTE* WindowFrom(DWORD offset, DWORD count, DWORD& available) {
    if (offset >= window_start_ && offset - window_start_ <= window_valid_) {
      available = window_valid_ - (offset - window_start_);
      const DWORD needed = offset >= file_size_ ? 0 : std::min(count, file_size_ - offset);
      if (available >= needed) return window_.bytes() + (offset - window_start_);
    }
    return RefillFrom(offset, count, available);
  }

  // For one pass from the start of a file to its end (indexing): the bytes
  // from offset on, at least min(count, file size - offset) of them. A file
  // larger than the window is read in pieces of up to kScanPiece bytes into
  // the caller's scan buffer, sparing the pass a read call per window; a
  // smaller one is served from the window. Never past the size known at
  // opening; a short read of needed bytes is a FileReadError.
  static constexpr DWORD kScanPiece = 0x80000;
  const BYTE* ScanFrom(DWORD offset, DWORD count, HeapBuffer& scan, DWORD& available);

  DWORD FileSize() const { return file_size_; }

 private:
  void MoveHandleTo(DWORD position);
  void FillWindowAt(DWORD position);
  const BYTE* RefillFrom(DWORD offset, DWORD count, DWORD& available);

  DWORD handle_position_ = 0;
  DWORD file_size_ = 0;
  DWORD window_start_ = 0;
  DWORD position_ = 0;
  DWORD window_size_ = 0;
  DWORD window_valid_ = 0;
  HeapBuffer window_{0};
};

}  // namespace replaycore
