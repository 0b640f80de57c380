// A document that renders one sheet into the caller's 24-bit picture at the
// preview resolution.
#pragma once

#include "document/document.h"

namespace replaycore {

// The block ReplayInitPreview builds: {12, request, geometry}.
struct PreviewBlock {
  DWORD size;
  const PreviewRequest* request;
  PreviewGeometry* geometry;
};

class PreviewDocument : public Document {
 public:
  PreviewDocument(const PreviewBlock& block, FlnHandle* catalogue, JobControl* control, HGLOBAL props,
                  DocPropModule* binding, ObjectStore* store, const ReplayInitBlock* init);

  void ResetDoc(HGLOBAL, ObjectStore*) override {}
  int PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer,
                 DWORD buffer_size) override;

 private:
  void Setup(ObjectStore* store, const PreviewBlock& block);
  DWORD preview_height_ = 0;
};

}  // namespace replaycore
