/*
 * Puts a photo layer between the page's element store and its reader. SetupSheet hands the layer
 * the sheet's options, Get passes each stored payload through it, and unlocking discards its copy
 * along with the store's lock.
 */
#include "journal/pex_journal.h"

#include "bindings/doc_prop_module.h"
#include "status/replay_exception.h"

namespace replaycore {
namespace {

constexpr int kPhotoDataCatalogueId = 17;

// The sheet's replay options and the catalogue's name of the photo data
// library, as the photo layer reads them.
class SheetOptions : public photo::PhotoOptions {
 public:
  // Lives only for one SetupSheet call. A missing module or catalogue is accepted here and throws
  // only when a value that needs it is asked for.
  SheetOptions(void* props, DocPropModule* module, FlnHandle* catalogue)
      : props_(static_cast<HGLOBAL>(props)), module_(module), catalogue_(catalogue) {}
  DWORD PexEnable() override { return Module().GetPexEnable(props_); }
  void PexParams24(void* buffer) override { Module().GetPexParams(props_, buffer); }
  void Geometry32(void* buffer) override { Module().GetGeometry(props_, buffer); }
  const char* DataLibraryName() override {
    if (!catalogue_) throw ReplayException::FlnError();
    return catalogue_->GetString(kPhotoDataCatalogueId);
  }

 private:
  DocPropModule& Module() {
    if (!module_) throw ReplayException::DocPropError();
    return *module_;
  }
  HGLOBAL props_;
  DocPropModule* module_;
  FlnHandle* catalogue_;
};

}  // namespace

// The access object refers to the store and the photo layer to the access object, so the members
// must stay declared in that order.
PexJournal::PexJournal(void* owner_job, const char* path, FlnHandle* catalogue)
    : Journal(owner_job), store_(nullptr, path), catalogue_(catalogue), access_(store_), photos_(access_) {}

PexJournal::~PexJournal() = default;

void PexJournal::SetupSheet(void* props, DocPropModule* module, int flag) {
  SheetOptions options(props, module, catalogue_);
  photos_.SetupSheet(options, flag);
}

void PexJournal::Unlock(DWORD index) {
  photos_.DropCopy(index);
  store_.Unlock(index);
}

void PexJournal::UnlockAll() {
  // Goes through this class's Unlock, not the store's, so the corrected copies are dropped too.
  for (DWORD i = 0; i < Count(); ++i) Unlock(i);
}

const void* PexJournal::Get(DWORD index, int& kind) {
  const void* payload = store_.Get(index, kind);
  return photos_.Substitute(index, kind, payload);
}

}  // namespace replaycore
