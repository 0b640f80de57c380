// A stand-in replay engine for the job-queue tests, loaded in the engine's
// place. Each document goes through the spool transport with the job's
// output kind. ReplayPrintSheet writes control record 9 and a header record,
// then per copy control record 2 and a page record "P<sheet tag>.<position>.<copy>"
// in two fragments, then control record 1 and a trailer record. It reports
// each copy's band to the host's ordinal 100. A job whose document name
// begins with "FAIL" fails every print with status 0x3E9.
#include <cstring>
#include <mutex>
#include <string>

#include "common/replaycore/replaycore.h"
#include "pagepipe/pagepipe.h"
#include "platform/exports.h"
#include "platform/modules.h"

namespace {

// {done, total} as the host's progress callback reads it.
struct ProgressPair {
  DWORD done;
  DWORD total;
};

using HostProgress = int (*)(void*, const ProgressPair*, const ProgressPair*, DWORD);
using OpenPrinterEntry = BOOL (*)(LPSTR, HANDLE*, PRINTER_DEFAULTSA*, SplOpenOptions*);
using ClosePrinterEntry = BOOL (*)(HANDLE);
using StartDocEntry = DWORD (*)(HANDLE, DWORD, LPBYTE);
using EndDocEntry = BOOL (*)(HANDLE);
using WriteEntry = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD);

// Made by ReplayInitialize and deleted by ReplayRelease. Jobs keep a plain pointer to it, so they
// must be closed before the root is released.
struct FakeRoot {
  void* host_context = nullptr;
  HostProgress progress = nullptr;
  // 0 after ReplayCreateDoc starts; the failing step stores its code here for ReplayGetLastStatus.
  int status = 0;
  HMODULE transport = nullptr;
};

struct FakeJob {
  FakeRoot* root;
  std::string printer;
  std::string document;
  // A copy of the caller's output kind, handed to the transport each time a document is opened.
  SplOpenOptions kind;
  // Set when ReplayCreateDoc opens the printer and null again after ReplayCloseDoc.
  HANDLE printer_handle = nullptr;
  int sheet_index = -1;
};

// Looks the entry up by ordinal on each call. Nothing checks that Function fits the ordinal, so
// the type and the number must be changed together.
template <class Function>
Function Transport(FakeRoot* root, int ordinal) {
  return platform::EntryAs<Function>(GetProcAddress(root->transport, MAKEINTRESOURCEA(ordinal)));
}

bool Write(FakeJob* job, const std::string& bytes) {
  DWORD written = 0;
  // A short write counts as a failure even if the transport reports success.
  return Transport<WriteEntry>(job->root, 7)(job->printer_handle, const_cast<char*>(bytes.data()),
                                             static_cast<DWORD>(bytes.size()), &written) &&
         written == bytes.size();
}

std::string Control(WORD section) {
  // A zero word stands where a data record has its length, then the section follows, low byte
  // first: Control(9) is the bytes 00 00 09 00.
  return std::string{'\0', '\0', static_cast<char>(section & 0xFF), static_cast<char>(section >> 8)};
}

std::string Data(const std::string& payload, bool last) {
  // The low 15 bits hold the payload length and the top bit marks the last fragment, so a payload
  // may have at most 0x7FFF bytes. Data("H", true) has the header 0x8001, stored as 01 80, before
  // the letter.
  const WORD header = static_cast<WORD>(payload.size() | (last ? 0x8000 : 0));
  return std::string{static_cast<char>(header & 0xFF), static_cast<char>(header >> 8)} + payload;
}

void* ReplayInitialize(const ReplayInitBlock* block) {
  auto* root = new FakeRoot;
  root->host_context = block->host_context;
  root->progress = platform::EntryAs<HostProgress>(GetProcAddress(block->host_module, MAKEINTRESOURCEA(100)));
  // A failed load still returns a root; ReplayCreateJob then refuses to make jobs.
  root->transport = LoadLibraryA("pagepipe.DLL");
  return root;
}

DWORD ReplayRelease(void* root) {
  auto* fake = static_cast<FakeRoot*>(root);
  if (fake->transport != nullptr) FreeLibrary(fake->transport);
  delete fake;
  return 1;
}

int ReplayGetLastStatus(void* root) { return static_cast<FakeRoot*>(root)->status; }

void* ReplayCreateJob(void* root, const char* printer, const ReplayJobParams* params) {
  auto* fake = static_cast<FakeRoot*>(root);
  // A job needs a loaded transport and an output kind. The printer name has no such check and must
  // not be null, while a missing document name becomes empty.
  if (fake->transport == nullptr || params == nullptr || params->output_kind == nullptr) return nullptr;
  return new FakeJob{fake, printer, params->document_name ? params->document_name : "", *params->output_kind};
}

BOOL ReplayCloseJob(void* job) {
  delete static_cast<FakeJob*>(job);
  return TRUE;
}

BOOL ReplaySetJob(void*, int) { return TRUE; }

// The journal handle is a heap copy of the path. The file itself is not opened; ReplayPrintSheet
// takes its sheet tag from the name. ReplayCloseJournal frees the copy.
void* ReplayOpenJournal(void*, const char* path) { return path != nullptr ? new std::string(path) : nullptr; }

BOOL ReplayCloseJournal(void* journal) {
  delete static_cast<std::string*>(journal);
  return TRUE;
}

