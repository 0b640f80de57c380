#include "files/draw_command_file.h"

#include <algorithm>

#include "files/record_format.h"
#include "platform/files.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

DWORD FixedHeaderSize(WORD type) {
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
  throw ReplayException::OutOfRange();
}

std::uint64_t SizeFromHeader(WORD type, const BYTE* h) {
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
      if (widths < 0) throw ReplayException::OutOfRange();
      return fixed + U32(h + 67) + U32(h + 71) + 2u * static_cast<std::uint64_t>(widths);
    }
    case kClassEnd:
      return 0;
    default:
      return fixed;
  }
}

void DrawCommandFile::Open(const char* path) {
  BufferedFile::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  try {
    CheckDrawCommandSignature();
  } catch (...) {
    Close();
    throw;
  }
}

void DrawCommandFile::CheckDrawCommandSignature() {
  Seek(0);
  CheckSignature(kSignature, sizeof kSignature);
}

const BYTE* DrawCommandFile::HeaderAt(DWORD offset, DWORD& available) {
  available = offset >= FileSize() ? 0 : std::min(kLargestFixedHeader, FileSize() - offset);
  if (available == 0) return nullptr;
  return Peek(offset, available);
}

WORD DrawCommandFile::RecordType(DWORD offset) {
  Seek(offset);
  BYTE bytes[2] = {};
  DWORD read = 0;
  Read(bytes, 2, read);
  if (read == 0) return kEnd;
  if (read < 2) throw ReplayException::FileReadError();
  return U16(bytes);
}

DWORD DrawCommandFile::RecordSize(DWORD offset) {
  DWORD available = 0;
  const BYTE* header = HeaderAt(offset, available);
  if (available == 0) return 0;
  if (available < 2) throw ReplayException::FileReadError();
  const WORD type = U16(header);
  const DWORD fixed = FixedHeaderSize(type);
  if (ClassOf(type) == kClassEnd) return 0;
  if (available < fixed) throw ReplayException::FileReadError();
  const std::uint64_t size = SizeFromHeader(type, header);
  if (static_cast<std::uint64_t>(offset) + size > FileSize()) throw ReplayException::OutOfRange();
  return static_cast<DWORD>(size);
}

void DrawCommandFile::RecordBounds(DWORD offset, RECT& rect) {
  rect = RECT{0, 0, 0, 0};
  DWORD available = 0;
  const BYTE* h = HeaderAt(offset, available);
  if (available == 0) return;
  if (available < 2) throw ReplayException::FileReadError();
  const WORD type = U16(h);
  const DWORD fixed = FixedHeaderSize(type);
  if (available < fixed) throw ReplayException::FileReadError();
  switch (ClassOf(type)) {
    case kClassBlit:
      rect = RECT{I16(h + 2), I16(h + 4), I16(h + 2) + I16(h + 6), I16(h + 4) + I16(h + 8)};
      return;
    case kClassFigure:
      if (type == kSetDrawState || type == kResetDrawState) return;
      rect = RECT{I16(h + 2), I16(h + 4), I16(h + 6), I16(h + 8)};
      return;
    case kClassPixel:
      if (type == kPixel) {
        rect = RECT{I16(h + 2), I16(h + 4), I16(h + 2) + 1, I16(h + 4) + 1};
      } else {
        const LONG x1 = I16(h + 2), y1 = I16(h + 4), x2 = I16(h + 6), y2 = I16(h + 8);
        rect = RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
      }
      return;
    case kClassDibToDevice:
    case kClassStretch:
    case kClassText:
      rect = RECT{I16(h + 2), I16(h + 4), I16(h + 6), I16(h + 8)};
      return;
    default:
      return;
  }
}

DWORD DrawCommandFile::ReadRecord(DWORD offset, HeapBuffer& buffer, DWORD flags) {
  const DWORD size = RecordSize(offset);
  if (size == 0) throw ReplayException::OutOfRange();
  DWORD length = size;
  const WORD type = RecordType(offset);
  const bool dib = ClassOf(type) == kClassDibToDevice || type == kStretchDib;
  DWORD image_length_at = 0;
  if (dib && (flags & kHeaderOnly)) {
    DWORD available = 0;
    const BYTE* h = HeaderAt(offset, available);
    const bool stretch = type == kStretchDib;
    const DWORD fixed = stretch ? kStretchDibHeader : kDibToDeviceHeader;
    length = fixed + U32(h + (stretch ? kStretchInfoLength : kDibToDeviceInfoLength));
    image_length_at = stretch ? kStretchImageLength : kDibToDeviceImageLength;
  }
  buffer.Reserve(length);
  Seek(offset);
  DWORD read = 0;
  Read(buffer.data(), length, read);
  if (read != length) throw ReplayException::FileReadError();
  if (image_length_at) PutU32(buffer.bytes() + image_length_at, 0);
  return length;
}

}  // namespace replaycore
