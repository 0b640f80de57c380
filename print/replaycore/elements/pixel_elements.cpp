// Elements of the pixel records: 2/0 one pixel, 2/1 a rectangle of pixels.
#include "elements/draw_mode.h"
#include "elements/element_factory.h"
#include "elements/payloads.h"
#include "files/record_format.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

namespace {

// Coordinates are signed 16-bit values in the record and are widened to LONG, so negative
// positions survive.
class PixelElement : public DrawElement {
 public:
  explicit PixelElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.x = I16(r + 2);
    payload_.y = I16(r + 4);
    // Clears the whole mode, so it has to come before Rop2 is set; the other mode fields stay 0.
    payload_.drawMode = EmptyDrawMode();
    payload_.drawMode.Rop2 = I16(r + 6);
    payload_.colour = U32(r + 8);
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindPixel;
    return &payload_;
  }

 private:
  PixelPayload payload_{};
};

// Works like PixelElement, but the second corner takes four more bytes, which moves Rop2 from
// offset 6 to 10 and the colour from 8 to 12.
class PixelRectElement : public DrawElement {
 public:
  explicit PixelRectElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.x1 = I16(r + 2);
    payload_.y1 = I16(r + 4);
    payload_.x2 = I16(r + 6);
    payload_.y2 = I16(r + 8);
    payload_.drawMode = EmptyDrawMode();
    payload_.drawMode.Rop2 = I16(r + 10);
    payload_.colour = U32(r + 12);
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindPixelRect;
    return &payload_;
  }

 private:
  // Held by value, so the pointer from Payload lasts as long as the element.
  PixelRectPayload payload_{};
};

}  // namespace

// Compares the full record type, not just the sub-kind; a type other than these two throws
// OutOfRange.
std::unique_ptr<DrawElement> BuildPixelElement(const ElementSource& source) {
  switch (source.type) {
    case kPixel:
      return std::make_unique<PixelElement>(source);
    case kPixelRect:
      return std::make_unique<PixelRectElement>(source);
    default:
      throw ReplayException::OutOfRange();
  }
}

}  // namespace replaycore
