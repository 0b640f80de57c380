// CSheetRecord: one sheet of the running job. It holds the sheet's
// draw-command pages, the replay journals opened on them, its print
// properties and page-data names, and two reference counts (the replay and
// the output side's remaining cycles) that decide when each file goes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/print_props_module.h"
#include "bindings/replay_module.h"
#include "progress/page_progress_table.h"

namespace jobkeep {

class CSheetRecord {
 public:
  // `journal_path`: the job's journal; every file the record deletes must lie
  // in its folder.
  CSheetRecord(CReplayModule* replay, CPrintPropsModule* props, ReplayJobHandle job, int pages_per_sheet,
               int positions, DWORD replay_cycles, DWORD output_cycles, bool keep_journals, std::string journal_path);
  // Frees the journals, deletes the page data, releases the print properties
  // and deletes their file.
  ~CSheetRecord();
  CSheetRecord(const CSheetRecord&) = delete;
  CSheetRecord& operator=(const CSheetRecord&) = delete;

  // Stores a draw-command path; the first one sets the page-data base. Pages
  // beyond pages per sheet are not kept.
  void AddPage(const std::string& path);
  void SetPropertiesPath(std::string path) { properties_path_ = std::move(path); }
  void SetAllMonochrome(bool all) { all_monochrome_ = all; }

  // Opens every page's journal on first use; 0 when one fails or the
  // journals were freed, else 1 with page_count() handles copied.
  int GetJournals(ReplayJournalHandle* out);
  // The print-properties handle, created on first use.
  HGLOBAL GetProps();
  // The page-data name of a position (nullopt when it has none); raises the
  // highest document index to it.
  std::optional<std::string> GetPageDataName(int position);

  // The replay side has left the sheet. Its last departure closes the
  // journals once the output has been delivered (or at once when the job
  // does not keep them); their files stay until FreeFiles.
  void ReplayDone();
  // The output side has left the sheet; true when that was its last cycle.
  // Nothing is deleted yet: the sheet's data may still be on its way to the port.
  bool OutputDone();
  // The output's last cycle of the sheet is in the spooler's keeping (printed,
  // or in a document the spooler holds whole): the page data goes, and the
  // journals close when the replay side is done.
  void OutputDelivered();
  // Both sides are done with the sheet and its output was delivered: its
  // draw-command files may go.
  bool files_due() const { return delivered_ && replay_cycles_left_ == 0; }
  // Closes the journals and deletes the draw-command files, the first page
  // last. True when they are all gone; false when one could not be deleted
  // now (it is tried again at the next call) or the first page lies outside
  // the journal's folder and stays.
  bool FreeFiles();
  // An earlier run of the job printed the sheet and freed its files: neither
  // side hands it out again.
  void MarkPrintedBefore();
  // The job stops but is to be run again: the destructor keeps the
  // draw-command and print-properties files (page data still goes).
  void KeepFiles() { keep_files_ = true; }
  // Deletes page data of the sheet's positions left by an earlier run, before
  // this run makes its own.
  void DeleteStalePageData(int positions);

  void RecordBandBytes(int band, int bands, DWORD bytes);
  void MarkPassRendered(int position);
  bool IsPassRendered(int position) const;
  ProgressPair GetOutputProgress(DWORD bytes_sent, int position) const;
  // The replay side starts rendering the position afresh.
  void ResetPassProgress(int position);

  int page_count() const { return static_cast<int>(pages_.size()); }
  const std::vector<std::string>& pages() const { return pages_; }
  bool has_page_data_base() const { return page_data_base_.has_value(); }
  bool all_monochrome() const { return all_monochrome_; }
  bool journals_open() const { return !journals_.empty(); }
  bool printed_before() const { return printed_before_; }
  bool delivered() const { return delivered_; }
  DWORD replay_cycles_left() const { return replay_cycles_left_; }
  DWORD output_cycles_left() const { return output_cycles_left_; }
  int replay_position() const { return replay_position_; }
  // Paths a deletion refused because they lie outside the journal's folder.
  const std::vector<std::string>& refused_paths() const { return refused_; }

 private:
  void CloseJournals();
  void DeletePageData();
  void DeletePageDataUpTo(int highest);
  bool DeletionAllowed(const std::string& path);

  CReplayModule* replay_;
  CPrintPropsModule* props_module_;
  ReplayJobHandle job_;
  std::size_t pages_per_sheet_;
  std::vector<std::string> pages_;
  std::vector<ReplayJournalHandle> journals_;
  bool journals_freed_ = false;
  std::optional<std::string> page_data_base_;
  std::string properties_path_;
  DWORD replay_cycles_left_;
  DWORD output_cycles_left_;
  std::vector<DWORD> pass_byte_totals_;
  HGLOBAL properties_ = nullptr;
  int highest_document_ = 0;
  int replay_position_ = -1;
  bool all_monochrome_ = false;
  bool keep_journals_;
  bool delivered_ = false;
  bool printed_before_ = false;
  bool keep_files_ = false;
  bool first_page_stays_ = false;  // refused as outside the journal's folder
  CPageProgressTable byte_table_;
  std::string journal_path_;
  std::vector<std::string> refused_;
};

}  // namespace jobkeep
