/*
 * Follows one sheet from its stored page paths to the deletion of its files. The replay side and
 * the output side each count down their own cycles, and those counts together with delivered_
 * decide when the journals close and when the files are due. Journals and print properties are
 * opened on first request, and closed journals are not reopened. Each deletion first passes a
 * check that the path lies in the journal's folder. Apart from that, the record turns bytes sent
 * into progress, from stored pass totals or from the band table.
 */
#include "sheets/sheet_record.h"

#include <cstdio>

#include "bindings/spool_io_module.h"
#include "journal/journal.h"
#include "sheets/page_data_name.h"

namespace jobkeep {

CSheetRecord::CSheetRecord(CReplayModule* replay, CPrintPropsModule* props, ReplayJobHandle job, int pages_per_sheet,
                           int positions, DWORD replay_cycles, DWORD output_cycles, bool keep_journals,
                           std::string journal_path)
    : replay_(replay),
      props_module_(props),
      job_(job),
      // A layout of 0 pages per sheet still leaves room for one page.
      pages_per_sheet_(pages_per_sheet < 1 ? 1 : static_cast<std::size_t>(pages_per_sheet)),
      replay_cycles_left_(replay_cycles),
      output_cycles_left_(output_cycles),
      pass_byte_totals_(positions < 1 ? 1 : static_cast<std::size_t>(positions), 0),
      keep_journals_(keep_journals),
      journal_path_(std::move(journal_path)) {}

// Page data goes in either case, since a later run makes its own. The properties handle is
// released before its file is deleted.
CSheetRecord::~CSheetRecord() {
  if (keep_files_) {
    CloseJournals();
  } else {
    FreeFiles();
  }
  DeletePageData();
  if (properties_ != nullptr && props_module_ != nullptr) props_module_->ReleasePrintProperties(properties_);
  properties_ = nullptr;
  if (!keep_files_ && !properties_path_.empty() && DeletionAllowed(properties_path_)) {
    RemoveFile(properties_path_.c_str());
  }
}

void CSheetRecord::AddPage(const std::string& path) {
  if (pages_.size() >= pages_per_sheet_) return;
  if (pages_.empty()) page_data_base_ = PageDataBase(path);
  pages_.push_back(path);
}

int CSheetRecord::GetJournals(ReplayJournalHandle* out) {
  if (journals_freed_) return 0;
  if (journals_.empty()) {
    journals_.assign(pages_.size(), nullptr);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      // A failed open leaves a null in the list, which is then no longer empty. Later calls
      // therefore do not try again but meet the null below and return 0.
      journals_[i] = replay_ ? replay_->ReplayOpenJournal(job_, pages_[i].c_str()) : nullptr;
      if (journals_[i] == nullptr) return 0;
    }
  }
  for (std::size_t i = 0; i < journals_.size(); ++i) {
    if (journals_[i] == nullptr) return 0;
    if (out) out[i] = journals_[i];
  }
  return 1;
}

// A failed creation leaves the handle null, so the next call tries again.
HGLOBAL CSheetRecord::GetProps() {
  if (properties_ == nullptr && props_module_ != nullptr) {
    properties_ = props_module_->CreatePrintProperties(properties_path_.c_str());
  }
  return properties_;
}

std::optional<std::string> CSheetRecord::GetPageDataName(int position) {
  if (!page_data_base_) return std::nullopt;
  auto name = PageDataName(*page_data_base_, position);
  // DeletePageData walks from 0 up to this index, so a name handed out without raising it would
  // leave its file behind.
  if (name && position > highest_document_) highest_document_ = position;
  return name;
}

// Calls after the count has reached 0 are ignored, which keeps the unsigned counter from wrapping.
void CSheetRecord::ReplayDone() {
  if (replay_cycles_left_ == 0) return;
  replay_cycles_left_ -= 1;
  if (replay_cycles_left_ != 0) return;
  // The draw commands are what a restarted program prints the sheet from, so
  // their files stay until they are deleted in printing order (FreeFiles).
  if (delivered_ || !keep_journals_) CloseJournals();
}

// True is returned once, by the call that takes the count from 1 to 0; further calls return false.
bool CSheetRecord::OutputDone() {
  if (output_cycles_left_ == 0) return false;
  output_cycles_left_ -= 1;
  return output_cycles_left_ == 0;
}

void CSheetRecord::OutputDelivered() {
  if (delivered_) return;
  delivered_ = true;
  DeletePageData();
  // If replay cycles remain, the last ReplayDone closes the journals instead, because delivered_
  // is now set.
  if (replay_cycles_left_ == 0) CloseJournals();
  keep_journals_ = false;
}

