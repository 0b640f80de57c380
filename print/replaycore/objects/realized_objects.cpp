/*
 * Turns pen and brush records into physical objects for the rasteriser and keeps the last one of
 * each kind. A getter returns the kept object while the request offset matches; otherwise it reads
 * the record through the store, realizes it and only then replaces the kept one. Brushes take one
 * more step, from record bytes to a native structure. Reset also drops the attached store, so
 * Attach has to follow it before a new object can be realized.
 */
#include "objects/realized_objects.h"

#include <cstring>

#include "files/record_format.h"
#include "objects/object_store.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

namespace {

constexpr DWORD kPenLength = 10;
constexpr DWORD kBrushLength = 12;
constexpr DWORD kPatternHeaderAt = 20;
constexpr DWORD kPatternBitsAt = 52;

// The object's data, whose length is checked against the file before anything
// is allocated.
void ReadObject(ObjectStore& store, DWORD offset, DWORD minimum, HeapBuffer& data, DWORD& length) {
  length = 0;
  store.Get(offset, nullptr, 0, &length);
  if (length < minimum) throw ReplayException::OutOfRange();
  // Added in 64 bits, since a length near 4 GiB would wrap a DWORD sum and pass the check.
  if (static_cast<std::uint64_t>(offset) + 4 + length > store.FileSize()) throw ReplayException::FileReadError();
  data.Resize(length);
  DWORD unused = 0;
  store.Get(offset, data.data(), length, &unused);
}

}  // namespace

void BuildNativeBrush(const BYTE* data, DWORD length, NativeBrush& out) {
  if (length < kBrushLength) throw ReplayException::OutOfRange();
  std::memset(&out, 0, sizeof out);
  out.brush.lbStyle = U16(data);
  out.brush.lbColor = U32(data + 2);
  out.brush.lbHatch = I16(data + 6);
  out.brush.lbBkColor = U32(data + 8);
  if (out.brush.lbStyle != bandrast::BS_PATTERN) return;
  if (length < kPatternBitsAt) throw ReplayException::OutOfRange();
  const BYTE* header = data + kPatternHeaderAt;
  bandrast::BITMAP& bitmap = out.pattern;
  bitmap.bmType = I16(header);
  bitmap.bmWidth = I16(header + 2);
  bitmap.bmHeight = I16(header + 4);
  bitmap.bmWidthBytes = U16(header + 6);
  bitmap.bmPlanes = header[8];
  bitmap.bmBitsPixel = header[9];
  // Bytes one row needs, rounded up: a width of 10 at 1 bit per pixel gives (10 + 7) / 8 = 2. The
  // record's own row width may be larger, and that width times the height must fit between byte 52
  // and the record's end.
  const std::uint64_t row = (static_cast<std::uint64_t>(bitmap.bmWidth < 0 ? 0 : bitmap.bmWidth) *
                                 bitmap.bmBitsPixel + 7) / 8;
  if (bitmap.bmWidth < 0 || bitmap.bmHeight < 0 || bitmap.bmWidthBytes < row ||
      kPatternBitsAt + static_cast<std::uint64_t>(bitmap.bmWidthBytes) * bitmap.bmHeight > length)
    throw ReplayException::OutOfRange();
  bitmap.bmBits = data + kPatternBitsAt;
  // For a pattern brush the colour field carries the address of the BITMAP inside out, so out must
  // stay where it is, and data must stay alive, for as long as the brush is used.
  out.brush.lbColor = reinterpret_cast<ULONG_PTR>(&out.pattern);
}

void RealizedObjects::Reset() {
  // The getters test a request for -1 before comparing it with the realized offset, so the zeroed
  // objects below are not handed out.
  penRequest = brushRequest = -1;
  realized_pen_ = realized_brush_ = -1;
  store_ = nullptr;
  handle_ = nullptr;
  std::memset(&pen_, 0, sizeof pen_);
  std::memset(&brush_, 0, sizeof brush_);
}

void RealizedObjects::Attach(ObjectStore* store, bandrast::BrsHandle* handle) {
  store_ = store;
  handle_ = handle;
}

const bandrast::BrsPhysPen* RealizedObjects::RealizedPen() {
  if (penRequest == -1) return nullptr;
  if (penRequest == realized_pen_) return &pen_;
  if (!store_) throw ReplayException::InvalidArg();
  HeapBuffer data(0);
  DWORD length = 0;
  ReadObject(*store_, static_cast<DWORD>(penRequest), kPenLength, data, length);
  // Realized aside: a refused object must not replace the one still realized.
  bandrast::BrsPhysPen pen;
  std::memset(&pen, 0, sizeof pen);
  if (realize_(handle_, bandrast::OBJ_PEN, data.data(), &pen, nullptr) == 0) throw ReplayException::BrsError();
  pen_ = pen;
  realized_pen_ = penRequest;
  return &pen_;
}

const bandrast::BrsPhysBrush* RealizedObjects::RealizedBrush() {
  if (brushRequest == -1) return nullptr;
  if (brushRequest == realized_brush_) return &brush_;
  if (!store_) throw ReplayException::InvalidArg();
  HeapBuffer data(0);
  DWORD length = 0;
  ReadObject(*store_, static_cast<DWORD>(brushRequest), kBrushLength, data, length);
  NativeBrush native;
  BuildNativeBrush(data.bytes(), length, native);
  bandrast::BrsPhysBrush brush;
  std::memset(&brush, 0, sizeof brush);
  if (realize_(handle_, bandrast::OBJ_BRUSH, &native.brush, &brush, nullptr) == 0) throw ReplayException::BrsError();
  brush_ = brush;
  realized_brush_ = brushRequest;
  return &brush_;
}

}  // namespace replaycore
