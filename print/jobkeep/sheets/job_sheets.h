// JobSheets: the running job's sheet records and progress counts, the half of
// the job controller that loads sheets as the journal grows, hands out their
// journals, properties, page-data names and document info, and counts the
// copies and bytes both sides report. The controller owns one, opens it for
// each job and forwards its operations; every operation takes the controller
// lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"
#include "journal/journal.h"
#include "progress/progress_clock.h"
#include "sequencing/pass_sequencer.h"
#include "sheets/sheet_end_notes.h"
#include "sheets/sheet_record.h"

namespace jobkeep {

// Sheet settings word bits.
enum SheetSettings : DWORD {
  kSheetSettingReplay0 = 0x01,      // replay setting 0 := 1 on each sheet
  kSheetSettingWatermark = 0x02,    // apply the watermark block
  kSheetSettingMonochrome = 0x04,   // all-monochrome sheets get replay setting 2 := 1
};

inline constexpr std::size_t kWatermarkBlockSize = 814;
using WatermarkBlock = std::array<BYTE, kWatermarkBlockSize>;

// What OpenJob decided about the job, as the sheets need it.
struct JobSheetSettings {
  std::string journal_path;
  CReplayModule* replay = nullptr;
  CPrintPropsModule* props = nullptr;
  ReplayJobHandle replay_job = nullptr;
  std::string document_name;
  std::string output_name;  // the job's output (the chosen file for a file port)
  DWORD copies = 1;
  int pages_per_sheet = 1;
  int positions = 1;           // positions per sheet (poster tiles)
  int selected_positions = 1;  // positions whose tile is selected
  bool copy_document = false;
  bool page_file_copies = false;
  bool printer_port = true;
  bool reverse = false;
  // The bytes of spooler document `document` (of an earlier program of the
  // job) that its port took; empty when none is asked.
  std::function<std::uint64_t(DWORD document)> printed_bytes;
};

// How much of a job the spooler has in its keeping: the sheets whose output
// went to the port or lies in a document the spooler holds whole (or that an
// earlier run printed), and whether that is every sheet of an ended journal.
struct SheetDelivery {
  int sheets = 0;
  bool whole = false;
};

class JobSheets : public SheetSource {
 public:
  // `sequencer` may be under construction: it is used only once a job is open.
  JobSheets(ControllerLock& lock, PassSequencer& sequencer) : lock_(lock), sequencer_(sequencer) {}
  ~JobSheets() override;

  // OpenJob: counts cleared, clock initialised (after the sequencer's Open).
  // For a printer port, the sheet ends an earlier program of the job noted
  // are read against its documents' printed counts: each sheet that its
  // port took whole counts as printed before once it is loaded.
  void Open(const JobSheetSettings& settings);
  // CloseJob: every sheet record deleted with its files; with `keep_files`
  // (the job is to be run again) the draw-command and print-properties files
  // stay.
  void Close(bool keep_files = false);

  // SheetSource.
  bool LoadNewSheets() override;
  int SheetsLoaded() const override;
  bool AllSheetsKnown() const override;
  void ReleaseSheet(int side, int sheet) override;
  void ResetPassProgress(int sheet, int position) override;
  bool PrintedBefore(int sheet) const override;

  // Delivery of the output side's data. The writer's document has taken
  // `length` more bytes (called without the lock, by the output thread only).
  void CountBytesTaken(DWORD length) { bytes_taken_ += length; }
  // The spooler has printed `printed` bytes of the document: the sheets whose
  // last byte lies within them are freed.
  void NoteDelivered(std::uint64_t printed);
  // The document was ended: with `whole`, the spooler holds all of it and
  // every sheet sent is freed; otherwise (cancelled) none is.
  void NoteDocumentEnded(bool whole);
  // A copy of the output cursor's pass ends at the document's present byte
  // count in spooler document `document`, its last bytes not yet handed on:
  // when it is the sheet's last output, its end is noted beside the journal
  // (by the output thread, before the writer's EndCopy).
  void NoteCopyEnd(DWORD document);
  // Sheets of which this run's output sent bytes to a spooler document (the
  // last one possibly only in part); kept after Close, until the next Open.
  int sheets_sent() const;
  // The delivery of the open job, or of the job closed last.
  SheetDelivery Delivery() const;

  void SetSheetSettings(DWORD word);
  DWORD sheet_settings() const;
  void SetWatermarkBlock(const WatermarkBlock& block);
  HGLOBAL GetCurrentSheetProps();

