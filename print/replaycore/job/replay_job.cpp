/*
 * Ties a printer's catalogue, properties binding and object file to one current document at a
 * time. CreateDoc builds a print or preview document from a size-tagged block, PrintSheet and
 * ResetDoc need that document, and CloseDoc ends it. The document holds pointers into the job's
 * members, so it must be gone before they are.
 */
#include "job/replay_job.h"

#include "document/preview_document.h"
#include "document/print_document.h"
#include "journal/pex_journal.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

// Runs while the members are being initialized, so bad parameters stop the job before the binding
// and the object file are set up.
const SplOpenOptions& CheckedOutputKind(const ReplayJobParams* params) {
  if (!params || !params->output_kind || params->output_kind->version != 1) throw InvalidArg();
  return *params->output_kind;
}

const char* ObjectFile(const ReplayJobParams* params) {
  if (!params) throw InvalidArg();
  return params->object_file;
}

}  // namespace

ReplayJob::ReplayJob(ReplayContext* context, const char* printer_name, const ReplayJobParams* params)
    : context_(context),
      printer_name_(printer_name ? printer_name : ""),
      catalogue_(printer_name),
      output_kind_(CheckedOutputKind(params)),
      binding_(&catalogue_),
      objects_(ObjectFile(params)) {}

ReplayJob::~ReplayJob() { Clear(); }

void ReplayJob::Clear() {
  // The document goes first because a print document was given a pointer to the printer name's
  // characters.
  document_.reset();
  printer_name_.clear();
}

Journal* ReplayJob::OpenJournal(const char* path) {
  // The unique_ptr frees the journal if Index throws; after release the caller owns it and hands
  // it back through CloseJournal.
  auto journal = std::make_unique<PexJournal>(this, path, &catalogue_);
  journal->Index();
  return journal.release();
}

void ReplayJob::CloseJournal(Journal* journal) {
  if (!journal) return;
  try {
    journal->Close();
  } catch (...) {
  }
  delete journal;
}

void ReplayJob::CreateDoc(const void* block, HGLOBAL props, const ReplayInitBlock* init) {
  // Comes before the checks, so even a refused call clears an earlier cancel or pause.
  control_.Set(JobControl::kReset);
  if (!block) throw InvalidArg();
  // A document still current (a preview after its size query) ends first.
  if (document_) {
    try {
      CloseDoc();
    } catch (...) {
    }
  }
  // The block's first DWORD is its own size and selects the document type.
  const DWORD size = *static_cast<const DWORD*>(block);
  if (size == DocInfo::kSize) {
    document_ = std::make_unique<PrintDocument>(*static_cast<const DocInfoBlock*>(block), &catalogue_, &control_,
                                                props, &binding_, &objects_, init, printer_name_.c_str(),
                                                &output_kind_);
  } else if (size == 12) {
    document_ = std::make_unique<PreviewDocument>(*static_cast<const PreviewBlock*>(block), &catalogue_, &control_,
                                                  props, &binding_, &objects_, init);
  } else {
    throw InvalidArg();
  }
}

void ReplayJob::CloseDoc() {
  // Moved into a local first, so the job has no current document even when Finish throws.
  std::unique_ptr<Document> document = std::move(document_);
  if (!document) return;
  if (auto* print = dynamic_cast<PrintDocument*>(document.get())) print->Finish();
}

void ReplayJob::ResetDoc(HGLOBAL props) {
  if (!document_) throw GeneralError();
  document_->ResetDoc(props, &objects_);
}

int ReplayJob::PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer,
                          DWORD buffer_size) {
  if (!journals || n <= 0) throw InvalidArg();
  if (!document_) throw GeneralError();
  objects_.Reopen();
  return document_->PrintSheet(journals, n, sheet, buffer, buffer_size);
}

}  // namespace replaycore
