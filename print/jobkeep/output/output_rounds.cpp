/*
 * Streams page data to the port writer with one reader kept open over all sheets of a round.
 * SendRounds asks the job for the next sheet, StreamSheet copies records until that sheet is
 * complete, and DrainRound copies what is left when the round is over. They share the reader's
 * position, so each step goes on where the last one stopped.
 */
#include <new>

#include "output/output_pacing.h"
#include "output/output_thread.h"
#include "output/sheet_delivery.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {
namespace {

constexpr DWORD kRoundStopAtOnce = 0x80008000;

}  // namespace

WORD SendRounds(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool) {
  WORD ok = 1;
  bool stop = false;
  std::unique_ptr<CPrintingDataReader> reader;
  int round_sheet = -1;
  // Copies what is left of the open round; false when the sending must stop.
  const auto drain = [&]() {
    const WORD result = DrainRound(job, writer, *reader);
    if (result == kSendWriteFailed || result == kSendCannotStart) {
      stop = true;
      if (result == kSendCannotStart) ok = 0;
      return false;
    }
    reader.reset();
    return true;
  };
  for (;;) {
    job.PassPauseGate();
    const WORD answer = job.NextOutputSheet();
    if (answer == kStepGo) {
      const int sheet = job.GetCurrentSheet();
      // Meeting the round's first sheet again marks a new round: with sheets 0, 1, 0 the second 0
      // drains the open reader and opens the next page data, while sheet 1 reads on.
      if (!reader || sheet == round_sheet) {
        if (reader && !drain()) break;
        round_sheet = sheet;
        std::string name;
        if (!job.GetPageDataName(&name)) {
          ok = 0;
          break;
        }
        reader = std::make_unique<CPrintingDataReader>(name.c_str(), spool());
        bool opened = false;
        while (!(opened = reader->Open()) && !job.IsAborting()) job.WaitForReplay(1000);
        if (!opened) {
          stop = true;
          break;
        }
        reader->Reset(0);
      }
      const WORD result = StreamSheet(job, writer, *reader);
      if (result == kSendWriteFailed || result == kSendCannotStart) {
        stop = true;
        if (result == kSendCannotStart) ok = 0;
        break;
      }
      continue;
    }
    if (answer == kStepNoMore) {
      if (reader) drain();
      break;
    }
    if (answer == kStepWait) {
      job.WaitForReplay(1000);
    } else if (answer == kStepNoMemory) {
      stop = true;
      ok = 0;
      break;
    }
  }
  if (stop) {
    job.Abort(3, ok ? 1 : 0x80000002);
    writer.Abort();
  }
  return ok;
}

WORD StreamSheet(OutputControl& job, CPortWriter& writer, CPrintingDataReader& reader) {
  if (writer.job_id() == 0 && writer.Open() == 0) return kSendCannotStart;
  OutputProgressPacer progress;
  // Completion ends the loop even with records unread; the next sheet or DrainRound picks them up.
  while (!job.IsPassComplete()) {
    job.PassPauseGate();
    DWORD length = 0;
    if (const BYTE* record = reader.ReadRecord(&length)) {
      if (!WriteCounted(job, writer, record, length)) {
        reader.Close();
        return kSendWriteFailed;
      }
      progress.Report(job, writer);
    } else {
      job.WaitForReplay(1000);
    }
    // An abort only masks the pages, so the other records still pass; the bits of kRoundStopAtOnce
    // end the copying.
    if (job.IsAborting()) reader.AddToMask(kSkipPages);
    if (job.GetAbortCode() & kRoundStopAtOnce) break;
  }
  if (job.IsAborting()) return kSendDone;
  job.CountCopySent();
  job.NoteCopyEnd(writer.job_id());
  if (!writer.EndCopy()) return kSendWriteFailed;
  return kSendDone;
}

WORD DrainRound(OutputControl& job, CPortWriter& writer, CPrintingDataReader& reader) {
  if (writer.job_id() == 0 && writer.Open() == 0) return kSendCannotStart;
  OutputProgressPacer progress;
  for (;;) {
    job.PassPauseGate();
    // Asked before the read: when the round was already closed and the read finds nothing, no
    // record can follow. Asked afterwards, records written in between would be missed.
    const bool round_closed = job.HasUndrainedRound();
    DWORD length = 0;
    if (const BYTE* record = reader.ReadRecord(&length)) {
      if (!WriteCounted(job, writer, record, length)) {
        reader.Close();
        return kSendWriteFailed;
      }
      progress.Report(job, writer);
    } else if (round_closed) {
      break;
    } else {
      job.WaitForReplay(1000);
    }
    if (job.GetAbortCode() & kRoundStopAtOnce) {
      // A round not yet closed must not be counted as drained.
      if (round_closed) break;
      return kSendDone;
    }
    if (job.IsAborting()) reader.AddToMask(kSkipPages);
  }
  job.CountRoundDrained();
  return kSendDone;
}

}  // namespace jobkeep
