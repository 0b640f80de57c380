/*
 * Turns the growing journal into one record per sheet, then follows the sheets through rendering,
 * sending and delivery until their files can go. LoadNewSheets appends the records, and the
 * sequencer's replay and output cursors pick the one that a query or progress report acts on. When
 * the output side leaves a sheet for good, ReleaseSheet queues it in pending_ with the document's
 * byte count, and NoteDelivered or NoteDocumentEnded settles it before FreeSheetFiles deletes in
 * printing order. Operations call one another while holding the controller lock, so that lock must
 * let the same thread in again.
 */
#include "sheets/job_sheets.h"

#include <cstring>
#include <map>
#include <new>

#include "platform/file_system.h"
#include "sheets/page_data_name.h"

namespace jobkeep {

namespace {

constexpr int kReplaySide = PassSequencer::kReplay;
constexpr int kOutputSide = PassSequencer::kOutput;
constexpr const char kRawDataType[] = "RAW";

// The size-query rule shared by the buffer operations: true when the caller
// gets only the size; `result` is then what the operation returns.
template <class T>
bool SizeQueryOnly(const T* buffer, DWORD room, DWORD needed, DWORD* size_out, int& result) {
  // `result` is left untouched here; the caller goes on to fill the buffer and store the size
  // itself.
  if (buffer != nullptr && room >= needed) return false;
  if (size_out) *size_out = needed;
  result = buffer == nullptr && size_out != nullptr ? 1 : 0;
  return true;
}

}  // namespace

JobSheets::~JobSheets() { sheets_.clear(); }

void JobSheets::Open(const JobSheetSettings& settings) {
  LockGuard guard(lock_);
  sheets_.clear();
  settings_ = settings;
  // The counts are factors of the unit totals, so a zero would make a job with sheets look empty.
  if (settings_.copies < 1) settings_.copies = 1;
  if (settings_.positions < 1) settings_.positions = 1;
  journal_.reset();
  files_gone_.clear();
  sheets_freed_ = 0;
  pending_.clear();
  bytes_taken_ = 0;
  notes_.reset();
  last_noted_ = {};
  document_ = 0;
  last_copy_end_ = 0;
  noted_printed_.clear();
  sent_.clear();
  if (settings_.printer_port) {
    notes_.emplace(settings_.journal_path);
    // Needs settings_ and notes_ in place and noted_printed_ already cleared, since it only adds
    // to that set.
    ReadNotedSheetsPrinted();
  }
  closed_delivery_ = {};
  loaded_reads_ = 0;
  all_sheets_known_ = false;
  units_total_ = reprints_ = units_skipped_ = units_done_ = 0;
  last_copy_index_ = copies_of_call_ = 0;
  sheet_settings_ = 0;
  watermark_.fill(0);
  clock_.Init();
}

void JobSheets::Close(bool keep_files) {
  LockGuard guard(lock_);
  // Counted while the records still exist; Delivery() answers from this copy once they and the
  // journal are gone.
  closed_delivery_ = CountDelivery();
  if (keep_files) {
    // The records must be told before sheets_.clear() destroys them, because their destruction
    // takes the files along.
    for (auto& record : sheets_) record->KeepFiles();
  } else if (notes_) {
    notes_->Remove();
  }
  notes_.reset();
  sheets_.clear();
  files_gone_.clear();
  sheets_freed_ = 0;
  pending_.clear();
  journal_.reset();
}

bool JobSheets::LoadSheet(CJournal& journal, int sheet) {
  // Each position of a sheet needs a page-data name of its own.
  const int positions = settings_.copy_document ? static_cast<int>(settings_.copies) : settings_.positions;
  // With copy_document the copies take the place of positions, so 3 copies need 3 names.
  // PageDataName gives none from kPageDataPositions on, so such a sheet fails to load.
  if (positions > kPageDataPositions) return false;
  const int pages = journal.CountDrawCommands(sheet);
  // Fails also for a sheet without pages or with a path too short to derive a page-data name from.
  // LoadNewSheets then leaves loaded_reads_ alone, so its next call tries this sheet again.
  if (pages < 1 || !PageDataBase(journal.GetDrawCommandPath(sheet, 0))) return false;
  auto record = std::make_unique<CSheetRecord>(
      settings_.replay, settings_.props, settings_.replay_job, settings_.pages_per_sheet, positions,
      sequencer_.Cursor(kReplaySide).job_cycles, sequencer_.Cursor(kOutputSide).job_cycles,
      !settings_.page_file_copies, settings_.journal_path);
  bool all_monochrome = true;
  for (int page = 0; page < pages; ++page) {
    record->AddPage(journal.GetDrawCommandPath(sheet, page));
    all_monochrome = all_monochrome && journal.MonoAttribute(sheet, page) != 0;
  }
  record->SetAllMonochrome(all_monochrome);
  record->SetPropertiesPath(journal.GetSheetPropertiesPath(sheet));
  // A file that exists is found at once; a missing one may be a sheet an
  // earlier run of the job printed and freed.
  const std::string first = journal.GetDrawCommandPath(sheet, 0);
  // Only the first page's file is looked at; it stands for the whole sheet.
  const DWORD attributes = GetFileAttributesA(first.c_str());
  const bool gone = attributes == INVALID_FILE_ATTRIBUTES;
  // What a program that died left half-written must not be read as this run's.
  record->DeleteStalePageData(positions);
  // Both lists grow together: MarkSheetsPrintedBefore uses one index for the two.
  sheets_.push_back(std::move(record));
  files_gone_.push_back(gone);
  return true;
}

void JobSheets::MarkPrintedBefore(CSheetRecord& record) {
  // The marking pass runs again after later journal reads, so a sheet already marked must not add
  // its units twice.
  if (record.printed_before()) return;
  record.MarkPrintedBefore();
  // Counted as printed: every copy of every selected position.
  units_done_ += settings_.copies * static_cast<DWORD>(settings_.selected_positions);
  clock_.SetDone(units_done_);
}

void JobSheets::MarkSheetsPrintedBefore() {
  const std::size_t n = sheets_.size();
  // In reverse order the last sheet prints first; nothing is printed before the end is known.
  if (settings_.reverse && !all_sheets_known_) return;
  if (!settings_.reverse) {
    // Stops at the first sheet whose file remains: with gone, gone, present, gone only the first
    // two are marked, and the fourth is left as it is.
    for (std::size_t i = 0; i < n && files_gone_[i]; ++i) MarkPrintedBefore(*sheets_[i]);
  } else {
    for (std::size_t i = n; i > 0 && files_gone_[i - 1]; --i) MarkPrintedBefore(*sheets_[i - 1]);
  }
  if (noted_printed_.empty()) return;
  // Noted sheets may lie anywhere in the order, so all loaded ones are looked up. A noted number
  // not loaded yet waits for a later call.
  for (std::size_t i = 0; i < n; ++i) {
    if (noted_printed_.count(static_cast<int>(i))) MarkPrintedBefore(*sheets_[i]);
  }
  // Their files go as a delivered sheet's do, so the next start finds them freed.
  FreeSheetFiles();
}

void JobSheets::ReadNotedSheetsPrinted() {
  if (!notes_ || !settings_.printed_bytes) return;
  std::map<DWORD, std::uint64_t> printed;
  for (const SheetEnd& end : notes_->Read()) {
    // Several sheets share a document, so its printed count is asked once and kept for the other
    // ends. If the port took 500 bytes, ends at 200 and 500 count as printed and one at 501 does
    // not.
    auto [known, added] = printed.try_emplace(end.document, 0);
    if (added) known->second = settings_.printed_bytes(end.document);
    // A sheet ends past its document's first byte: an end of 0 is no sheet's.
    if (end.end > 0 && end.end <= known->second) noted_printed_.insert(end.sheet);
  }
}

void JobSheets::NoteSheetEnd(int sheet) {
  // document_ is 0 until a copy has ended in the present document, and without a document the byte
  // count would mean nothing.
  if (!notes_ || document_ == 0) return;
  const SheetEnd end{document_, sheet, bytes_taken_};
  // NoteCopyEnd and the later ReleaseSheet can both arrive with the same end; it is written once.
  if (end == last_noted_) return;
  last_noted_ = end;
  notes_->Note(end);
}

void JobSheets::FreeSheetFiles() {
  const std::size_t n = sheets_.size();
  // In reverse order the last sheet prints first: nothing is freed before the end is known.
  if (settings_.reverse && !all_sheets_known_) return;
  while (sheets_freed_ < n) {
    // In reverse order with 5 sheets and 1 already freed, the next is index 5 - 1 - 1 = 3.
    CSheetRecord& record = *sheets_[settings_.reverse ? n - 1 - sheets_freed_ : sheets_freed_];
    // A sheet not yet due or a failed deletion ends the walk without advancing sheets_freed_, so
    // the next call starts at the same sheet.
    if (!record.files_due() || !record.FreeFiles()) return;
    ++sheets_freed_;
  }
}

bool JobSheets::LoadNewSheets() {
  LockGuard guard(lock_);
  if (all_sheets_known_) return true;
  try {
    // Kept while the job runs: an unchanged file size costs one look at the file.
    if (!journal_) journal_.emplace(settings_.journal_path);
    CJournal& journal = *journal_;
    journal.Parse();
    // No new read since the last complete load means no new sheets and no new end mark.
    if (journal.read_count() == loaded_reads_) return true;
    const bool ended = journal.EndDocumentIs("End") != 0 || journal.EndDocumentIs("Abort") != 0;
    const auto completed = static_cast<std::size_t>(journal.CountSheets());
    if (completed > sheets_.size()) {
      sheets_.reserve(completed);
      // Goes on from the records already held, so a load that broke off halfway does not add a
      // sheet twice.
      while (sheets_.size() < completed) {
        if (!LoadSheet(journal, static_cast<int>(sheets_.size()))) return false;
      }
      const DWORD sheets = static_cast<DWORD>(sheets_.size());
      // Computed afresh from the whole sheet count, not added to: 3 sheets, 2 copies and 4
      // positions give 24 units, and with 3 positions selected 3 * 2 * 1 = 6 of them are skipped.
      units_total_ = sheets * settings_.copies * static_cast<DWORD>(settings_.positions);
      // Every loaded sheet skips its deselected tiles in every copy.
      const int deselected = settings_.positions - settings_.selected_positions;
      units_skipped_ = sheets * settings_.copies * static_cast<DWORD>(deselected > 0 ? deselected : 0);
      UpdateClockTotal();
    }
    if (ended) {
      // Must be set before the marking below, which in reverse order does nothing until the end is
      // known.
      all_sheets_known_ = true;
      clock_.SetEnded(1);
    }
    MarkSheetsPrintedBefore();
    // Stored last: after an early return or a failed allocation the counts still differ, and the
    // next call takes the same sheets up again.
    loaded_reads_ = journal.read_count();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// For 24 units, 1 reprint and 6 skipped the clock gets 19, the same sum GetPagesTotal reports.
void JobSheets::UpdateClockTotal() { clock_.SetTotal(units_total_ + reprints_ - units_skipped_); }

int JobSheets::SheetsLoaded() const {
  LockGuard guard(lock_);
  return static_cast<int>(sheets_.size());
}

bool JobSheets::AllSheetsKnown() const {
  LockGuard guard(lock_);
  return all_sheets_known_;
}

// Gives nullptr for a number outside the loaded sheets, which callers rely on instead of checking
// the range. The pointer outlives growth of the list, as the records are held by unique_ptr, but
// not Close or the next Open.
CSheetRecord* JobSheets::Sheet(int sheet) {
  LockGuard guard(lock_);
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return nullptr;
  return sheets_[static_cast<std::size_t>(sheet)].get();
}

// To be called with the lock held, since the cursor is read before Sheet takes it. The position is
// stored even when no record is found.
CSheetRecord* JobSheets::CursorSheet(int side, int* position) {
  const PassCursor cursor = sequencer_.Cursor(side);
  if (position) *position = cursor.position;
  return Sheet(cursor.sheet);
}

void JobSheets::ReleaseSheet(int side, int sheet) {
  LockGuard guard(lock_);
  CSheetRecord* record = Sheet(sheet);
  if (record == nullptr) return;
  if (side == kReplaySide) {
    record->ReplayDone();
    // The replay side may be the last one a sheet was waiting for, so freeing is tried here. The
    // output branch does not try it, because the sheet still awaits delivery.
    FreeSheetFiles();
  } else if (record->OutputDone()) {
    // Freed once the spooler has it: a sheet cut off at the port by a crash
    // is printed again whole by the next run.
    pending_.push_back({sheet, bytes_taken_});
    // Noted at its last copy's end already, unless that copy's end did not
    // show it was the sheet's last.
    NoteSheetEnd(sheet);
  }
}

bool JobSheets::PrintedBefore(int sheet) const {
  LockGuard guard(lock_);
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return false;
  return sheets_[static_cast<std::size_t>(sheet)]->printed_before();
}

void JobSheets::NoteDelivered(std::uint64_t printed) {
  LockGuard guard(lock_);
  // Sheets end in the document in the order they were released.
  std::size_t freed = 0;
  // Ends never fall within a document, so the walk can stop at the first one beyond the count:
  // with ends 100, 250 and 400 and 250 bytes printed, two sheets are delivered.
  while (freed < pending_.size() && pending_[freed].end <= printed) {
    if (CSheetRecord* record = Sheet(pending_[freed].sheet)) record->OutputDelivered();
    ++freed;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(freed));
  // Also tries again a deletion that failed before.
  FreeSheetFiles();
}

void JobSheets::NoteCopyEnd(DWORD document) {
  LockGuard guard(lock_);
  // While aborting, the copy neither counts as sent nor gets an end noted.
  if (sequencer_.flags() & kStateAborting) return;
  const PassCursor cursor = sequencer_.Cursor(kOutputSide);
  CSheetRecord* record = Sheet(cursor.sheet);
  if (record == nullptr) return;
  sent_.insert(cursor.sheet);
  // Set before NoteSheetEnd, which writes nothing while document_ is 0.
  document_ = document;
  last_copy_end_ = bytes_taken_;
  // Both must hold: this is the sheet's last job cycle, and the sequencer has nothing more of it
  // in this cycle. Otherwise a noted end could make the next run skip output that was still to
  // come.
  if (record->output_cycles_left() == 1 && sequencer_.OutputEndsSheet()) NoteSheetEnd(cursor.sheet);
}

int JobSheets::sheets_sent() const {
  LockGuard guard(lock_);
  return static_cast<int>(sent_.size());
}

void JobSheets::NoteDocumentEnded(bool whole) {
  LockGuard guard(lock_);
  // Bytes after the last copy's end belong to the sheet the output was on.
  if (bytes_taken_ > last_copy_end_) {
    const int sheet = sequencer_.Cursor(kOutputSide).sheet;
    if (sheet >= 0) sent_.insert(sheet);
  }
  last_copy_end_ = 0;
  // A sheet left from now on ends in the next document, not this one.
  document_ = 0;
  if (whole) {
    for (const PendingDelivery& pending : pending_) {
      if (CSheetRecord* record = Sheet(pending.sheet)) record->OutputDelivered();
    }
    FreeSheetFiles();
  }
  // Without `whole` the queued sheets are dropped undelivered. The next document counts its bytes
  // from 0, so no old end may stay in the queue.
  pending_.clear();
  bytes_taken_ = 0;
}

SheetDelivery JobSheets::CountDelivery() const {
  SheetDelivery delivery;
  for (const auto& record : sheets_) delivery.sheets += record->delivered() ? 1 : 0;
  // A job without sheets is not whole, even when its journal has ended.
  delivery.whole = all_sheets_known_ && !sheets_.empty() && delivery.sheets == static_cast<int>(sheets_.size());
  return delivery;
}

SheetDelivery JobSheets::Delivery() const {
  LockGuard guard(lock_);
  // An open journal without sheets is a running job that has delivered nothing yet, so it is
  // counted. Only when both are absent does the stored result apply, which Open has cleared for a
  // new job.
  return sheets_.empty() && !journal_ ? closed_delivery_ : CountDelivery();
}

void JobSheets::ResetPassProgress(int sheet, int position) {
  LockGuard guard(lock_);
  if (CSheetRecord* record = Sheet(sheet)) record->ResetPassProgress(position);
}

void JobSheets::SetSheetSettings(DWORD word) {
  LockGuard guard(lock_);
  sheet_settings_ = word;
}

DWORD JobSheets::sheet_settings() const {
  LockGuard guard(lock_);
  return sheet_settings_;
}

void JobSheets::SetWatermarkBlock(const WatermarkBlock& block) {
  LockGuard guard(lock_);
  watermark_ = block;
}

HGLOBAL JobSheets::GetCurrentSheetProps() {
  LockGuard guard(lock_);
  CSheetRecord* record = CursorSheet(kReplaySide, nullptr);
  if (record == nullptr) return nullptr;
  HGLOBAL props = record->GetProps();
  if (props == nullptr || settings_.props == nullptr) return props;
  // Setting 0 is written on each call, as 0 or 1, while settings 2 and 4 are touched only when
  // their bit is on.
  DWORD replay0 = (sheet_settings_ & kSheetSettingReplay0) ? 1 : 0;
  settings_.props->Set_ReplayOption(props, 0, 1, &replay0, sizeof replay0);
  if ((sheet_settings_ & kSheetSettingMonochrome) && record->all_monochrome()) {
    DWORD mono = 1;
    settings_.props->Set_ReplayOption(props, 2, 1, &mono, sizeof mono);
  }
  if (sheet_settings_ & kSheetSettingWatermark) {
    settings_.props->Set_ReplayOption(props, 4, 1, watermark_.data(), static_cast<int>(watermark_.size()));
  }
  return props;
}

// Returns 0 when the replay cursor has no sheet or no page-data name, which GetDocInfo passes on
// as failure.
DWORD JobSheets::BuildDocInfo(BYTE* buffer, DWORD size) {
  std::optional<std::string> output;
  const char* data_type = nullptr;
  if (settings_.printer_port) {
    int position = -1;
    CSheetRecord* record = CursorSheet(kReplaySide, &position);
    if (record == nullptr || !(output = record->GetPageDataName(position))) return 0;
    data_type = kRawDataType;
  } else {
    output = settings_.output_name;
  }
  const char* strings[3] = {settings_.document_name.c_str(), output->c_str(), data_type};
  // For the name "Memo", output "a.prn" and type "RAW" the strings add 5 + 6 + 4 = 15 bytes to the
  // head. An absent data type adds nothing.
  DWORD needed = sizeof(ReplayDocInfo);
  for (const char* text : strings) {
    if (text != nullptr) needed += static_cast<DWORD>(std::strlen(text) + 1);
  }
  if (buffer == nullptr || size < needed) return needed;
  // The strings follow the packed head, each with its terminator; absent ones get NULL.
  const char* copies[3] = {};
  DWORD at = sizeof(ReplayDocInfo);
  for (int i = 0; i < 3; ++i) {
    if (strings[i] == nullptr) continue;
    const std::size_t length = std::strlen(strings[i]) + 1;
    std::memcpy(buffer + at, strings[i], length);
    // The pointers lead into the caller's own buffer, so the result holds only while that buffer
    // stays in place; its bytes cannot be moved elsewhere and used there.
    copies[i] = reinterpret_cast<const char*>(buffer + at);
    at += static_cast<DWORD>(length);
  }
  ReplayDocInfo head{};
  head.size = static_cast<WORD>(sizeof(ReplayDocInfo));
  head.document_name = copies[0];
  head.output_file = copies[1];
  head.datatype = copies[2];
  head.flags = 0;
  // Built apart and copied as bytes, so the caller's buffer needs no alignment.
  std::memcpy(buffer, &head, sizeof head);
  return needed;
}

int JobSheets::GetDocInfo(BYTE* buffer, DWORD size, DWORD* size_out) {
  LockGuard guard(lock_);
  // Sizing and filling happen under one hold of the lock, so that both describe the same cursor
  // pass.
  const DWORD needed = BuildDocInfo(nullptr, 0);
  if (needed == 0) return 0;
  int result = 0;
  if (SizeQueryOnly(buffer, size, needed, size_out, result)) return result;
  BuildDocInfo(buffer, size);
  if (size_out) *size_out = needed;
  return 1;
}

int JobSheets::GetSheetJournals(int sheet, ReplayJournalHandle* buffer, DWORD count, DWORD* count_out) {
  LockGuard guard(lock_);
  CSheetRecord* record = Sheet(sheet);
  if (record == nullptr) return 0;
  // Room and need are counted in handles here, not bytes. GetJournals is not told the room, so the
  // size check has to come first.
  const auto needed = static_cast<DWORD>(record->page_count());
  int result = 0;
  if (SizeQueryOnly(buffer, count, needed, count_out, result)) return result;
  if (!record->GetJournals(buffer)) return 0;
  if (count_out) *count_out = needed;
  return 1;
}

int JobSheets::GetCurrentJournals(ReplayJournalHandle* buffer, DWORD count, DWORD* count_out) {
  LockGuard guard(lock_);
  return GetSheetJournals(sequencer_.Cursor(kReplaySide).sheet, buffer, count, count_out);
}

int JobSheets::GetPageDataName(char* buffer, DWORD size, DWORD* size_out) {
  LockGuard guard(lock_);
  int position = -1;
  // Follows the output cursor, while GetDocInfo names the file of the replay cursor's pass; the
  // two can be on different passes.
  CSheetRecord* record = CursorSheet(kOutputSide, &position);
  if (record == nullptr) return 0;
  const auto name = record->GetPageDataName(position);
  if (!name) return 0;
  const auto needed = static_cast<DWORD>(name->size() + 1);
  int result = 0;
  if (SizeQueryOnly(buffer, size, needed, size_out, result)) return result;
  std::memcpy(buffer, name->c_str(), needed);
  if (size_out) *size_out = needed;
  return 1;
}

int JobSheets::IsPassComplete() {
  LockGuard guard(lock_);
  int position = -1;
  CSheetRecord* record = CursorSheet(kOutputSide, &position);
  return record != nullptr && record->IsPassRendered(position) ? 1 : 0;
}

void JobSheets::ResetCopyProgress() {
  LockGuard guard(lock_);
  // With both at 0, CompleteCopies counts nothing until a report of the new call has come in.
  last_copy_index_ = 0;
  copies_of_call_ = 0;
}

int JobSheets::SetReplayProgress(ProgressPair copies, ProgressPair bands, DWORD bytes) {
  LockGuard guard(lock_);
  // The closing report of a ReplayPrintSheet call carries nothing new.
  if (copies.done == copies.total) return 1;
  // A repeated report counts nothing. For a call of 3 copies, reports of 1 and 2 done count two
  // here, and CompleteCopies counts the third.
  for (DWORD i = last_copy_index_; i < copies.done; ++i) CountCopyRendered();
  // Comes after the copy count, which sets the unit progress back to 0 and would wipe this
  // report's bands. For a printer port only the first copy's bands are recorded.
  if (!settings_.printer_port || copies.done == 0) SetBandProgress(bands, bytes);
  last_copy_index_ = copies.done;
  copies_of_call_ = copies.total;
  return 1;
}

void JobSheets::CompleteCopies() {
  LockGuard guard(lock_);
  for (DWORD i = last_copy_index_; i < copies_of_call_; ++i) CountCopyRendered();
  // A second call then finds nothing left to count.
  last_copy_index_ = copies_of_call_;
}

void JobSheets::CountCopyRendered() {
  LockGuard guard(lock_);
  // On a printer port rendering only makes the pass ready, as IsPassComplete reports; the unit is
  // counted when CountCopySent is called. Counting it here too would double the progress.
  if (settings_.printer_port) {
    int position = -1;
    if (CSheetRecord* record = CursorSheet(kReplaySide, &position)) record->MarkPassRendered(position);
    return;
  }
  units_done_ += 1;
  sequencer_.CountCopyDone(kReplaySide);
  clock_.SetUnitDone(0);
  clock_.SetUnitTotal(1000);
  clock_.SetDone(units_done_);
}

void JobSheets::SetBandProgress(ProgressPair bands, DWORD bytes) {
  LockGuard guard(lock_);
  // On a printer port the clock follows the bytes sent, through SetOutputProgress, so the replay's
  // bands go to the record only.
  if (settings_.printer_port) {
    if (CSheetRecord* record = CursorSheet(kReplaySide, nullptr)) {
      record->RecordBandBytes(static_cast<int>(bands.done), static_cast<int>(bands.total), bytes);
    }
    return;
  }
  clock_.SetUnitTotal(bands.total);
  clock_.SetUnitDone(bands.done);
}

void JobSheets::CountCopySent() {
  LockGuard guard(lock_);
  units_done_ += 1;
  sequencer_.CountCopyDone(kOutputSide);
  clock_.SetUnitDone(0);
  clock_.SetUnitTotal(1000);
  clock_.SetDone(units_done_);
}

void JobSheets::SetOutputProgress(DWORD bytes) {
  LockGuard guard(lock_);
  int position = -1;
  CSheetRecord* record = CursorSheet(kOutputSide, &position);
  if (record == nullptr) return;
  const ProgressPair pair = record->GetOutputProgress(bytes, position);
  clock_.SetUnitDone(pair.done);
  clock_.SetUnitTotal(pair.total);
}

DWORD JobSheets::GetPagesDone() {
  LockGuard guard(lock_);
  return units_done_;
}

DWORD JobSheets::GetPagesTotal() {
  LockGuard guard(lock_);
  // A failed load is not reported; the total then rests on the counts from before.
  LoadNewSheets();
  return units_total_ - units_skipped_ + reprints_;
}

DWORD JobSheets::ComputeProgress(ProgressReading& reading) {
  LockGuard guard(lock_);
  return clock_.Compute(reading);
}

void JobSheets::CountReprint() {
  LockGuard guard(lock_);
  reprints_ += 1;
  UpdateClockTotal();
}

void JobSheets::EndPreviewHold() {
  LockGuard guard(lock_);
  // Without selection entries the skipped count from loading stands. With 2 unprinted entries and
  // 3 copies it becomes 6, and the clock gets the new total before it restarts.
  if (sequencer_.SelectionSize() != 0) {
    units_skipped_ = static_cast<DWORD>(sequencer_.UnprintedSelections()) * settings_.copies;
  }
  sequencer_.ClearFlags(kStatePreviewHold);
  UpdateClockTotal();
  clock_.Restart();
}

void JobSheets::PauseBegin() {
  LockGuard guard(lock_);
  clock_.PauseBegin();
}

void JobSheets::PauseEnd() {
  LockGuard guard(lock_);
  clock_.PauseEnd();
}

DWORD JobSheets::units_total() const {
  LockGuard guard(lock_);
  return units_total_;
}
DWORD JobSheets::units_skipped() const {
  LockGuard guard(lock_);
  return units_skipped_;
}
DWORD JobSheets::units_done() const {
  LockGuard guard(lock_);
  return units_done_;
}
DWORD JobSheets::reprints() const {
  LockGuard guard(lock_);
  return reprints_;
}

}  // namespace jobkeep