  // Buffer rules of the size queries: a NULL or short buffer stores the size
  // needed and gives 1 only when the buffer was NULL and the size pointer given.
  int GetDocInfo(BYTE* buffer, DWORD size, DWORD* size_out);
  int GetCurrentJournals(ReplayJournalHandle* buffer, DWORD count, DWORD* count_out);
  int GetSheetJournals(int sheet, ReplayJournalHandle* buffer, DWORD count, DWORD* count_out);
  int GetPageDataName(char* buffer, DWORD size, DWORD* size_out);
  int IsPassComplete();

  // Replay side.
  void ResetCopyProgress();
  int SetReplayProgress(ProgressPair copies, ProgressPair bands, DWORD bytes);
  void CompleteCopies();
  void CountCopyRendered();
  void SetBandProgress(ProgressPair bands, DWORD bytes);
  // Output side.
  void CountCopySent();
  void SetOutputProgress(DWORD bytes);

  DWORD GetPagesDone();
  DWORD GetPagesTotal();
  DWORD ComputeProgress(ProgressReading& reading);
  // Restart: one more unit to print.
  void CountReprint();
  // The preview ended with print: the selection decides what is skipped.
  void EndPreviewHold();
  void PauseBegin();
  void PauseEnd();

  // Counts, read under the lock.
  DWORD units_total() const;
  DWORD units_skipped() const;
  DWORD units_done() const;
  DWORD reprints() const;
  CSheetRecord* Sheet(int sheet);

 private:
  // The ReplayDocInfo of the replay cursor's pass, built into `buffer` when
  // it has room; the size it needs.
  DWORD BuildDocInfo(BYTE* buffer, DWORD size);
  bool LoadSheet(CJournal& journal, int sheet);
  SheetDelivery CountDelivery() const;
  // Marks the sheets an earlier run printed (their files freed) before the
  // first sheet whose files remain, in printing order, and those whose noted
  // end the port took; the latter's files go now.
  void MarkSheetsPrintedBefore();
  // The sheets whose noted ends lie within their documents' printed counts.
  void ReadNotedSheetsPrinted();
  // Notes that `sheet`'s output ends at the present byte count of the document.
  void NoteSheetEnd(int sheet);
  void MarkPrintedBefore(CSheetRecord& record);
  // Deletes the draw-command files of the sheets both sides are done with, in
  // printing order: a sheet's files wait while those of a sheet printed
  // before it remain, so the sheets a restarted program finds freed are
  // always the first ones (MarkSheetsPrintedBefore).
  void FreeSheetFiles();
  void UpdateClockTotal();
  CSheetRecord* CursorSheet(int side, int* position);

  ControllerLock& lock_;
  PassSequencer& sequencer_;
  JobSheetSettings settings_;
  std::optional<CJournal> journal_;
  unsigned loaded_reads_ = 0;  // the journal's reads when its sheets were last taken in
  std::vector<std::unique_ptr<CSheetRecord>> sheets_;
  // Per sheet: its first draw-command file was missing when it was loaded.
  std::vector<bool> files_gone_;
  // The sheets, counted in printing order, whose draw-command files are gone.
  std::size_t sheets_freed_ = 0;
  // Sheets whose output is done, with the document's byte count at their end.
  struct PendingDelivery {
    int sheet;
    std::uint64_t end;
  };
  std::vector<PendingDelivery> pending_;
  std::uint64_t bytes_taken_ = 0;  // written by the output thread only
  // Sheet ends beside the journal (printer ports only); the last one noted,
  // the document of the last copy end, and the byte count there.
  std::optional<SheetEndNotes> notes_;
  SheetEnd last_noted_{};
  DWORD document_ = 0;
  std::uint64_t last_copy_end_ = 0;
  // Sheets an earlier run's documents hold whole, by their noted ends.
  std::set<int> noted_printed_;
  std::set<int> sent_;
  SheetDelivery closed_delivery_;  // of the job closed last
  bool all_sheets_known_ = false;
  DWORD units_total_ = 0;
  DWORD reprints_ = 0;
  DWORD units_skipped_ = 0;
  DWORD units_done_ = 0;
  DWORD sheet_settings_ = 0;
  WatermarkBlock watermark_{};
  DWORD last_copy_index_ = 0;
  DWORD copies_of_call_ = 0;
  CProgressClock clock_;
};

}  // namespace jobkeep
