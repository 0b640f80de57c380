// One area of a page: an area the host reported (kind 0) or a watermark hit
// target the page view builds (kind 2).
#pragma once

#include "platform/framework/object.h"
#include "platform/records.h"

namespace peekview {

class CPreviewArea : public CObject {
 public:
  CPreviewArea(int kind, int id, const RECT& first, const RECT& second)
      : kind_(kind), id_(id), first_(first), first_copy_(first), second_(second) {}

  int Kind() const { return kind_; }
  int Id() const { return id_; }
  const RECT& First() const { return first_; }
  const RECT& FirstCopy() const { return first_copy_; }
  const RECT& Second() const { return second_; }

 private:
  int kind_;
  int id_;
  RECT first_;
  RECT first_copy_;
  RECT second_;
};

}  // namespace peekview
