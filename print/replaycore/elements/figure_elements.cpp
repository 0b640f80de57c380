// Elements of the figure records: 1/1 and 1/2 set and reset the drawing
// state, 1/3 and 1/5 carry their own pen and brush, 1/4 and 1/6 to 1/10 draw
// in the current state.
#include <cstring>

#include "elements/draw_mode.h"
#include "elements/element_factory.h"
#include "elements/payloads.h"
#include "files/record_format.h"
#include "status/heap_buffer.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace record;

namespace {

// One coordinate that differs from the marker is enough to make it a real rectangle.
bool IsNoRectangle(const BYTE* p) {
  return I16(p) == kNoRectangle && I16(p + 2) == kNoRectangle && I16(p + 4) == kNoRectangle &&
         I16(p + 6) == kNoRectangle;
}

// The points must leave the scratch buffer because the element outlives it. The copy owns the
// returned memory; a size of zero gives null and leaves the copy untouched.
const void* CopyPoints(HeapBuffer& copy, const BYTE* points, DWORD size) {
  if (size == 0) return nullptr;
  copy.Resize(size);
  std::memcpy(copy.data(), points, size);
  return copy.data();
}

// Carries pen, brush, mode and clip with the figure, so it does not depend on an earlier set-state
// record.
class OwnFigureElement : public DrawElement {
 public:
  explicit OwnFigureElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    // BuildFigureElement sends only sub-kinds 3 and 5 here, so anything but 3 means 5.
    payload_.style = static_cast<SHORT>(SubKindOf(source.type) == 3 ? bandrast::OS_SCANLINES : bandrast::OS_POLYSCANLINE);
    payload_.clipRect = Rect16(r + 2);
    // Points into this same object, which stays valid because DrawElement forbids copying.
    payload_.clip = IsNoRectangle(r + 2) ? nullptr : &payload_.clipRect;
    payload_.pen = I32(r + 10);
    payload_.brush = I32(r + 14);
    // This replaces the whole mode with zeros and the two colours, so Rop2 and bkMode must be set
    // after it.
    payload_.drawMode = ColoursDrawMode(U32(r + 22), U32(r + 26));
    payload_.drawMode.Rop2 = I16(r + 18);
    payload_.drawMode.bkMode = I16(r + 20);
    payload_.count = I16(r + 30);
    const DWORD bytes = U32(r + 32);
    payload_.points = CopyPoints(points_, r + kOwnFigureHeader, bytes);
    payload_.pointsSize = bytes;
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindOwnFigure;
    return &payload_;
  }

 private:
  OwnFigurePayload payload_{};
  // Owns the memory behind payload_.points, so the payload may be used only while the element
  // lives.
  HeapBuffer points_{0};
};

// Holds pen, brush and mode alone, without clip or points; the figures that follow in the stream
// bring those themselves.
class SetDrawStateElement : public DrawElement {
 public:
  explicit SetDrawStateElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    payload_.pen = I32(r + 2);
    payload_.brush = I32(r + 6);
    payload_.drawMode = ColoursDrawMode(U32(r + 14), U32(r + 18));
    // Set after ColoursDrawMode, which would otherwise reset both fields to 0.
    payload_.drawMode.Rop2 = I16(r + 10);
    payload_.drawMode.bkMode = I16(r + 12);
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindSetDrawState;
    return &payload_;
  }

 private:
  DrawStatePayload payload_{};
};

// The kind says everything, so the record is never read and the payload is null.
class ResetDrawStateElement : public DrawElement {
 public:
  using DrawElement::DrawElement;
  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindResetDrawState;
    return nullptr;
  }
};

class StateFigureElement : public DrawElement {
 public:
  explicit StateFigureElement(const ElementSource& source) : DrawElement(source.offset) {
    DWORD size = 0;
    const BYTE* r = ReadRecordToScratch(source, size);
    static constexpr SHORT kStyles[] = {104, 0, 105, 205, 305, 405, 505};  // sub-kinds 4, 6 to 10
    // Sub-kind 4 takes index 0 and gives 104, 6 takes index 2 and gives 105, and 10 takes index 6
    // and gives 505. The 0 at index 1 is never used, since sub-kind 5 builds an OwnFigureElement.
    payload_.style = kStyles[SubKindOf(source.type) - 4];
    // Taken as it stands: unlike OwnFigureElement, this kind has no test for the no-rectangle
    // marker.
    payload_.clip = Rect16(r + 2);
    payload_.count = I16(r + 10);
    const DWORD bytes = U32(r + 12);
    payload_.points = CopyPoints(points_, r + kStateFigureHeader, bytes);
    payload_.pointsSize = bytes;
  }

  const void* Payload(DrawCommandFile*, int& kind) override {
    kind = kKindStateFigure;
    return &payload_;
  }

 private:
  StateFigurePayload payload_{};
  HeapBuffer points_{0};
};

}  // namespace

// Sub-kinds outside 1 to 10 throw OutOfRange; those admitted to StateFigureElement must stay
// within its style table.
std::unique_ptr<DrawElement> BuildFigureElement(const ElementSource& source) {
  switch (SubKindOf(source.type)) {
    case 1:
      return std::make_unique<SetDrawStateElement>(source);
    case 2:
      return std::make_unique<ResetDrawStateElement>(source.offset);
    case 3:
    case 5:
      return std::make_unique<OwnFigureElement>(source);
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      return std::make_unique<StateFigureElement>(source);
    default:
      throw ReplayException::OutOfRange();
  }
}

}  // namespace replaycore