// With both counts at 0 and delivered_ set, files_due() is true at once, and ReplayDone and
// OutputDone have no effect.
void CSheetRecord::MarkPrintedBefore() {
  printed_before_ = true;
  delivered_ = true;
  replay_cycles_left_ = output_cycles_left_ = 0;
}

void CSheetRecord::CloseJournals() {
  for (ReplayJournalHandle journal : journals_) {
    if (journal != nullptr && replay_ != nullptr) replay_->ReplayCloseJournal(journal);
  }
  journals_.clear();
  journals_freed_ = true;
}

// The journals close first so that this record's own handles do not stand in the way of the
// deletions. With three pages and the second one locked, page 3 is deleted and its path cleared,
// and the call returns false. The next call skips page 3 and starts again at page 2.
bool CSheetRecord::FreeFiles() {
  CloseJournals();
  // The first page goes last: a sheet whose first page is missing has lost
  // them all, which is how a restarted program knows it was printed. A page
  // that cannot be deleted now (another open of it refuses deletion) keeps
  // its path and stops the walk, to be tried again.
  for (std::size_t index = pages_.size(); index > 0; --index) {
    std::string& page = pages_[index - 1];
    if (page.empty()) continue;
    if (!DeletionAllowed(page)) {
      // A refused page is cleared below like a deleted one and not tried again, so this flag has
      // to remember the first page for every later result.
      if (index == 1) first_page_stays_ = true;
    } else if (!RemoveFile(page.c_str())) {
      return false;
    }
    page.clear();
  }
  return !first_page_stays_;
}

void CSheetRecord::DeleteStalePageData(int positions) {
  // Page data is looked for only where this program would make it.
  if (!page_data_base_ || !IsInsideFolderOf(*page_data_base_, journal_path_)) return;
  // Positions count from 0: 4 positions delete indexes 0 to 3, and 0 positions delete nothing.
  DeletePageDataUpTo(positions - 1);
}

void CSheetRecord::DeletePageData() { DeletePageDataUpTo(highest_document_); }

void CSheetRecord::DeletePageDataUpTo(int highest) {
  if (!page_data_base_) return;
  CSpoolIoModule transport;
  for (int index = 0; index <= highest; ++index) {
    const auto name = PageDataName(*page_data_base_, index);
    if (name && DeletionAllowed(*name)) transport.SplDeletePrintingData(name->c_str());
  }
}

bool CSheetRecord::DeletionAllowed(const std::string& path) {
  if (IsInsideFolderOf(path, journal_path_)) return true;
  refused_.push_back(path);
  std::fprintf(stderr, "jobkeep: refused to delete \"%s\": outside the folder of \"%s\"\n", path.c_str(),
               journal_path_.c_str());
  return false;
}

void CSheetRecord::RecordBandBytes(int band, int bands, DWORD bytes) { byte_table_.Add(band, bands, bytes); }

void CSheetRecord::MarkPassRendered(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= pass_byte_totals_.size()) return;
  const DWORD bytes = byte_table_.last_bytes();
  // A total of 0 means "not rendered", so a pass that produced no bytes is stored as 1.
  pass_byte_totals_[static_cast<std::size_t>(position)] = bytes != 0 ? bytes : 1;
}

bool CSheetRecord::IsPassRendered(int position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= pass_byte_totals_.size()) return false;
  return pass_byte_totals_[static_cast<std::size_t>(position)] != 0;
}

// The position being replayed is looked up in the band table; another rendered position uses its
// stored total. With a total of 50000, one thousandth is 50 bytes, so 20000 bytes sent give 400 of
// 1000. A total below 1000 would make the divisor 0 and reports 0 instead.
ProgressPair CSheetRecord::GetOutputProgress(DWORD bytes_sent, int position) const {
  const DWORD total = IsPassRendered(position) ? pass_byte_totals_[static_cast<std::size_t>(position)] : 0;
  if (position != replay_position_ && total != 0) {
    const DWORD per_byte_thousandth = total / 1000;
    DWORD per_mille = per_byte_thousandth == 0 ? 0 : bytes_sent / per_byte_thousandth;
    if (per_mille > 1000) per_mille = 0;
    return {per_mille, 1000};
  }
  return byte_table_.Lookup(bytes_sent);
}

void CSheetRecord::ResetPassProgress(int position) {
  if (position >= 0 && static_cast<std::size_t>(position) < pass_byte_totals_.size()) {
    pass_byte_totals_[static_cast<std::size_t>(position)] = 0;
  }
  // There is one band table for all positions, so the previous pass's bands must go before the new
  // one records its own.
  byte_table_.Reset();
  replay_position_ = position;
}

}  // namespace jobkeep
