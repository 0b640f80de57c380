// The export table of replaycore. Every export runs on the caller's thread and
// turns every failure into its failure value plus the thread's last status;
// no exception leaves an export.
#include <new>

#include "document/preview_document.h"
#include "imports/library_imports.h"
#include "job/replay_job.h"
#include "output/doc_info.h"
#include "output/spool_out_callback.h"
#include "platform/exports.h"
#include "platform/last_error.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

using namespace replaycore;
using namespace replaycore::ReplayException;

namespace {

// ReleaseImports runs first on process detach; ReplayDllMain then frees the detaching thread's
// record and the thread-local-storage index. Other reasons go straight through, and FALSE on
// process attach makes the library load fail.
BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) ReleaseImports();
  return ReplayDllMain(module, reason, reserved);
}

// Runs body and writes status 0 only after it has returned, so a success replaces the status an
// earlier call left. The caller picks the failure value, nullptr for pointers and FALSE for flags,
// and whatever body throws ends here.
template <class Result, class Body>
Result Shell(Result failure, Body body) {
  try {
    Result result = body();
    SetLastStatus(0);
    return result;
  } catch (const RepExp&) {
    return failure;  // the status is the exception's
  } catch (const std::bad_alloc&) {
    // A failing operator new sets no status itself, so it is written here, with the same code
    // BadAlloc stores.
    SetLastStatus(2);
    return failure;
  } catch (...) {
    SetLastStatus(404);
    return failure;
  }
}

// A null job gives status 5, a job without a context 404. Both are thrown, so call this inside a
// Shell body.
ReplayJob* CheckedJob(ReplayJob* job) {
  if (!job) throw InvalidArg();
  if (!job->context()) throw InvalidPtr();
  return job;
}

ReplayContext* ReplayInitialize(const ReplayInitBlock* init) {
  return Shell<ReplayContext*>(nullptr, [&] {
    if (!init) throw InvalidArg();
    return new ReplayContext(*init);
  });
}

// Returns a Win32 error code, 0 for success, and works without Shell. The context is deleted at
// once if Release() returns true; otherwise ReplayCloseJob deletes it when RemoveJob() returns
// true.
DWORD ReplayRelease(ReplayContext* context) {
  if (!context) {
    SetLastStatus(5);
    SetLastError(ERROR_INVALID_PARAMETER);
    return GetLastError();
  }
  if (context->Release()) delete context;
  SetLastStatus(0);
  return 0;
}

// Stays outside Shell, which would reset the status to 0 after reading it and so lose it for a
// second query.
int ReplayGetLastStatus(void*) { return GetLastStatus(); }

ReplayJob* ReplayCreateJob(ReplayContext* context, const char* printer_name, const ReplayJobParams* params) {
  return Shell<ReplayJob*>(nullptr, [&] {
    if (!context) throw InvalidArg();
    auto* job = new ReplayJob(context, printer_name, params);
    // Reached only once the constructor has succeeded, so a job that fails to construct leaves no
    // AddJob without its RemoveJob.
    context->AddJob();
    return job;
  });
}

BOOL ReplayCloseJob(ReplayJob* job) {
  return Shell<BOOL>(FALSE, [&] {
    // Fetched before the delete, because the job cannot be asked for its context afterwards.
    ReplayContext* context = CheckedJob(job)->context();
    delete job;
    if (context->RemoveJob()) delete context;
    return TRUE;
  });
}

BOOL ReplaySetJob(ReplayJob* job, int command) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job)->SetJob(command);
    return TRUE;
  });
}

Journal* ReplayOpenJournal(ReplayJob* job, const char* path) {
  return Shell<Journal*>(nullptr, [&] { return CheckedJob(job)->OpenJournal(path); });
}

BOOL ReplayCloseJournal(Journal* journal) {
  return Shell<BOOL>(FALSE, [&] {
    if (!journal) throw InvalidArg();
    auto* job = static_cast<ReplayJob*>(journal->owner());
    if (!job || !job->context()) throw InvalidPtr();
    job->CloseJournal(journal);
    return TRUE;
  });
}

BOOL ReplayCreateDoc(ReplayJob* job, const ReplayDocInfo* info, HGLOBAL props) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job);
    if (!info) throw InvalidArg();
    const DocInfoBlock block{DocInfo::kSize, info->document_name, info->output_file, info->datatype, info->flags};
    job->CreateDoc(&block, props, job->context()->init());
    return TRUE;
  });
}

BOOL ReplayCloseDoc(ReplayJob* job) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job)->CloseDoc();
    return TRUE;
  });
}

BOOL ReplayResetDoc(ReplayJob* job, HGLOBAL props) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job)->ResetDoc(props);
    return TRUE;
  });
}

BOOL ReplayPrintSheet(ReplayJob* job, Journal* const* journals, WORD count, const ReplaySheetInfo* sheet) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job)->PrintSheet(journals, static_cast<SHORT>(count), sheet, nullptr, 0);
    return TRUE;  // a cancelled sheet is no failure
  });
}

BOOL ReplayInitPreview(ReplayJob* job, HGLOBAL props, const PreviewRequest* request, PreviewGeometry* geometry) {
  return Shell<BOOL>(FALSE, [&] {
    CheckedJob(job);
    const PreviewBlock block{12, request, geometry};
    job->CreateDoc(&block, props, job->context()->init());
    return TRUE;
  });
}

BOOL ReplayGetPreviewBits(ReplayJob* job, BYTE* buffer, DWORD size, Journal* const* journals, WORD count,
                          const ReplaySheetInfo* sheet) {
  return Shell<BOOL>(FALSE, [&] {
    // Checked before close_after exists, so a bad job throws without CloseDoc being called on it.
    CheckedJob(job);
    // Every preview document serves one sheet, however it ends.
    struct CloseAfter {
      ReplayJob* job;
      ~CloseAfter() {
        // A destructor is noexcept by default, so an exception leaving it would terminate the
        // process.
        try {
          job->CloseDoc();
        } catch (...) {
        }
      }
    } close_after{job};
    // The result is computed before close_after runs CloseDoc. A false result is an ordinary
    // return for Shell, so the caller sees FALSE with status 0, unlike after a thrown failure.
    return job->PrintSheet(journals, static_cast<SHORT>(count), sheet, buffer, size) ? TRUE : FALSE;
  });
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, ReplayInitialize), PLATFORM_EXPORT(2, ReplayRelease),
                      PLATFORM_EXPORT(3, ReplayGetLastStatus), PLATFORM_EXPORT(10, ReplayCreateJob),
                      PLATFORM_EXPORT(11, ReplayCloseJob), PLATFORM_EXPORT(12, ReplaySetJob),
                      PLATFORM_EXPORT(20, ReplayOpenJournal), PLATFORM_EXPORT(21, ReplayCloseJournal),
                      PLATFORM_EXPORT(30, ReplayCreateDoc), PLATFORM_EXPORT(31, ReplayCloseDoc),
                      PLATFORM_EXPORT(32, ReplayResetDoc), PLATFORM_EXPORT(33, ReplayPrintSheet),
                      PLATFORM_EXPORT(40, ReplayInitPreview), PLATFORM_EXPORT(41, ReplayGetPreviewBits),
                      PLATFORM_EXPORT(100, DllMain), PLATFORM_EXPORT(101, ReplaySpoolOutCallback));
PLATFORM_DLL_MAIN(DllMain)
