/*
 * Decodes single records of a recorded page, each addressed by its file offset. Sizes and bounds
 * come from the fixed header, which HeaderAt exposes in place inside the file window; ReadRecord
 * then copies the record into the caller's buffer. All of these calls move the shared logical
 * position, so each one seeks or peeks for itself and relies on no earlier position.
 */
#include "files/draw_command_file.h"

#include <algorithm>

#include "files/record_format.h"
#include "platform/files.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

// The sizing code counts on these two not returning: after a call its size variable would still be
// unset.
void RecordKindOutOfRange() { throw ReplayException::OutOfRange(); }
void RecordCutShort() { throw ReplayException::FileReadError(); }

void DrawCommandFile::Open(const char* path) {
  BufferedFile::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  try {
    CheckDrawCommandSignature();
  } catch (...) {
    // The base Open cleans up after its own failures; this covers a signature that does not match.
    Close();
    throw;
  }
}

void DrawCommandFile::CheckDrawCommandSignature() {
  Seek(0);
  CheckSignature(kSignature, sizeof kSignature);
}

const BYTE* DrawCommandFile::HeaderAt(DWORD offset, DWORD& available) {
  // At most 81 bytes and never more than the file holds, so the request fits even a small file's
  // window and Peek does not return null.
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
  // A null header comes with available 0, which is answered with size 0 before any byte is
  // touched.
  return RecordSizeAt(header, available, offset, FileSize());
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
      // Stored as origin and extent: 10, 20, 30, 40 gives 10, 20, 40, 60. The sums are made in
      // int, so they cannot wrap at 16 bits.
      rect = RECT{I16(h + 2), I16(h + 4), I16(h + 2) + I16(h + 6), I16(h + 4) + I16(h + 8)};
      return;
    case kClassFigure:
      // Neither kind yields bounds, and a reset record is just 2 bytes long, with no coordinates
      // to read.
      if (type == kSetDrawState || type == kResetDrawState) return;
      rect = RECT{I16(h + 2), I16(h + 4), I16(h + 6), I16(h + 8)};
      return;
    case kClassPixel:
      if (type == kPixel) {
        rect = RECT{I16(h + 2), I16(h + 4), I16(h + 2) + 1, I16(h + 4) + 1};
      } else {
        const LONG x1 = I16(h + 2), y1 = I16(h + 4), x2 = I16(h + 6), y2 = I16(h + 8);
        // The corners may come in either order, and the far edge is made exclusive: (9,4) and
        // (3,8) give 3, 4, 10, 9.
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
  // Validates the full record against the file first, so the shorter length computed below cannot
  // overflow.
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
  // Peeking at the header left the position behind it.
  Seek(offset);
  DWORD read = 0;
  Read(buffer.data(), length, read);
  if (read != length) throw ReplayException::FileReadError();
  // Keeps the shortened copy consistent: a stretch record with 40 info bytes is 50 + 40 = 90 bytes
  // long, and sizing the copy also gives 90. Offset 0 means nothing to patch.
  if (image_length_at) PutU32(buffer.bytes() + image_length_at, 0);
  return length;
}

}  // namespace replaycore
