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

// The size of the record whose first `available` bytes stand at header (file
// offset `offset` of a file of `file_size` bytes): 0 for the end record or
// nothing left; FileReadError for a header cut short, OutOfRange for an
// invalid kind or a record that ends past the file. Each kind's fixed size is
// a constant in its own branch: indexing follows the kinds by prediction
// instead of waiting for a table entry loaded from the record's type.
[[gnu::always_inline]] inline DWORD RecordSizeAt(const BYTE* header, DWORD available, DWORD offset, DWORD file_size) {
  if (available < 2) {
    if (available == 0) return 0;
    RecordCutShort();
  }
  const BYTE sub_kind = header[1];
  std::uint64_t size;
  auto needs = [available](DWORD fixed) {
    if (available < fixed) RecordCutShort();
  };
  switch (header[0]) {
    case kClassEnd:
      return 0;
    case kClassBlit:
      if (sub_kind == 0) {
        needs(kBitmapBlitHeader);
        size = kBitmapBlitHeader + std::uint64_t{U32(header + 40)};
      } else if (sub_kind == 1) {
        needs(kPatternBlitHeader);
        size = kPatternBlitHeader;
      } else {
        RecordKindOutOfRange();
      }
      break;
    case kClassFigure:
      switch (sub_kind) {
        case 1:
          needs(kSetDrawStateHeader);
          size = kSetDrawStateHeader;
          break;
        case 2:
          needs(kResetDrawStateHeader);
          size = kResetDrawStateHeader;
          break;
        case 3:
        case 5:
          needs(kOwnFigureHeader);
          size = kOwnFigureHeader + std::uint64_t{U32(header + 32)};
          break;
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
          needs(kStateFigureHeader);
          size = kStateFigureHeader + std::uint64_t{U32(header + 12)};
          break;
        default:
          RecordKindOutOfRange();
      }
      break;
    case kClassPixel:
      if (sub_kind == 0) {
        needs(kPixelHeader);
        size = kPixelHeader;
      } else if (sub_kind == 1) {
        needs(kPixelRectHeader);
        size = kPixelRectHeader;
      } else {
        RecordKindOutOfRange();
      }
      break;
    case kClassDibToDevice:  // any sub-kind
      needs(kDibToDeviceHeader);
      size = kDibToDeviceHeader + std::uint64_t{U32(header + kDibToDeviceInfoLength)} +
             U32(header + kDibToDeviceImageLength);
      break;
    case kClassStretch:
      if (sub_kind == 0) {
        needs(kStretchDibHeader);
        size = kStretchDibHeader + std::uint64_t{U32(header + kStretchInfoLength)} + U32(header + kStretchImageLength);
      } else if (sub_kind == 1) {
        needs(kStretchDibReuseHeader);
        size = kStretchDibReuseHeader;
      } else {
        RecordKindOutOfRange();
      }
      break;
    case kClassText: {  // any sub-kind
      needs(kTextHeader);
      const std::int16_t widths = I16(header + 79);
      if (widths < 0) RecordKindOutOfRange();
      size = kTextHeader + std::uint64_t{U32(header + 67)} + U32(header + 71) + 2u * static_cast<std::uint64_t>(widths);
      break;
    }
    default:
      RecordKindOutOfRange();
  }
  if (static_cast<std::uint64_t>(offset) + size > file_size) RecordKindOutOfRange();
  return static_cast<DWORD>(size);
}

}  // namespace record_sizes

using record_sizes::FixedHeaderSize;
using record_sizes::RecordSizeAt;
using record_sizes::SizeFromHeader;

}  // namespace replaycore
