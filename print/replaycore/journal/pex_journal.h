// The journal handle of every recorded page: a journal over the page's
// draw-command store that, while photo enhancement is on for the sheet,
// hands the band renderer corrected copies of the page's photographs in
// place of the recorded bitmap elements. With enhancement off it is the
// store.
#pragma once

#include "bindings/fln_handle.h"
#include "photo_layer.h"
#include "store/draw_element_store.h"

namespace replaycore {

class PexJournal : public Journal {
 public:
  // The store's exceptions (InvalidHandle for a missing file, OutOfRange for
  // a wrong signature) pass out and nothing remains.
  PexJournal(void* owner_job, const char* path, FlnHandle* catalogue);
  ~PexJournal() override;

  void Index() override { store_.Index(); }
  void Close() override { store_.Close(); }
  DWORD Count() override { return store_.Count(); }
  WORD Kind(DWORD index) override { return store_.Kind(index); }
  void Bounds(DWORD index, RECT& rect) override { store_.Bounds(index, rect); }
  // Reads options 12, 13 and 2 through `module`; keeps the photographs of
  // the last sheet when the parameters and the preview flag are unchanged.
  void SetupSheet(void* props, DocPropModule* module, int flag) override;
  void EndSheet() override {}
  void SetReadMode(int mode) override {
    read_mode_ = mode;
    store_.SetReadMode(mode);
  }
  LONG Lock(DWORD index) override { return store_.Lock(index); }
  // Drops the element's corrected copy, then unlocks it at the store.
  void Unlock(DWORD index) override;
  void UnlockAll() override;
  const void* Get(DWORD index, int& kind) override;

  DrawElementStore& store() { return store_; }
  photo::PhotoLayer& photos() { return photos_; }

 private:
  // The store as the photo layer uses it: its locks go straight to the
  // store, never through this journal's Unlock.
  class StoreAccess : public photo::PhotoElementStore {
   public:
    explicit StoreAccess(DrawElementStore& store) : store_(store) {}
    DWORD Count() override { return store_.Count(); }
    WORD Kind(DWORD index) override { return store_.Kind(index); }
    void SetReadMode(int mode) override { store_.SetReadMode(mode); }
    LONG Lock(DWORD index) override { return store_.Lock(index); }
    void Unlock(DWORD index) override { store_.Unlock(index); }
    const void* Get(DWORD index, int& kind) override { return store_.Get(index, kind); }
    void SetConvertTo24(bool on) override { store_.SetConvertTo24(on); }

   private:
    DrawElementStore& store_;
  };

  DrawElementStore store_;
  FlnHandle* catalogue_;
  StoreAccess access_;
  photo::PhotoLayer photos_;
};

}  // namespace replaycore
