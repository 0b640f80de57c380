// Elements of the blit records: 0/0 with a source bitmap decoded from byte
// runs, 0/1 with a pattern only.
#include "elements/draw_mode.h"
#include "elements/element_factory.h"
#include "elements/payloads.h"
#include "elements/row_decoders.h"
#include "files/record_format.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

namespace {

// Decodes its record once, in the constructor, and owns the result: bmBits points into rows_, so
// the payload's pixels last as long as the element does.
class BitmapBlitElement : public DrawElement {
 public:
  explicit BitmapBlitElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    // r points into the scratch buffer, not into memory of this element, so whatever is needed
    // later is copied into payload_ or decoded into rows_ here.
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.x = I16(r + 2);
    payload_.y = I16(r + 4);
    payload_.cx = I16(r + 6);
    payload_.cy = I16(r + 8);
    payload_.srcX = I16(r + 10);
    payload_.srcY = I16(r + 12);
    payload_.brush = I32(r + 14);
    payload_.rop = U32(r + 18);
    payload_.drawMode = ColoursDrawMode(U32(r + 22), U32(r + 26));
    bandrast::BITMAP& bitmap = payload_.bitmap;
    bitmap.bmType = I16(r + 30);
    bitmap.bmWidth = I16(r + 32);
    bitmap.bmHeight = I16(r + 34);
    bitmap.bmWidthBytes = U16(r + 36);
    bitmap.bmPlanes = r[38];
    bitmap.bmBitsPixel = r[39];
    bitmap.bmBits = nullptr;

    const DWORD stream_size = U32(r + 40);
    // The stream opens with two DWORDs, row size and row count; the coded runs are what follows
    // these 8 bytes.
    if (stream_size < 8) throw ReplayException::OutOfRange();
    const BYTE* stream = r + kBitmapBlitHeader;
    const DWORD row_bytes = U32(stream), row_count = U32(stream + 4);
    // The decoded size is known and compared with the bitmap before memory is taken. A bitmap 10
    // pixels wide at 1 bit needs (10 + 7) / 8 = 2 bytes per row; with bmWidthBytes 2 and bmHeight
    // 5 the runs must decode to at least 10 bytes.
    const std::uint64_t decoded = CheckedByteRunSize(row_bytes, row_count, stream_size - 8);
    // The bitmap must lie inside its decoded rows, each row holding its pixels.
    const std::uint64_t needed_row = (static_cast<std::uint64_t>(bitmap.bmWidth < 0 ? 0 : bitmap.bmWidth) *
                                          bitmap.bmBitsPixel + 7) / 8;
    // The sign tests come first because a negative height would become a huge unsigned factor in
    // the product.
    if (bitmap.bmWidth < 0 || bitmap.bmHeight < 0 || bitmap.bmWidthBytes < needed_row ||
        static_cast<std::uint64_t>(bitmap.bmWidthBytes) * bitmap.bmHeight > decoded)
      throw ReplayException::OutOfRange();
    rows_.Resize(decoded);
    // The scratch buffer is not touched by the decoder, so r stays valid.
    if (decoded) DecodeByteRuns(stream + 8, stream_size - 8, row_bytes, row_count, rows_.bytes());
    bitmap.bmBits = rows_.data();
    payload_.bitsSize = static_cast<std::size_t>(decoded);
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindBitmapBlit;
    return &payload_;
  }

 private:
  BitmapBlitPayload payload_{};
  HeapBuffer rows_{0};
};

// Having no source position, this record carries its brush, raster operation and colours four
// bytes earlier than the bitmap record: the brush is at 10, not 14.
class PatternBlitElement : public DrawElement {
 public:
  explicit PatternBlitElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.x = I16(r + 2);
    payload_.y = I16(r + 4);
    payload_.cx = I16(r + 6);
    payload_.cy = I16(r + 8);
    payload_.brush = I32(r + 10);
    payload_.rop = U32(r + 14);
    payload_.drawMode = ColoursDrawMode(U32(r + 18), U32(r + 22));
  }

  // kind tells the caller which payload struct lies behind the untyped pointer, which refers to a
  // member and ends with the element.
  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindPatternBlit;
    return &payload_;
  }

 private:
  PatternBlitPayload payload_{};
};

}  // namespace

// A type without a blit element throws, so this function does not return null.
std::unique_ptr<DrawElement> BuildBlitElement(const ElementSource& source) {
  switch (source.type) {
    case kBitmapBlit:
      return std::make_unique<BitmapBlitElement>(source);
    case kPatternBlit:
      return std::make_unique<PatternBlitElement>(source);
    default:
      throw ReplayException::OutOfRange();
  }
}

}  // namespace replaycore
