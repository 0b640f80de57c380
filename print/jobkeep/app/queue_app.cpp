#include "app/queue_app.h"

#include <cstdio>
#include <new>
#include <string>

#include "bindings/string_catalog_module.h"
#include "common/toolsupport/messages.h"
#include "controller/output_file_dialog.h"
#include "journal/journal.h"
#include "journal/journal_keys.h"
#include "journal/journal_status_text.h"
#include "platform/framework/module_state.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "progress/predecessor_cleanup.h"
#include "queue/job_queue.h"
#include "queue/queue_controller.h"
#include "queue/queue_host.h"
#include "window/layout_store.h"
#include "window/queue_dialog.h"
#include "window/queue_window_ids.h"

namespace jobkeep {

namespace {
constexpr UINT kFrameworkHelpCommand = 57670;  // ID_HELP
}  // namespace

BEGIN_MESSAGE_MAP(CQueueApp, CWinApp)
  ON_COMMAND(kFrameworkHelpCommand, OnHelp)
END_MESSAGE_MAP()

CQueueApp::CQueueApp() = default;
CQueueApp::~CQueueApp() = default;

BOOL CQueueApp::InitInstance() {
  // Memory that runs out before the queue runs refuses the start; once the
  // queue runs, the program ends as it does whatever became of its jobs.
  bool queue_runs = false;
  try {
    Enable3dControls();
    const std::string command_line = m_lpCmdLine != nullptr ? m_lpCmdLine : "";
    // The spooling side always names a journal by its path; a person asking
    // for help gets the usage instead of a journal called "--help".
    if (command_line == "--help" || command_line == "-h") {
      toolsupport::Help(
          "jobkeep JOURNAL\n"
          "  the job-queue program: queues the job journal with the other journals of its port and prints them;\n"
          "  exit status 1 when it refused to start, else 0 whatever became of the jobs");
      return FALSE;
    }
    CJournal journal(command_line);
    if (journal.status() != kJournalOk) return RefuseStart(command_line, journal.status());
    const char* printer = journal.Lookup(kKeyPrinterName, true);
    const std::string printer_name = printer != nullptr ? printer : "";
    const char* header = journal.Lookup(kKeyHeader, true);
    const char* output = journal.GetOutputName();
    const std::string output_name = output != nullptr ? output : "";
    // The queue serves this port and this journal's folder for the program's
    // life, whatever becomes of the journal: the spool path is kept now.
    journal.GetSearchMask();
    const QueueMutexNames names = MakeQueueMutexNames(header != nullptr ? header : "", output_name);
    const std::string port = PortOfOutputName(output_name);

    if (!mutexes_.TakeInstanceGuard(names.instance_guard, names.hand_over)) {
      // The program that holds the port queues this journal at its next look
      // at the folder; this one has nothing to do (its status stays 0).
      if (mutexes_.instance_guard_held_elsewhere()) {
        const std::string line = "'" + command_line + "' is left to the job-queue program already running for the " +
                                 "port '" + output_name + "', which prints it: this one ends";
        std::fprintf(stderr, "jobkeep: %s\n", toolsupport::PrintableText(line).c_str());
        return FALSE;
      }
      return RefuseStartBecause("cannot take the mutex '" + names.instance_guard + "' of its port: " +
                                toolsupport::ErrorWords(GetLastError()));
    }
    if (!mutexes_.TakePortMutex(names.per_port))
      return RefuseStartBecause("cannot take the mutex '" + names.per_port + "' of its port: " +
                                toolsupport::ErrorWords(GetLastError()));
    journal.ReplayDeferredDeletions();
    // Holding the port: what a program that died left for it goes.
    ClearDeadPredecessor(printer_name, port);

    spool_ = std::make_unique<CSpoolIoModule>();
    if (!spool_->loaded())
      return RefuseStartBecause("cannot load the spool transport pagepipe.DLL: " +
                                toolsupport::ErrorWords(GetLastError()));
    spool_->SplKLInitialize();

    ReplayInitBlock init{sizeof(ReplayInitBlock), this, m_hInstance};
    replay_ = std::make_unique<CReplayModule>(&init);
    if (!replay_->loaded())
      return RefuseStartBecause("cannot load the replay engine replaycore.dll: " +
                                toolsupport::ErrorWords(GetLastError()));

    // A command left in the mailbox from before the start is dropped.
    mailbox_ = std::make_unique<CJobControlModule>(printer_name.c_str());
    mailbox_->Probe();

    LoadResourceLibrary(printer_name.c_str());
    controller_ = std::make_unique<CJobController>(printer_name.c_str(), port.c_str(), replay_.get(), spool_.get(),
                                                   SaveDialogOutputFileChooser(GetResourceHandle()));
    queue_runs = true;
    RunQueue(journal, output_name, printer_name.c_str());
  } catch (const std::bad_alloc&) {
    if (!queue_runs) return RefuseStartBecause("not enough memory");
    toolsupport::Fail("jobkeep", "not enough memory: the queue stopped, and the journals it had not printed stay "
                                 "for the next start");
  }
  return FALSE;
}

// A command line that names no journal is a start that cannot go on: it is
// said on standard error and the program ends with status 1, while every
// file stays in place.
BOOL CQueueApp::RefuseStart(const std::string& command_line, int journal_status) {
  start_refused_ = true;
  if (command_line.empty())
    toolsupport::Fail("jobkeep", "no journal named (usage: jobkeep JOURNAL)");
  else
    toolsupport::Fail("jobkeep", "cannot start on '" + command_line + "': " + JournalStatusText(journal_status) +
                                     " (usage: jobkeep JOURNAL)");
  return FALSE;
}

// A start that cannot go on for want of what the queue needs ends the same
// way, with the reason.
BOOL CQueueApp::RefuseStartBecause(const std::string& why) {
  start_refused_ = true;
  toolsupport::Fail("jobkeep", "cannot start on '" + std::string(m_lpCmdLine != nullptr ? m_lpCmdLine : "") +
                                   "': " + why + "; its files stay for the next start");
  return FALSE;
}

void CQueueApp::RunQueue(CJournal& journal, const std::string& output_name, const char* printer_name) {
  JobControllerForQueue queue_controller(*controller_);
  ProgramQueueHost host(printer_name, GetResourceHandle(), LibrarySpoolIoSource(), [this] { ReleaseMutexes(); },
                        &mutexes_);
  CJobQueue queue(&journal, output_name, queue_controller, host);
  HMODULE resources = GetResourceHandle();
  AfxSetResourceHandle(resources);
  QueueWindowPrinter shown{controller_->GetPrinterName(), controller_->GetOutputName()};
  PrinterDataLayoutStore layouts(shown.printer_name);
  CQueueDlg dialog(&queue, shown, resources, &layouts);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
}

int CQueueApp::ExitInstance() {
  if (spool_) spool_->SplKLRelease();
  ReleaseMutexes();
  spool_.reset();
  mailbox_.reset();
  if (replay_) replay_->Release();
  replay_.reset();
  if (controller_) controller_->StartJob(nullptr);
  controller_.reset();
  if (resource_module_ != nullptr) {
    FreeLibrary(resource_module_);
    resource_module_ = nullptr;
  }
  const int code = CWinApp::ExitInstance();
  return start_refused_ ? 1 : code;
}

void CQueueApp::ReleaseMutexes() { mutexes_.Release(); }

int CQueueApp::LoadResourceLibrary(const char* printer_name) {
  std::string name;
  {
    CStringCatalogModule catalogue(printer_name, nullptr);
    const char* library = LibraryNameOf(catalogue, kCatalogueLanguageLibrary);
    if (library != nullptr) name = library;
  }
  name += ".dll";
  resource_module_ = LoadLibraryA(name.c_str());
  return 1;
}

HMODULE CQueueApp::GetResourceHandle() const {
  return resource_module_ != nullptr ? resource_module_ : AfxGetResourceHandle();
}

void CQueueApp::OnHelp() {
  if (m_pMainWnd != nullptr) m_pMainWnd->PostMessage(WM_COMMAND, kHelpButton, 0);
}

int CQueueApp::SetReplayProgress(void* context, const ProgressPair* copies, const ProgressPair* bands,
                                 DWORD bytes) {
  return ForwardReplayProgress(ReplayProgressHost{this, controller_.get()}, context, copies, bands, bytes);
}

}  // namespace jobkeep
