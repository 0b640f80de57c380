// An information structure of the print-properties library, filled for one
// call of the command generator and destroyed with this object.
#pragma once

#include "bindings/doc_prop_module.h"

namespace replaycore {

class DocPropStruct {
 public:
  static constexpr int kPageInfo = 0;
  static constexpr int kJobInfo = 1;

  // InvalidArg for a NULL argument; the library's failures as DocPropError.
  DocPropStruct(HGLOBAL props, DocPropModule* module, int kind);
  ~DocPropStruct();
  DocPropStruct(const DocPropStruct&) = delete;
  DocPropStruct& operator=(const DocPropStruct&) = delete;

  void* get() const { return structure_; }

 private:
  void* structure_ = nullptr;
  HGLOBAL props_;
  DocPropModule* module_;
  int kind_;
};

}  // namespace replaycore
