// Pass sequencing: the replay and output cursors walk the job's sheets,
// positions (poster tiles) and copies as the output kind, collation, reverse
// order and selection ask, with the reprint and resume marks that repeat a
// pass and, in pipe mode, the barrier that keeps both sides on one pass.
#pragma once

#include <vector>

#include "progress/slot_events.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {

// What the sequencer needs of the controller's sheet list; every call is made
// under the controller lock.
class SheetSource {
 public:
  virtual ~SheetSource() = default;
  // Reads new complete sheets from the journal; false when memory ran out.
  virtual bool LoadNewSheets() = 0;
  virtual int SheetsLoaded() const = 0;
  virtual bool AllSheetsKnown() const = 0;
  // The side (0 replay, 1 output) has left the sheet.
  virtual void ReleaseSheet(int side, int sheet) = 0;
  // The replay side starts rendering the position afresh.
  virtual void ResetPassProgress(int sheet, int position) = 0;
  // An earlier run of the job printed the sheet: it is not handed out.
  virtual bool PrintedBefore(int sheet) const {
    (void)sheet;
    return false;
  }
};

class PassSequencer {
 public:
  static constexpr int kReplay = CSlotEvents::kReplaySide;
  static constexpr int kOutput = CSlotEvents::kOutputSide;

  PassSequencer(ControllerLock& lock, CSlotEvents& barrier, SheetSource& sheets)
      : lock_(lock), barrier_(barrier), sheets_(sheets) {}

  // Sets both cursors for a new job (under the lock).
  void Open(const PassSettings& settings);

  WORD NextSheet(int side);
  WORD NextPass(int side);

  // Restart: the current position once more with one copy.
  void ArmRestart();
  // Clearing a printer error: the current position again with the copies left
  // (retry 1: all not yet done; retry 0: one fewer); at least one.
  void ArmResume(DWORD retry);
  void MarkReplayFinished();
  void MarkOutputFinished();

  // State flags and the selection, set by the controller under the lock.
  void SetFlags(DWORD flags);
  void ClearFlags(DWORD flags);
  DWORD flags() const { return flags_; }
  void AddSelection(const SelectionEntry& entry);
  // The number of selection entries, and of those that are not to be printed.
  std::size_t SelectionSize() const;
  std::size_t UnprintedSelections() const;

  // The current pass of each cursor (read under the lock).
  PassCursor Cursor(int side) const;
  void CountCopyDone(int side);
  // Whether the output cursor, at the end of a copy it has counted, is done
  // with its sheet in this job cycle: no copy, repeat, selected position or
  // tile cycle of it follows, and no reprint or resume is armed.
  bool OutputEndsSheet() const;
  void CountReplayDocument();
  void CountRoundDrained();
  bool HasUndrainedRound() const;

 private:
  PassCursor& cursor(int side) { return side == kReplay ? replay_ : output_; }
  bool Skipped(int sheet, int position) const;
  bool PipeMode() const { return settings_.kind == OutputKind::kPrinterPipe; }
  // The cursors that Restart and ClearPrinterError arm.
  bool ArmsOutput() const { return settings_.kind != OutputKind::kFilePort; }
  bool ArmsReplay() const { return settings_.kind != OutputKind::kPrinterPageFiles; }

  ControllerLock& lock_;  // mutable use: const readers take it too
  CSlotEvents& barrier_;
  SheetSource& sheets_;
  PassSettings settings_;
  PassCursor replay_;
  PassCursor output_;
  DWORD flags_ = 0;
  std::vector<SelectionEntry> selection_;
};

}  // namespace jobkeep
