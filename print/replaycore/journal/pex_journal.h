// The journal handle of every recorded page: a journal over the page's
// draw-command store with room for the photo-enhancement state of the
// current sheet. Until photo enhancement joins it, every sheet is set up with
// enhancement off: the store serves its own payloads without 24-bit
// conversion.
#pragma once

#include "bindings/fln_handle.h"
#include "store/draw_element_store.h"

namespace replaycore {

class PexJournal : public Journal {
 public:
  // The store's exceptions (InvalidHandle for a missing file, OutOfRange for
  // a wrong signature) pass out and nothing remains.
  PexJournal(void* owner_job, const char* path, FlnHandle* catalogue);

  void Index() override { store_.Index(); }
  void Close() override { store_.Close(); }
  DWORD Count() override { return store_.Count(); }
  WORD Kind(DWORD index) override { return store_.Kind(index); }
  void Bounds(DWORD index, RECT& rect) override { store_.Bounds(index, rect); }
  void SetupSheet(void* props, DocPropModule* module, int flag) override;
  void EndSheet() override {}
  void SetReadMode(int mode) override {
    read_mode_ = mode;
    store_.SetReadMode(mode);
  }
  LONG Lock(DWORD index) override { return store_.Lock(index); }
  void Unlock(DWORD index) override { store_.Unlock(index); }
  void UnlockAll() override;
  const void* Get(DWORD index, int& kind) override { return store_.Get(index, kind); }

  DrawElementStore& store() { return store_; }

 private:
  DrawElementStore store_;
  FlnHandle* catalogue_;
};

}  // namespace replaycore
