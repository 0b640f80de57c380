/*
 * Decides which sheet and pass the replay side and the output side take next, with one cursor per
 * side. Open spreads the copies over the cursors; NextSheet picks a sheet, and NextPass hands out
 * its positions until it answers kStepNoMore, when the side asks for a sheet again. Flags, restart
 * and resume marks and selection entries set between those calls change the answers. All of this
 * state is shared under lock_.
 */
#include "sequencing/pass_sequencer.h"

namespace jobkeep {

namespace {

PassCursor InitialCursor(DWORD job_cycles, DWORD tile_cycles, DWORD repeats, DWORD engine_copies) {
  PassCursor cursor;
  cursor.job_cycles = job_cycles;
  cursor.tile_cycles = cursor.sheet_tile_cycles = tile_cycles;
  cursor.repeats = cursor.position_repeats = repeats;
  cursor.engine_copies = cursor.pass_copies = engine_copies;
  return cursor;
}

}  // namespace

// Each cursor gets the copy count in at most one multiplier. With 3 copies, collated output walks
// the job 3 times, uncollated tiles walk each sheet's positions 3 times, a plain pipe job hands
// out each position 3 times, and a plain file port asks the engine for 3. For page files the
// replay side stays at 1, since the output does the repeating.
void PassSequencer::Open(const PassSettings& settings) {
  LockGuard guard(lock_);
  settings_ = settings;
  if (settings_.positions < 1) settings_.positions = 1;
  if (settings_.copies < 1) settings_.copies = 1;
  const DWORD c = settings_.copies;
  const bool tiles = settings_.positions > 1;
  flags_ = 0;
  selection_.clear();
  // {job cycles, tile cycles, repeats, engine copies} per output kind.
  if (settings_.collate) {
    replay_ = InitialCursor(settings_.kind == OutputKind::kPrinterPageFiles ? 1 : c, 1, 1, 1);
    output_ = InitialCursor(c, 1, 1, 1);
  } else if (tiles) {
    replay_ = InitialCursor(1, settings_.kind == OutputKind::kPrinterPageFiles ? 1 : c, 1, 1);
    output_ = InitialCursor(1, c, 1, 1);
  } else {
    switch (settings_.kind) {
      case OutputKind::kPrinterPageFiles:
        replay_ = InitialCursor(1, 1, 1, 1);
        output_ = InitialCursor(1, 1, 1, c);
        break;
      case OutputKind::kPrinterPipe:
        replay_ = output_ = InitialCursor(1, 1, c, 1);
        break;
      case OutputKind::kFilePort:
        replay_ = InitialCursor(1, 1, 1, c);
        output_ = InitialCursor(1, 1, 1, 1);
        break;
    }
  }
}

// sheet_steps counts across all cycles, so step k means sheet k % n in cycle k / n. With 3 sheets
// and 2 cycles, step 4 is sheet 1 of the second cycle and step 6 ends the job.
WORD PassSequencer::NextSheet(int side) {
  LockGuard guard(lock_);
  PassCursor& c = cursor(side);
  if (!sheets_.LoadNewSheets()) return kStepNoMemory;
  if (flags_ & kStateAborting) {
    c.finished = 1;
    return kStepNoMore;
  }
  if (flags_ & kStatePreviewHold) return kStepWait;
  const bool end_known = sheets_.AllSheetsKnown();
  if (settings_.reverse && !end_known) return kStepWait;

  const DWORD n = static_cast<DWORD>(sheets_.SheetsLoaded());
  DWORD next;
  for (;;) {
    const DWORD k = c.sheet_steps;
    if (k < n) {
      next = k;
    } else if (!end_known) {
      // n may still grow, so starting another cycle now would miss the late sheets.
      return kStepWait;
    } else if (n == 0 || k / n >= c.job_cycles) {
      if (c.sheet >= 0) sheets_.ReleaseSheet(side, c.sheet);
      c.finished = 1;
      return kStepNoMore;
    } else {
      next = k % n;
    }
    if (settings_.reverse) next = n - 1 - next;
    if (!sheets_.PrintedBefore(static_cast<int>(next))) break;
    // Printed by an earlier run of the job: stepped over in every cycle.
    c.sheet_steps += 1;
  }
  c.sheet_steps += 1;
  if (c.sheet >= 0) sheets_.ReleaseSheet(side, c.sheet);
  c.sheet = static_cast<int>(next);
  c.position = -1;
  c.sheet_tile_cycles = c.tile_cycles;
  if (!settings_.copy_document) return kStepGo;

  // For a copy document, position holds the job round, not a tile: with 3 sheets the fourth step
  // gives 3 / 3 = 1.
  c.position = static_cast<int>((c.sheet_steps - 1) / n);
  // The latest entry for the sheet wins. kStepWait here passes the sheet over: sheet_steps has
  // already moved, so the next ask takes the following one.
  for (auto entry = selection_.rbegin(); entry != selection_.rend(); ++entry) {
    if (entry->sheet == c.sheet) return entry->print == 0 ? kStepWait : kStepGo;
  }
  return kStepGo;
}

// Callers hold lock_. A selection with entries replaces tile_selected altogether, and one matching
// entry with print 0 is enough to skip.
bool PassSequencer::Skipped(int sheet, int position) const {
  if (!selection_.empty()) {
    for (const SelectionEntry& entry : selection_) {
      if (entry.sheet == sheet && entry.position == position && entry.print == 0) return true;
    }
    return false;
  }
  const auto index = static_cast<std::size_t>(position);
  return index < settings_.tile_selected.size() && !settings_.tile_selected[index];
}

// Steps a copy of the cursor: repeats of a position come first, then positions, then tile cycles,
// so 2 positions in 2 cycles give 0 1 0 1. kStepNoMore leaves the stored cursor unchanged.
WORD PassSequencer::NextPass(int side) {
  barrier_.ClearBusy(side);
  PassCursor c;
  DWORD flags;
  {
    LockGuard guard(lock_);
    c = cursor(side);
    flags = flags_;
  }
  if (flags & kStateAborting) return kStepNoMore;
  // The barrier's lock is never taken together with the controller lock.
  if (PipeMode() && !barrier_.TryEnter(side)) return kStepWait;
  if (flags & kStatePrinterError) return kStepWait;

  LockGuard guard(lock_);
  const int last = settings_.positions - 1;
  bool marked = false;
  // A restart alone hands out the current position again for one copy. At position -1 no pass of
  // the sheet has begun, so marks stay set for a later call.
  if (c.resume_mark == 0 && c.reprint_mark != 0 && c.position != -1) {
    c.reprint_mark = 0;
    c.pass_copies = 1;
    marked = true;
  } else if (c.resume_mark != 0 && c.position != -1) {
    // The interrupted copy counts as done unless the printer retries it.
    const long long left = static_cast<long long>(c.pass_copies) - c.copies_done - (c.reprint_mark == 0 ? 1 : 0);
    // With 5 copies and 2 done, 2 are left after the interrupted one, or 3 when it is retried. The
    // signed type lets 1 - 1 - 1 give -1, which becomes 1 copy.
    c.pass_copies = left < 1 ? 1 : static_cast<DWORD>(left);
    c.resume_mark = c.reprint_mark = 0;
    marked = true;
  } else {
    bool repeat = false;
    if (c.position == -1) {
      c.cycle_index = 0;
      c.position = settings_.reverse ? last : 0;
    } else if (c.repeat_index < c.position_repeats) {
      c.repeat_index += 1;
      repeat = true;
    } else if (settings_.reverse) {
      if (c.position > 0) {
        c.position -= 1;
      } else {
        if (c.cycle_index + 1 >= c.sheet_tile_cycles) return kStepNoMore;
        c.cycle_index += 1;
        c.position = last;
      }
    } else {
      if (c.position < last) {
        c.position += 1;
      } else {
        if (c.cycle_index + 1 >= c.sheet_tile_cycles) return kStepNoMore;
        c.cycle_index += 1;
        c.position = 0;
      }
    }
    const bool skipped = Skipped(c.sheet, c.position);
    if (!repeat) {
      c.pass_copies = c.engine_copies;
      c.copies_done = 0;
      c.position_repeats = c.repeats;
      c.repeat_index = 1;
    }
    if (skipped) {
      // Stored even though nothing is printed; otherwise the next ask would land on the same
      // skipped position.
      cursor(side) = c;
      return kStepWait;
    }
  }
  cursor(side) = c;
  if (marked) flags_ &= ~static_cast<DWORD>(kStateRepeatPending);
  barrier_.SetBusy(side);
  if (side == kReplay && (marked || PipeMode())) sheets_.ResetPassProgress(c.sheet, c.position);
  return kStepGo;
}

void PassSequencer::ArmRestart() {
  LockGuard guard(lock_);
  if (ArmsOutput()) output_.reprint_mark = 1;
  if (ArmsReplay()) replay_.reprint_mark = 1;
}

// retry lands in reprint_mark; with resume_mark set, NextPass reads it as whether to print the
// interrupted copy again, not as a restart.
void PassSequencer::ArmResume(DWORD retry) {
  LockGuard guard(lock_);
  for (PassCursor* c : {ArmsOutput() ? &output_ : nullptr, ArmsReplay() ? &replay_ : nullptr}) {
    if (c == nullptr) continue;
    c->resume_mark = 1;
    c->reprint_mark = retry;
  }
}

void PassSequencer::MarkReplayFinished() {
  LockGuard guard(lock_);
  replay_.finished = 1;
  if (settings_.kind == OutputKind::kFilePort) flags_ |= kStateOutputRanOut;
}

void PassSequencer::MarkOutputFinished() {
  LockGuard guard(lock_);
  output_.finished = 1;
  if (settings_.kind != OutputKind::kFilePort) flags_ |= kStateOutputRanOut;
}

void PassSequencer::SetFlags(DWORD flags) {
  LockGuard guard(lock_);
  flags_ |= flags;
}

void PassSequencer::ClearFlags(DWORD flags) {
  LockGuard guard(lock_);
  flags_ &= ~flags;
}

void PassSequencer::AddSelection(const SelectionEntry& entry) {
  LockGuard guard(lock_);
  selection_.push_back(entry);
}

std::size_t PassSequencer::SelectionSize() const {
  LockGuard guard(lock_);
  return selection_.size();
}

std::size_t PassSequencer::UnprintedSelections() const {
  LockGuard guard(lock_);
  std::size_t count = 0;
  for (const SelectionEntry& entry : selection_) count += entry.print == 0;
  return count;
}

PassCursor PassSequencer::Cursor(int side) const {
  LockGuard guard(lock_);
  return side == kReplay ? replay_ : output_;
}

void PassSequencer::CountCopyDone(int side) {
  LockGuard guard(lock_);
  cursor(side).copies_done += 1;
}

// Works out, without moving the cursor, whether the output's current sheet has passes left. A
// pending mark brings the position back, so the sheet is not over.
bool PassSequencer::OutputEndsSheet() const {
  LockGuard guard(lock_);
  const PassCursor& c = output_;
  if (c.sheet < 0 || c.reprint_mark != 0 || c.resume_mark != 0) return false;
  // A copy document holds each sheet once per job round.
  if (settings_.copy_document) return true;
  if (c.copies_done < c.pass_copies || c.repeat_index < c.position_repeats) return false;
  // The positions NextPass would still hand out, in this tile cycle and the next ones.
  const int last = settings_.positions - 1;
  // With another cycle to come, earlier positions count too; in the last forward cycle of 4
  // positions, a cursor at 2 leaves only 3 to check.
  const bool more_cycles = c.cycle_index + 1 < c.sheet_tile_cycles;
  for (int position = 0; position <= last; ++position) {
    const bool later = settings_.reverse ? position < c.position : position > c.position;
    if ((later || more_cycles) && !Skipped(c.sheet, position)) return false;
  }
  return true;
}

void PassSequencer::CountReplayDocument() {
  LockGuard guard(lock_);
  replay_.documents += 1;
}

void PassSequencer::CountRoundDrained() {
  LockGuard guard(lock_);
  output_.documents += 1;
}

// Compares the rounds counted for replay with those the output has drained; the answer stays false
// until all sheets are known.
bool PassSequencer::HasUndrainedRound() const {
  LockGuard guard(lock_);
  return sheets_.AllSheetsKnown() && output_.documents < replay_.documents;
}

}  // namespace jobkeep
