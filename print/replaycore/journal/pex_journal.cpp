#include "journal/pex_journal.h"

namespace replaycore {

PexJournal::PexJournal(void* owner_job, const char* path, FlnHandle* catalogue)
    : Journal(owner_job), store_(nullptr, path), catalogue_(catalogue) {}

void PexJournal::SetupSheet(void*, DocPropModule*, int) { store_.SetConvertTo24(false); }

void PexJournal::UnlockAll() {
  for (DWORD i = 0; i < Count(); ++i) Unlock(i);
}

}  // namespace replaycore
