// CPrintingDataReader: splits page data, while it is still being written,
// into its records. Data records are returned whole, one at a time; control
// records only change the current section and are never returned. A block (a
// run of fragments ending with one that has bit 15) is copied or skipped whole,
// by the section that was current at its first fragment and the skip mask.
#pragma once

#include <memory>
#include <string>

#include "output/spool_io.h"

namespace jobkeep {

// Section bits of a skip mask.
constexpr BYTE kSkipHeader = 0x01;
constexpr BYTE kSkipSection2 = 0x02;
constexpr BYTE kSkipSection3 = 0x04;
constexpr BYTE kSkipTrailer = 0x08;
constexpr BYTE kSkipPages = 0x10;

// The largest payload of one data record.
constexpr DWORD kMaxRecordPayload = 0x7FFF;

class CPrintingDataReader {
 public:
  CPrintingDataReader(const char* name, std::unique_ptr<CSpoolIoModule> io);
  ~CPrintingDataReader();
  CPrintingDataReader(const CPrintingDataReader&) = delete;
  CPrintingDataReader& operator=(const CPrintingDataReader&) = delete;

  // Non-zero when the page data exists; reading starts at its beginning.
  BOOL Open();
  BOOL Close();
  bool is_open() const { return handle_ != nullptr; }
  void Reset(BYTE skip_mask);
  void AddToMask(BYTE bits) { skip_mask_ |= bits; }
  BYTE skip_mask() const { return skip_mask_; }

  // The next data record to copy and its length, or nullptr when no complete
  // record to copy is available now. The bytes stay valid until the next call.
  const BYTE* ReadRecord(DWORD* length);

 private:
  enum Section : WORD { kPage, kHeader, kSection2, kSection3, kTrailer };
  enum Decision : WORD { kUndecided, kSkip, kCopy };

  // Brings the look-ahead up to `wanted` bytes from the page data as far as
  // they are there; false when fewer are available.
  bool Fill(DWORD wanted);
  BYTE SectionBit() const;
  static bool SectionOfType(WORD type, Section* section);

  std::unique_ptr<CSpoolIoModule> io_;
  std::string name_;
  HANDLE handle_ = nullptr;
  BYTE skip_mask_ = 0;
  Section section_ = kHeader;
  Decision decision_ = kUndecided;
  // Bytes read from the page data and not yet consumed: never more than one
  // record (header and the largest payload), which is also the buffer a
  // copied record is returned from.
  std::unique_ptr<BYTE[]> look_ahead_;
  DWORD start_ = 0;
  DWORD fill_ = 0;
};

}  // namespace jobkeep
