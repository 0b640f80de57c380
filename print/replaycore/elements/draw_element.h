// The decoded, ready-to-draw form of one draw-command record. The store builds
// it when the record is locked and deletes it when the lock ends; elements of
// DIB records count their locks, the others answer 1 and 0.
#pragma once

#include "platform/win_types.h"

namespace replaycore {

class DrawCommandFile;

class DrawElement {
 public:
  explicit DrawElement(DWORD offset) : offset_(offset) {}
  virtual ~DrawElement();
  DrawElement(const DrawElement&) = delete;
  DrawElement& operator=(const DrawElement&) = delete;

  virtual LONG AddRef() { return 1; }
  virtual LONG Release() { return 0; }
  // Writes the element kind and returns the payload.
  virtual const void* Payload(DrawCommandFile* reader, int& kind) = 0;

  DWORD offset() const { return offset_; }
  // True for an element that keeps another record locked (4/1).
  virtual bool HoldsOtherRecord() const { return false; }

 private:
  DWORD offset_;
};

// Elements of records 3, 4/0 and 4/1.
class CountedElement : public DrawElement {
 public:
  using DrawElement::DrawElement;
  LONG AddRef() override { return ++uses_; }
  LONG Release() override { return uses_ > 0 ? --uses_ : 0; }

 private:
  LONG uses_ = 0;
};

}  // namespace replaycore
