// The in-process page-data pipe. Writer and reader are threads of one process
// and find each other by the pipe's shared name, derived from the document's
// output-file path. The blocks live in a table private to the process, so no
// other process can plant or reach one. Data flows through a ring of
// kPageDataPipeSize bytes: one writer thread adds, one reader thread removes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "pagepipe.h"

namespace pagepipe {

// The shared name of a page-data path: letters a-z upper-cased, '\' made '_',
// and ".QUARN" appended when the path has at most 254 characters.
std::string SharedNameOf(const std::string& path);

struct SplPipeBlock {
  DWORD size = kPageDataPipeSize;
  std::atomic<DWORD> bytes_written{0};
  std::atomic<DWORD> bytes_read{0};
  std::atomic<bool> writer_attached{false};
  std::atomic<bool> reader_attached{false};
  // Set when the reader has ended the pipe: writes are then dropped.
  std::atomic<bool> reader_ended{false};
  std::unique_ptr<BYTE[]> ring{new BYTE[kPageDataPipeSize]};

  DWORD pending() const { return bytes_written.load(std::memory_order_acquire) - bytes_read.load(std::memory_order_acquire); }
};

constexpr int kSideNone = 0;
constexpr int kSideWriter = 1;
constexpr int kSideReader = 2;

// One side of a pipe. Failures set the last error and return FALSE.
class SplPipeEnd {
 public:
  ~SplPipeEnd();
  static BOOL Create(const std::string& shared_name);
  BOOL Attach(const std::string& shared_name, int side);
  BOOL Detach();
  BOOL Write(const void* data, DWORD length, DWORD* count);
  BOOL Read(void* buffer, DWORD size, DWORD* count);
  BOOL Skip(DWORD count, DWORD* skipped);
  DWORD Pending() const;
  // True when the writer could put at least one byte, or the reader has gone.
  bool WriterCanProceed() const;
  bool reader_ended() const;
  int side() const { return side_; }
  // Ends the pipe of a name: the reader's close, or deleting orphaned page data.
  static void EndPipe(const std::string& shared_name);
  // Ends the pipe of a name when neither side is attached (its writer has
  // gone and no reader ever came); true when one was ended.
  static bool EndOrphanedPipe(const std::string& shared_name);

 private:
  int side_ = kSideNone;
  std::shared_ptr<SplPipeBlock> block_;
};

}  // namespace pagepipe
