/*
 * Drives a recorded job through two dynamically loaded libraries, to a printer or file or into a
 * pixel buffer. Print and RenderPreview share one path: Load once, OpenJob for the property block,
 * job handle and page journals, then the engine calls, then CloseJob. Failures go through Fail,
 * which reads the engine's status at once; helpers then add or put in front a likelier cause, such
 * as a missing printer or a bad input file. The running job's handle is published while the engine
 * works, so that Control can reach it from another thread.
 */
#include "replay_session.h"

#include <atomic>

#include "common/toolsupport/messages.h"
#include "common/toolsupport/replay_status.h"
#include "draw_object_file.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"

namespace replayhost {

// Filled by Load through untyped export lookups, so nothing checks these signatures against the
// libraries: each must match the export whose ordinal Load pairs with it.
struct ReplaySession::Entries {
  void* (*initialize)(const ReplayInitBlock*);
  DWORD (*release)(void*);
  int (*last_status)(void*);
  void* (*create_job)(void*, const char*, const ReplayJobParams*);
  BOOL (*close_job)(void*);
  BOOL (*set_job)(void*, int);
  void* (*open_journal)(void*, const char*);
  BOOL (*close_journal)(void*);
  BOOL (*create_doc)(void*, const ReplayDocInfo*, HGLOBAL);
  BOOL (*close_doc)(void*);
  BOOL (*print_sheet)(void*, void* const*, WORD, const ReplaySheetInfo*);
  BOOL (*init_preview)(void*, HGLOBAL, const PreviewRequest*, PreviewGeometry*);
  BOOL (*preview_bits)(void*, BYTE*, DWORD, void* const*, WORD, const ReplaySheetInfo*);
  HGLOBAL (*create_props)(LPCSTR);
  BOOL (*release_props)(HGLOBAL);
  // The struct functions of propkit.DLL, grouped because ModelFilesProblem takes them as one
  // argument.
  StructEntries structs;
};

namespace {

// Looks an export up by number and casts it to the type of the field it fills; a missing export
// leaves the field null and gives false.
template <class F>
bool Bind(HMODULE module, WORD ordinal, F& out) {
  out = platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  return out != nullptr;
}

// Why a file the engine was given cannot serve, in words; empty for a file
// that exists, so that a refusal of its contents is never called a failed open.
std::string FileProblem(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot open '" + path + "': " + toolsupport::ErrorWords(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "'" + path + "' is a folder, not a file";
  return {};
}

// The output as the user named it.
const std::string& OutputNamed(const Job& job) { return job.output_named.empty() ? job.output_file : job.output_named; }

// Why a printer cannot be opened, in words; empty when it opens.
std::string MissingPrinter(const std::string& printer) {
  HANDLE handle = nullptr;
  // OpenPrinterA takes a writable name, hence the copy.
  std::string name = printer;
  if (OpenPrinterA(name.data(), &handle, nullptr)) {
    ClosePrinter(handle);
    return {};
  }
  return "there is no printer '" + printer + "' on this machine: " + toolsupport::ErrorWords(GetLastError());
}

}  // namespace

ReplaySession::ReplaySession() : entries_(new Entries{}) {}

ReplaySession::~ReplaySession() {
  // The context goes first, while the engine's code is still mapped. A context exists only after
  // every entry was bound, so release is set here.
  if (context_) entries_->release(context_);
  if (engine_) FreeLibrary(engine_);
  if (props_library_) FreeLibrary(props_library_);
  delete entries_;
}

// Overwrites error, so callers add their details afterwards. It returns false in every case, which
// lets a caller write "return Fail(...)" or "ok = Fail(...)".
bool ReplaySession::Fail(const std::string& what, std::string& error) {
  status_ = entries_->last_status ? entries_->last_status(context_) : 0;
  error = what + " failed: " + toolsupport::ReplayStatusWords(status_);
  return false;
}

bool ReplaySession::Load(std::string& error) {
  // The context is set last, so a non-null one means that both libraries are loaded and all
  // entries bound.
  if (context_) return true;
  engine_ = LoadLibraryA("replaycore.DLL");
  props_library_ = LoadLibraryA("propkit.DLL");
  if (!engine_ || !props_library_) {
    error = std::string("cannot load ") + (engine_ ? "propkit.DLL" : "replaycore.DLL") + " (error " +
            std::to_string(GetLastError()) + ")";
    return false;
  }
  Entries& e = *entries_;
  // The chain stops at the first missing export and leaves the entries after it null.
  const bool bound = Bind(engine_, 1, e.initialize) && Bind(engine_, 2, e.release) && Bind(engine_, 3, e.last_status) &&
                     Bind(engine_, 10, e.create_job) && Bind(engine_, 11, e.close_job) && Bind(engine_, 12, e.set_job) &&
                     Bind(engine_, 20, e.open_journal) && Bind(engine_, 21, e.close_journal) &&
                     Bind(engine_, 30, e.create_doc) && Bind(engine_, 31, e.close_doc) &&
                     Bind(engine_, 33, e.print_sheet) && Bind(engine_, 40, e.init_preview) &&
                     Bind(engine_, 41, e.preview_bits) && Bind(props_library_, 200, e.create_props) &&
                     Bind(props_library_, 201, e.release_props) && Bind(props_library_, 220, e.structs.create) &&
                     Bind(props_library_, 221, e.structs.get) && Bind(props_library_, 222, e.structs.destroy);
  if (!bound) {
    error = "an export of replaycore.DLL or propkit.DLL is missing";
    return false;
  }
  // The host context is this session; the host module is the program, which
  // exports the progress callback.
  ReplayInitBlock init{sizeof(ReplayInitBlock), this, GetModuleHandleA(nullptr)};
  context_ = e.initialize(&init);
  if (!context_) return Fail("ReplayInitialize", error);
  return true;
}

// Builds what both kinds of run need, in order: property block, job, then one journal per page.
// The caller receives the journals and props through the references and hands them back to
// CloseJob with the returned handle.
void* ReplaySession::OpenJob(const Job& job, std::vector<void*>& journals, HGLOBAL& props, std::string& error) {
  props = entries_->create_props(job.sheet.c_str());
  if (!props) {
    error = FileProblem(job.sheet);
    if (error.empty()) error = "'" + job.sheet + "' is not a print-properties file (propkit.DLL refused it)";
    error = "the sheet's print-properties file: " + error;
    return nullptr;
  }
  output_kind_ = SplOpenOptions{1, job.output_kind};
  // The block holds bare pointers into the job's strings and to output_kind_. Both structures are
  // members so that they outlive this call, and the Job must stay unchanged while the handle is in
  // use.
  params_ = ReplayJobParams{sizeof(ReplayJobParams), job.document.c_str(), job.output_file.c_str(),
                            job.object_file.c_str(), &output_kind_};
  void* handle = entries_->create_job(context_, job.printer.c_str(), &params_);
  if (!handle) {
    Fail("ReplayCreateJob for printer '" + job.printer + "' with the draw-object file '" + job.object_file + "'", error);
    // FileProblem is empty for a file that exists, so nothing is added when the engine refused the
    // file's contents.
    if (status_ == 100 && !FileProblem(job.object_file).empty()) error += "; " + FileProblem(job.object_file);
    // The engine says only that it failed; a printer that is not there is the likeliest reason and is named.
    if (const std::string missing = MissingPrinter(job.printer); !missing.empty()) {
      error = missing + " (" + error + ")";
    } else if (const std::string catalogue = CatalogueProblem(job.printer); !catalogue.empty()) {
      // The draw-object file is not at fault: the catalogue's file is named instead.
      error = catalogue + " (ReplayCreateJob for printer '" + job.printer + "' failed: " +
              toolsupport::ReplayStatusWords(status_) + ")";
    }
    return nullptr;
  }
  for (const auto& page : job.pages) {
    void* journal = entries_->open_journal(handle, page.c_str());
    if (!journal) {
      Fail("ReplayOpenJournal of the page '" + page + "'", error);
      if (status_ == 100 && !FileProblem(page).empty()) error += "; " + FileProblem(page);
      // Closes the journals opened so far: if the third page fails, the first two are closed, then
      // the job and the props. Fail has already read the status by then.
      CloseJob(handle, journals, props);
      return nullptr;
    }
    // Pushed in page order, the order in which the engine later receives them.
    journals.push_back(journal);
  }
  return handle;
}

// Wraps the words already in error, so it runs after Fail, and it needs props before CloseJob
// releases them. Without a problem found, error stays as it is.
void ReplaySession::NameModelFiles(const Job& job, HGLOBAL props, std::string& error) {
  if (const std::string problem = ModelFilesProblem(job.printer, entries_->structs, props); !problem.empty())
    error = problem + " (" + error + ")";
}

// Takes things down in the reverse of OpenJob's order: the journals were opened on the job, so
// they close before it.
void ReplaySession::CloseJob(void* job, std::vector<void*>& journals, HGLOBAL props) {
  for (void* journal : journals) entries_->close_journal(journal);
  journals.clear();
  if (job) entries_->close_job(job);
  if (props) entries_->release_props(props);
}

bool ReplaySession::Print(const Job& job, std::string& error) {
  if (!Load(error)) return false;
  std::vector<void*> journals;
  HGLOBAL props = nullptr;
  void* handle = OpenJob(job, journals, props, error);
  if (!handle) return false;
  bool ok = true;
  ReplayDocInfo info{sizeof(ReplayDocInfo), job.document.c_str(), job.output_file.empty() ? nullptr : job.output_file.c_str(),
                     job.datatype.c_str(), 0};
  // Cleared so that a non-zero value after the call was set during it and is not left over from
  // earlier work.
  SetLastError(ERROR_SUCCESS);
  if (!entries_->create_doc(handle, &info, props)) {
    // The engine leaves the system's error only when it could not open the
    // output; asking for its status clears the error, so it is read first.
    const DWORD output_error = GetLastError();
    ok = Fail("ReplayCreateDoc", error);
    if (output_error != ERROR_SUCCESS && !job.output_file.empty())
      error = "cannot open the output '" + OutputNamed(job) + "': " + toolsupport::ErrorWords(output_error) + " (" +
              error + ")";
    else
      NameModelFiles(job, props, error);
  } else {
    ReplaySheetInfo sheet{};
    sheet.flags = 1;
    sheet.copies = job.copies;
    // Published only around the sheet, so Control finds no job before it starts or once the
    // document is being closed.
    running_job_ = handle;
    entries_->print_sheet(handle, journals.data(), static_cast<WORD>(journals.size()), &sheet);
    running_job_ = nullptr;
    // The sheet's own verdict is the status it leaves behind.
    if (entries_->last_status(context_) != 0) {
      ok = Fail("ReplayPrintSheet of the sheet '" + job.sheet + "'", error);
      // A draw-object file cut short is named instead of the sheet.
      if (const std::string problem = DrawObjectFileProblem(job.object_file); !problem.empty())
        error = problem + " (ReplayPrintSheet failed: " + toolsupport::ReplayStatusWords(status_) + ")";
    }
    // The document is closed even after a failed sheet; testing ok second keeps the sheet's error
    // from being replaced.
    if (!entries_->close_doc(handle) && ok) ok = Fail("ReplayCloseDoc", error);
  }
  CloseJob(handle, journals, props);
  return ok;
}

bool ReplaySession::RenderPreview(const Job& job, WORD resolution, Preview& preview, std::string& error) {
  if (!Load(error)) return false;
  std::vector<void*> journals;
  HGLOBAL props = nullptr;
  void* handle = OpenJob(job, journals, props, error);
  if (!handle) return false;
  bool ok = true;
  PreviewRequest request{sizeof(PreviewRequest), 0, resolution};
  PreviewGeometry geometry{};
  // Must come before the pixels are asked for, since the geometry it returns sizes the buffer.
  if (!entries_->init_preview(handle, props, &request, &geometry)) {
    ok = Fail("ReplayInitPreview", error);
    NameModelFiles(job, props, error);
  } else {
    preview.width = geometry.preview_width;
    preview.height = geometry.preview_height;
    // Three bytes a pixel, rounded up to a multiple of four: a width of 5 gives 15 bytes and a
    // stride of 16, a width of 4 gives exactly 12.
    preview.stride = (preview.width * 3 + 3) / 4 * 4;
    // Widened before multiplying, so that the product is not cut to 32 bits where size_t is
    // larger.
    preview.pixels.assign(static_cast<std::size_t>(preview.stride) * preview.height, 0);
    ReplaySheetInfo sheet{};
    running_job_ = handle;
    // A refusal with status 0 is taken as a cancel; any other status is reported as a failure.
    if (!entries_->preview_bits(handle, preview.pixels.data(), static_cast<DWORD>(preview.pixels.size()),
                                journals.data(), static_cast<WORD>(journals.size()), &sheet))
      ok = entries_->last_status(context_) == 0 ? (error = "the preview was cancelled", false)
                                                : Fail("ReplayGetPreviewBits", error);
    if (!ok && status_ != 0) {
      if (const std::string problem = DrawObjectFileProblem(job.object_file); !problem.empty())
        error = problem + " (ReplayGetPreviewBits failed: " + toolsupport::ReplayStatusWords(status_) + ")";
    }
    running_job_ = nullptr;
  }
  CloseJob(handle, journals, props);
  return ok;
}

bool ReplaySession::Control(int command) {
  // Read once, so the null test and the call use the same handle even if the printing thread
  // clears the member in between. With no job running the result is false.
  void* job = running_job_;
  return job && entries_->set_job(job, command);
}

}  // namespace replayhost
