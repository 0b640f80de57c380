// The reader of one recorded page: checks the signature and reads single
// records by file offset, with their sizes and bounds.
#pragma once

#include <cstdint>

#include "files/buffered_file.h"
#include "files/record_sizes.h"
#include "platform/records.h"

namespace replaycore {

class DrawCommandFile : public BufferedFile {
 public:
  DrawCommandFile() = default;
  DrawCommandFile(DrawCommandFile&&) noexcept = default;
  DrawCommandFile& operator=(DrawCommandFile&&) noexcept = default;

  // Read access, read sharing only, an existing file; a wrong signature closes
  // the file and raises OutOfRange.
  void Open(const char* path);
  using BufferedFile::Open;
  void CheckDrawCommandSignature();

  // The type word, or 0x00FF when nothing is left to read.
  WORD RecordType(DWORD offset);
  // The record's whole size (0 for the end record). Invalid kinds, negative
  // lengths and records that end past the file raise OutOfRange.
  DWORD RecordSize(DWORD offset);
  // The bounds as four sign-extended values; empty for the end record, 1/1 and 1/2.
  void RecordBounds(DWORD offset, RECT& rect);
  // Makes buffer hold the whole record (flags kHeaderOnly: DIB records stop
  // after their BITMAPINFO and report an image length of 0); returns its length.
  DWORD ReadRecord(DWORD offset, HeapBuffer& buffer, DWORD flags);
  WORD FirstRecordOffset() { return ReadHeaderWord(); }

 private:
  // The fixed header of the record at offset (as much of it as the file holds).
  const BYTE* HeaderAt(DWORD offset, DWORD& available);
};

}  // namespace replaycore
