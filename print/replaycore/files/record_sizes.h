// Record sizes from the bytes of a fixed header, inline so that indexing a
// page sizes its records in a tight loop.
#pragma once

#include <cstdint>

#include "files/record_format.h"

namespace replaycore {

// Raise OutOfRange and FileReadError; kept out of line.
[[noreturn]] void RecordKindOutOfRange();
[[noreturn]] void RecordCutShort();

namespace record_sizes {
using namespace record;

// The fixed header size of a record kind; 0 for the end record.
inline DWORD FixedHeaderSize(WORD type) {
  const BYTE sub = SubKindOf(type);
  switch (ClassOf(type)) {
    case kClassBlit:
      if (sub == 0) return kBitmapBlitHeader;
      if (sub == 1) return kPatternBlitHeader;
      break;
    case kClassFigure:
      if (sub == 1) return kSetDrawStateHeader;
      if (sub == 2) return kResetDrawStateHeader;
      if (sub == 3 || sub == 5) return kOwnFigureHeader;
      if (sub == 4 || (sub >= 6 && sub <= 10)) return kStateFigureHeader;
      break;
    case kClassPixel:
      if (sub == 0) return kPixelHeader;
      if (sub == 1) return kPixelRectHeader;
      break;
    case kClassDibToDevice:
      return kDibToDeviceHeader;
    case kClassStretch:
      if (sub == 0) return kStretchDibHeader;
      if (sub == 1) return kStretchDibReuseHeader;
      break;
    case kClassText:
      return kTextHeader;
    case kClassEnd:
      return 0;
    default:
      break;
  }
  RecordKindOutOfRange();
}

// The whole size from a complete fixed header (64-bit: lengths may add up past 4 GiB).
inline std::uint64_t SizeFromHeader(WORD type, const BYTE* h) {
  const std::uint64_t fixed = FixedHeaderSize(type);
  const BYTE sub = SubKindOf(type);
  switch (ClassOf(type)) {
    case kClassBlit:
      return sub == 0 ? fixed + U32(h + 40) : fixed;
    case kClassFigure:
      if (sub == 3 || sub == 5) return fixed + U32(h + 32);
      if (sub == 1 || sub == 2) return fixed;
      return fixed + U32(h + 12);
    case kClassDibToDevice:
      return fixed + U32(h + kDibToDeviceInfoLength) + U32(h + kDibToDeviceImageLength);
    case kClassStretch:
      return sub == 0 ? fixed + U32(h + kStretchInfoLength) + U32(h + kStretchImageLength) : fixed;
    case kClassText: {
      const std::int16_t widths = I16(h + 79);
      if (widths < 0) RecordKindOutOfRange();
      return fixed + U32(h + 67) + U32(h + 71) + 2u * static_cast<std::uint64_t>(widths);
    }
    case kClassEnd:
      return 0;
    default:
      return fixed;
  }
}

// How a record kind's size is made: its fixed header and the offsets of up to
// two DWORD lengths in it (0: none). Class 5 adds its widths on top.
struct SizeRule {
  BYTE fixed;
  BYTE length_a;
  BYTE length_b;
};
// By class (0 to 5) and sub-kind (0 to 10); classes 3 and 5 use sub-kind 0 for any.
inline constexpr SizeRule kSizeRules[6][11] = {
    {{62, 40, 0}, {26, 0, 0}},
    {{}, {22, 0, 0}, {2, 0, 0}, {36, 32, 0}, {16, 12, 0}, {36, 32, 0}, {16, 12, 0}, {16, 12, 0}, {16, 12, 0},
     {16, 12, 0}, {16, 12, 0}},
    {{12, 0, 0}, {16, 0, 0}},
    {{34, 26, 30}},
    {{50, 42, 46}, {46, 0, 0}},
    {{81, 67, 71}},
};

// The size of the record whose first `available` bytes stand at header (file
// offset `offset` of a file of `file_size` bytes): 0 for the end record or
// nothing left; FileReadError for a header cut short, OutOfRange for an
// invalid kind or a record that ends past the file.
inline DWORD RecordSizeAt(const BYTE* header, DWORD available, DWORD offset, DWORD file_size) {
  if (available < 2) {
    if (available == 0) return 0;
    RecordCutShort();
  }
  const BYTE record_class = header[0];
  const BYTE sub_kind = header[1];
  if (record_class == kClassEnd) return 0;
  if (record_class > kClassText) RecordKindOutOfRange();
  const bool any_sub_kind = record_class == kClassDibToDevice || record_class == kClassText;
  if (!any_sub_kind && sub_kind > 10) RecordKindOutOfRange();
  const SizeRule rule = kSizeRules[record_class][any_sub_kind ? 0 : sub_kind];
  if (rule.fixed == 0) RecordKindOutOfRange();
  if (available < rule.fixed) RecordCutShort();
  std::uint64_t size = rule.fixed;
  if (rule.length_a) size += U32(header + rule.length_a);
  if (rule.length_b) size += U32(header + rule.length_b);
  if (record_class == kClassText) {
    const std::int16_t widths = I16(header + 79);
    if (widths < 0) RecordKindOutOfRange();
    size += 2u * static_cast<std::uint64_t>(widths);
  }
  if (static_cast<std::uint64_t>(offset) + size > file_size) RecordKindOutOfRange();
  return static_cast<DWORD>(size);
}

}  // namespace record_sizes

using record_sizes::FixedHeaderSize;
using record_sizes::RecordSizeAt;
using record_sizes::SizeFromHeader;

}  // namespace replaycore
