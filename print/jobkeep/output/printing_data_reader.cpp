/*
 * Turns a growing stream of page data into whole records to copy. ReadRecord asks Fill for a
 * two-byte little-endian header, then for the rest of the record, and consumes nothing until all
 * of it is there, so a nullptr result can simply be tried again later. The section, the block
 * decision and the look-ahead all carry over between calls.
 */
#include "output/printing_data_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace jobkeep {
namespace {

constexpr DWORD kRecordHeaderSize = 2;
constexpr DWORD kLookAheadSize = kRecordHeaderSize + kMaxRecordPayload;
constexpr WORD kLastFragment = 0x8000;

}  // namespace

CPrintingDataReader::CPrintingDataReader(const char* name, std::unique_ptr<CSpoolIoModule> io)
    : io_(std::move(io)), name_(name != nullptr ? name : ""), look_ahead_(new BYTE[kLookAheadSize]) {}

CPrintingDataReader::~CPrintingDataReader() { Close(); }

// Restarts the data and empties the look-ahead, but leaves the section, decision and mask alone;
// Reset sets those, and in turn does not move the reading position.
BOOL CPrintingDataReader::Open() {
  Close();
  start_ = fill_ = 0;
  HANDLE handle = nullptr;
  if (!io_->SplOpenPrintingData(name_.c_str(), &handle) || handle == nullptr) return FALSE;
  handle_ = handle;
  return TRUE;
}

BOOL CPrintingDataReader::Close() {
  if (handle_ == nullptr) return FALSE;
  const BOOL result = io_->SplClosePrintingData(handle_);
  handle_ = nullptr;
  return result;
}

void CPrintingDataReader::Reset(BYTE skip_mask) {
  skip_mask_ = skip_mask;
  section_ = kHeader;
  decision_ = kUndecided;
}

bool CPrintingDataReader::SectionOfType(WORD type, Section* section) {
  switch (type) {
    case 1: *section = kTrailer; return true;
    case 2: case 4: case 10: case 12: *section = kPage; return true;
    case 3: *section = kSection3; return true;
    case 9: *section = kHeader; return true;
    case 11: *section = kSection2; return true;
    default: return false;
  }
}

BYTE CPrintingDataReader::SectionBit() const {
  switch (section_) {
    case kPage: return kSkipPages;
    case kHeader: return kSkipHeader;
    case kSection2: return kSkipSection2;
    case kSection3: return kSkipSection3;
    case kTrailer: return kSkipTrailer;
  }
  return 0;
}

bool CPrintingDataReader::Fill(DWORD wanted) {
  DWORD held = fill_ - start_;
  if (held >= wanted) return true;
  if (handle_ == nullptr) return false;
  const DWORD available = io_->SplGetSizePrintingData(handle_);
  // Checked before reading, so a shortage changes nothing; the 64-bit sum cannot wrap.
  if (held + static_cast<std::uint64_t>(available) < wanted) return false;
  // Unread bytes move to the front when the record would run past the end: with start_ 32760, 5
  // bytes held and 10 wanted, 32770 exceeds the 32769 available.
  if (start_ + wanted > kLookAheadSize) {
    std::memmove(look_ahead_.get(), look_ahead_.get() + start_, held);
    start_ = 0;
    fill_ = held;
  }
  // Read as much as is there and fits, so that small records cost one read
  // between them; the look-ahead never takes more than one record's bytes.
  const DWORD room = kLookAheadSize - fill_;
  DWORD read = 0;
  if (!io_->SplReadPrintingData(handle_, look_ahead_.get() + fill_, std::min(room, available), &read)) return false;
  fill_ += std::min(read, room);
  return fill_ - start_ >= wanted;
}

const BYTE* CPrintingDataReader::ReadRecord(DWORD* length) {
  for (;;) {
    if (start_ == fill_) start_ = fill_ = 0;
    if (!Fill(kRecordHeaderSize)) return nullptr;
    const WORD header = platform::load_le16(look_ahead_.get() + start_);
    // A zero header marks a four-byte control record whose second word is the type; an unknown
    // type is consumed and leaves the section as it was.
    if (header == 0) {
      if (!Fill(kRecordHeaderSize + 2)) return nullptr;
      Section section;
      if (SectionOfType(platform::load_le16(look_ahead_.get() + start_ + kRecordHeaderSize), &section)) section_ = section;
      start_ += kRecordHeaderSize + 2;
      continue;
    }
    const DWORD payload = header & kMaxRecordPayload;
    // Only a record that is whole in the page data is taken.
    if (!Fill(kRecordHeaderSize + payload)) return nullptr;
    // Decided only once the fragment is whole and then kept for its block, so bits added by
    // AddToMask in mid-block count from the next block on.
    if (decision_ == kUndecided) decision_ = (skip_mask_ & SectionBit()) != 0 ? kSkip : kCopy;
    const Decision decision = decision_;
    // Clears the state for the next block after this fragment's decision was copied. A header of
    // 0x8005 is a last fragment with 5 bytes; 0x8000 ends a block without data.
    if (header & kLastFragment) decision_ = kUndecided;
    const BYTE* record = look_ahead_.get() + start_ + kRecordHeaderSize;
    start_ += kRecordHeaderSize + payload;
    if (decision == kCopy && payload != 0) {
      *length = payload;
      return record;
    }
  }
}

}  // namespace jobkeep