BOOL ReplayCreateDoc(void* handle, const ReplayDocInfo* info, HGLOBAL) {
  auto* job = static_cast<FakeJob*>(handle);
  job->root->status = 0;
  if (!Transport<OpenPrinterEntry>(job->root, 1)(job->printer.data(), &job->printer_handle, nullptr, &job->kind)) {
    job->root->status = 5;
    return FALSE;
  }
  DOC_INFO_2A doc{const_cast<LPSTR>(info->document_name), const_cast<LPSTR>(info->output_file),
                  const_cast<LPSTR>(info->datatype), 0, 0};
  // If the document cannot start, the printer handle stays set, so ReplayCloseDoc still closes the
  // printer.
  if (Transport<StartDocEntry>(job->root, 3)(job->printer_handle, 2, reinterpret_cast<LPBYTE>(&doc)) == 0) {
    job->root->status = 5;
    return FALSE;
  }
  return TRUE;
}

BOOL ReplayCloseDoc(void* handle) {
  auto* job = static_cast<FakeJob*>(handle);
  // A second close, or one without an opened printer, returns FALSE because the handle is cleared
  // below.
  if (job->printer_handle == nullptr) return FALSE;
  Transport<EndDocEntry>(job->root, 4)(job->printer_handle);
  Transport<ClosePrinterEntry>(job->root, 2)(job->printer_handle);
  job->printer_handle = nullptr;
  return TRUE;
}

BOOL ReplayResetDoc(void*, HGLOBAL) { return TRUE; }

BOOL ReplayPrintSheet(void* handle, void* const* journals, WORD count, const ReplaySheetInfo* sheet) {
  auto* job = static_cast<FakeJob*>(handle);
  FakeRoot* root = job->root;
  // Checked before the first write, so a failing job sends none of the sheet to the transport.
  if (job->document.rfind("FAIL", 0) == 0) {
    root->status = 0x3E9;
    return FALSE;
  }
  // The sheet is named by its first journal's draw-command file.
  const std::string name = count > 0 && journals[0] != nullptr ? *static_cast<std::string*>(journals[0]) : "";
  // "~QN00001_002_0.SJD" gives the tag "002_0".
  const std::size_t underscore = name.find('_', name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\'));
  // The search starts at the last backslash, so an underscore in a directory name is not taken for
  // the one before the tag. A name without an underscore is used whole.
  const std::string tag =
      underscore == std::string::npos ? name : name.substr(underscore + 1, name.rfind('.') - underscore - 1);
  // Bit 0 makes the sheet's copy count valid, otherwise one copy is sent; bit 1 does the same for
  // the position. A valid count of 0 sends just the header and trailer.
  const DWORD copies = (sheet->flags & 1) ? sheet->copies : 1;
  const DWORD position = (sheet->flags & 2) ? sheet->first_placement : 0;
  if (!Write(job, Control(9) + Data("H", true))) return root->status = 6, FALSE;
  for (DWORD copy = 0; copy < copies; ++copy) {
    const ProgressPair copy_progress{copy, copies};
    const ProgressPair band{0, 1};
    // Reported before the copy is written: copy 1 of 3 sends {1, 3} and band {0, 1}. A zero return
    // stops the sheet with status 7 and no trailer.
    if (root->progress != nullptr && !root->progress(root->host_context, &copy_progress, &band, 0)) {
      return root->status = 7, FALSE;
    }
    const std::string page = "P" + tag + "." + std::to_string(position) + "." + std::to_string(copy);
    // Tag "002_0", position 0 and copy 1 make "P002_0.0.1", sent as "P00" and "2_0.0.1", so the
    // receiving side has to handle a page in two fragments.
    if (!Write(job, Control(2) + Data(page.substr(0, 3), false) + Data(page.substr(3), true))) {
      return root->status = 6, FALSE;
    }
  }
  if (!Write(job, Control(1) + Data("T", true))) return root->status = 6, FALSE;
  const ProgressPair done{copies, copies};
  const ProgressPair band{1, 1};
  // The result is not used, since the whole sheet has already been written.
  if (root->progress != nullptr) root->progress(root->host_context, &done, &band, 0);
  return TRUE;
}

// Preview is refused by both entries, which exist so that their ordinals resolve.
BOOL ReplayInitPreview(void*, HGLOBAL, const void*, void*) { return FALSE; }
BOOL ReplayGetPreviewBits(void*, BYTE*, DWORD, void* const*, WORD, const void*) { return FALSE; }

}  // namespace

// Callers find the functions by these numbers, so they must not be renumbered.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, ReplayInitialize), PLATFORM_EXPORT(2, ReplayRelease),
                      PLATFORM_EXPORT(3, ReplayGetLastStatus), PLATFORM_EXPORT(10, ReplayCreateJob),
                      PLATFORM_EXPORT(11, ReplayCloseJob), PLATFORM_EXPORT(12, ReplaySetJob),
                      PLATFORM_EXPORT(20, ReplayOpenJournal), PLATFORM_EXPORT(21, ReplayCloseJournal),
                      PLATFORM_EXPORT(30, ReplayCreateDoc), PLATFORM_EXPORT(31, ReplayCloseDoc),
                      PLATFORM_EXPORT(32, ReplayResetDoc), PLATFORM_EXPORT(33, ReplayPrintSheet),
                      PLATFORM_EXPORT(40, ReplayInitPreview), PLATFORM_EXPORT(41, ReplayGetPreviewBits));
