#include "output/output_thread.h"

#include <new>

#include "output/output_pacing.h"
#include "output/sheet_delivery.h"
#include "platform/errors.h"
#include "sequencing/pass_cursor.h"

namespace jobkeep {
namespace {

constexpr DWORD kStopAtOnce = 0x80008000;  // abort-code bits that stop the copying at once
constexpr DWORD kOutputFailure = 0x80000002;

}  // namespace

void OutputThreadProc(OutputControl& job, const SpoolIoSource& spool) {
  while (job.WaitOutputStart()) {
    while (!job.IsAborting() && (job.GetFlags() & kStatePreviewHold)) job.WaitForReplay(500);
    if (!job.IsAborting()) {
      std::unique_ptr<CPortWriter> writer = CreatePortWriter(job, spool);
      if (!writer) {
        job.Abort(3, kSendCannotStart);
      } else {
        if (job.GetOutputMode() == 2) {
          SendRounds(job, *writer, spool);
        } else {
          SendSheets(job, *writer, spool);
        }
        const bool cancelled = job.IsAborting();
        if (cancelled) writer->Abort();
        CloseDocument(job, *writer, cancelled);
      }
    }
    job.SignalOutputDone();
  }
}

std::unique_ptr<CPortWriter> CreatePortWriter(OutputControl& job, const SpoolIoSource& spool) {
  const std::string printer = job.GetPrinterName();
  const std::string output = job.GetOutputName();
  const std::string document = job.GetDocumentName();
  const PortWriterKind kind = ChoosePortWriter(job.GetPortClass(), job.GetOutputFlags(), job.CancelsSpoolerJob());
  std::unique_ptr<CPortWriter> writer;
  try {
    writer = MakePortWriter(kind, spool(), printer.c_str(), document.c_str(), output.c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The throttle's wait is a place where the thread holds nothing.
  writer->SetWaitHook([&job] { job.PassPauseGate(); });
  const DWORD job_id = writer->Open();
  if (job_id == 0) return nullptr;
  job.SetSpoolerJobId(job_id);
  return writer;
}

WORD SendSheets(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool) {
  for (;;) {
    job.PassPauseGate();
    const WORD answer = job.NextOutputSheet();
    if (answer == kStepNoMore) return 1;
    if (answer == kStepNoMemory) break;
    if (answer == kStepWait) {
      job.WaitForReplay(1000);
      continue;
    }
    if (answer == kStepGo && (SendSheetPasses(job, writer, spool) & 0x8000)) break;
  }
  job.Abort(3, kOutputFailure);
  writer.Abort();
  return 0;
}

WORD SendSheetPasses(OutputControl& job, CPortWriter& writer, const SpoolIoSource& spool) {
  PollBackoff backoff(job);
  for (;;) {
    job.PassPauseGate();
    const WORD answer = job.NextOutputPass();
    const DWORD copies = job.GetPassCopies();
    if (answer & 0x8000) return kSendDone;
    if (answer == kStepWait) {
      backoff.Wait();
      continue;
    }
    backoff.Reset();
    std::string name;
    if (!job.GetPageDataName(&name)) {
      job.Abort(3, kOutputFailure);
      writer.Abort();
      return kSendCannotStart;
    }
    if (SendPass(job, writer, name, copies, spool) == kSendWriteFailed) {
      // The spooler refuses the data of a document cancelled there (`machine
      // cancel-job`, say, while it was in error and nobody's to print): the
      // job is cancelled from the spooler, as when its deletion is seen.
      if (writer.write_error() == ERROR_PRINT_CANCELLED) {
        job.Abort(0, 0);
        return kSendDone;
      }
      // Ends this spooler document; the next pass starts a new one once the
      // user has dealt with the printer error.
      job.NotePortError(writer.output_name(), writer.write_error(), writer.write_error_text());
      CloseDocument(job, writer, false);
      job.SetPrinterError();
    }
  }
}

WORD SendPass(OutputControl& job, CPortWriter& writer, const std::string& name, DWORD copies,
              const SpoolIoSource& spool) {
  if (copies == 0) return kSendDone;
  CPrintingDataReader reader(name.c_str(), spool());
  while (!reader.Open()) {
    if (job.IsAborting()) return kSendDone;
    job.WaitForReplay(1000);
  }
  if (writer.job_id() == 0 && writer.Open() == 0) return kSendCannotStart;
  OutputProgressPacer progress;
  const DWORD last = copies - 1;
  for (DWORD copy = 0; copy < copies; ++copy) {
    if (job.IsAborting()) copy = last;
    BYTE mask = 0;
    if (copy < last) mask |= kSkipTrailer;
    if (copy > 0) mask |= kSkipHeader;
    if (job.IsAborting()) mask |= kSkipPages;
    if (copy > 0 && !reader.Open()) return kSendCannotStart;
    reader.Reset(mask);
    bool complete = false;
    PollBackoff backoff(job);
    for (;;) {
      job.PassPauseGate();
      // Asked before the read, so a copy ends only after a read that began
      // when all of the pass was written.
      if (!complete) complete = job.IsPassComplete();
      DWORD length = 0;
      const BYTE* record = reader.ReadRecord(&length);
      if (record == nullptr) {
        if (complete) break;
        progress.ReportDelivery(job, writer);
        backoff.Wait();
      } else {
        backoff.Reset();
        if (!WriteCounted(job, writer, record, length)) {
          reader.Close();
          return kSendWriteFailed;
        }
        progress.Report(job, writer);
      }
      if (job.IsAborting()) reader.AddToMask(kSkipPages);
      if (job.GetAbortCode() & kStopAtOnce) break;
    }
    job.CountCopySent();
    job.NoteCopyEnd(writer.job_id());
    reader.Close();
    // Such a code stops the copying at once: no later copy, not even its
    // trailer, and nothing more of this one.
    if (job.GetAbortCode() & kStopAtOnce) break;
    if (!writer.EndCopy()) return kSendWriteFailed;
  }
  return kSendDone;
}

}  // namespace jobkeep
