/*
 * Runs a print document through a page generator and sends the resulting bytes to the spooler. The
 * base class drives the generator from opening, through pages and bands, to closing; the derived
 * class opens a printer around that and supplies Write, which the callback at the end calls. A
 * failed write is recorded in the object, so that the generator call in progress can end as
 * SplError.
 */
#include "output/printer_output.h"

#include <cstring>
#include <new>
#include <string>

#include "bindings/doc_prop_struct.h"
#include "output/spool_out_callback.h"
#include "platform/last_error.h"
#include "platform/records.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

namespace replaycore {

using namespace ReplayException;

namespace {

// The output could not be opened: the transport's last error stays the
// thread's, so that the caller can tell why; raising the failure alone
// would clear it.
[[noreturn]] void FailOpeningOutput() {
  platform::PreserveLastError keep;
  throw SplError();
}

}  // namespace

PrinterOutput::~PrinterOutput() { PrinterOutput::Cleanup(); }

void PrinterOutput::StartDoc(const char*, const DocInfo*, HGLOBAL props, DocPropModule* binding,
                             const SplOpenOptions*) {
  try {
    binding_ = binding;
    if (!generator_) generator_ = std::make_unique<VornModule>(catalogue_);
    // Cast to Output first because the callback turns its untyped pointer back into exactly that
    // type; the address of another class in the hierarchy could differ.
    init_block_ = std::make_unique<VornInitBlock>(catalogue_, static_cast<Output*>(this));
    DocPropStruct job_info(props, binding_, DocPropStruct::kJobInfo);
    write_failed_ = false;
    generator_->Open(&handle_, job_info.get(), init_block_->record());
  } catch (...) {
    Cleanup();
    throw;
  }
}

// An older failure mark is cleared first, so only writes lost while the generator closes make this
// throw. The generator module stays for the next StartDoc, and the init block is released after
// the handle opened with it.
void PrinterOutput::EndDoc() {
  binding_ = nullptr;
  write_failed_ = false;
  if (handle_ && generator_) {
    try {
      generator_->Close(handle_);
    } catch (const RepExp&) {
      // The generator's own verdict on closing is not the document's.
    }
  }
  handle_ = nullptr;
  init_block_.reset();
  if (TakeWriteFailure()) throw SplError();
}

void PrinterOutput::ResetDoc(HGLOBAL props) {
  DocPropStruct job_info(props, binding_, DocPropStruct::kJobInfo);
  generator_->Reset(&handle_, job_info.get(), init_block_->record());
}

void PrinterOutput::StartPage(HGLOBAL props) {
  bytes_ = 0;
  write_failed_ = false;
  DocPropStruct page_info(props, binding_, DocPropStruct::kPageInfo);
  try {
    generator_->StartPage(handle_, page_info.get());
  } catch (const VornError&) {
    if (TakeWriteFailure()) throw SplError();
    throw;
  }
}

void PrinterOutput::EndPageWith(DWORD cancelled) {
  const VornPageEnd end{1, cancelled};
  try {
    generator_->EndPage(handle_, &end);
  } catch (const RepExp&) {
    // A page end the generator rejects is not reported; a lost write is, below.
  }
  if (TakeWriteFailure()) throw SplError();
}

void PrinterOutput::EndPage() { EndPageWith(0); }
void PrinterOutput::AbortPage() { EndPageWith(1); }

void PrinterOutput::Band(const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1,
                         const VornRect* band) {
  try {
    generator_->Band(handle_, dirty, plane0, plane1, band);
  } catch (const VornError&) {
    // The generator failed because its data could not be written: that is the
    // page's failure, already told, not a second one at the page's end.
    if (TakeWriteFailure()) throw SplError();
    throw;
  }
}

void PrinterOutput::Write(const void*, DWORD) { throw InvalidPtr(); }

void PrinterOutput::Cleanup() {
  if (handle_ && generator_) {
    try {
      generator_->Close(handle_);
    } catch (...) {
    }
  }
  handle_ = nullptr;
  init_block_.reset();
  generator_.reset();
  binding_ = nullptr;
}

SpoolerOutput::~SpoolerOutput() { SpoolerOutput::Cleanup(); }

void SpoolerOutput::StartDoc(const char* printer_name, const DocInfo* info, HGLOBAL props, DocPropModule* binding,
                             const SplOpenOptions* output_kind) {
  // The transport takes writable pointers; it changes neither.
  std::string name = printer_name ? printer_name : "";
  SplOpenOptions kind{};
  SplOpenOptions* kind_pointer = nullptr;
  if (output_kind) {
    kind = *output_kind;
    kind_pointer = &kind;
  }
  HANDLE printer = nullptr;
  if (!transport_.OpenPrinter(name.data(), &printer, kind_pointer)) FailOpeningOutput();
  DOC_INFO_2A doc{};
  doc.pDocName = const_cast<LPSTR>(info ? info->document_name() : nullptr);
  doc.pOutputFile = const_cast<LPSTR>(info ? info->output_file() : nullptr);
  doc.pDatatype = const_cast<LPSTR>(info ? info->datatype() : nullptr);
  doc.dwMode = info && (info->flags() & 0x10000) ? 2 : 0;
  doc.JobId = 0;
  if (!transport_.StartDocPrinter(printer, 2, reinterpret_cast<LPBYTE>(&doc))) {
    {
      // ClosePrinter may change the last error, so the one from StartDocPrinter is restored before
      // the failure is raised.
      platform::PreserveLastError keep;
      transport_.ClosePrinter(printer);
    }
    FailOpeningOutput();
  }
  // Stored before the generator opens, because Write and Cleanup both work on this handle.
  printer_ = printer;
  try {
    PrinterOutput::StartDoc(printer_name, info, props, binding, output_kind);
  } catch (...) {
    Cleanup();
    throw;
  }
}

// A failure in the base class does not stop the printer from being ended and closed; whatever
// failed is reported once, as a single SplError, afterwards.
void SpoolerOutput::EndDoc() {
  bool failed = false;
  try {
    PrinterOutput::EndDoc();
  } catch (const SplError&) {
    failed = true;
  }
  if (printer_) {
    if (!transport_.EndDocPrinter(printer_)) failed = true;
    if (!transport_.ClosePrinter(printer_)) failed = true;
    printer_ = nullptr;
  }
  if (failed) throw SplError();
}

// Repeats until the transport has taken everything: with a count of 1000 and 400 written, the next
// call offers the remaining 600. A count of 0 returns without a transport call.
void SpoolerOutput::Write(const void* data, DWORD count) {
  if (!data) throw InvalidArg();
  auto bytes = static_cast<const BYTE*>(data);
  while (count > 0) {
    DWORD written = 0;
    // A write that makes no progress would repeat for ever: it counts as failed.
    if (!transport_.WritePrinter(printer_, const_cast<BYTE*>(bytes), count, &written) || written == 0 ||
        written > count) {
      // Recorded as well as thrown, because the callback reduces the exception to a return of 0;
      // the mark lets StartPage, Band, the page end or EndDoc still raise SplError.
      NoteWriteFailure();
      throw SplError();
    }
    CountWritten(written);
    bytes += written;
    count -= written;
  }
}

// The generator is closed first, while the printer can still take what closing may write. Handles
// are nulled once closed, so a second run does nothing.
void SpoolerOutput::Cleanup() {
  PrinterOutput::Cleanup();
  if (printer_) {
    transport_.EndDocPrinter(printer_);
    transport_.ClosePrinter(printer_);
    printer_ = nullptr;
  }
}

}  // namespace replaycore

extern "C" int ReplaySpoolOutCallback(void* output, const void* data, DWORD count) {
  using namespace replaycore;
  // No exception may leave through the C interface, so each becomes a return of 0 with a status
  // for the thread.
  try {
    static_cast<Output*>(output)->Write(data, count);
    return 1;
  } catch (const ReplayException::RepExp&) {
    return 0;  // the status is the exception's
  } catch (const std::bad_alloc&) {
    SetLastStatus(2);
    return 0;
  } catch (...) {
    SetLastStatus(404);
    return 0;
  }
}
