// The job-queue program's parts over the real machinery, shared by the
// end-to-end tests and the latency benchmarks: the demo printer on LPT1:,
// which the platform spooler despools to C:\OUT\lpt1.prn of the machine root;
// the demo job whose sheets ask for progress; and the program itself, the real
// replay engine and spool transport under a controller and the queue over the
// spool folder of a reference journal. Nothing here asserts: every step says
// whether it worked, so tests and benchmarks can each report it their way.
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "controller/job_controller.h"
#include "controller/replay_progress_export.h"
#include "demo_machine.h"
#include "journalfix.h"
#include "model_lookups.h"
#include "platform/file_system.h"
#include "platform/spooler/spooler.h"
#include "platform/clock.h"
#include "platform/testing/installed_modules.h"
#include "propfix.h"
#include "queue/job_queue.h"
#include "services.h"

namespace jobkeep::testing {

inline constexpr const char* kLpt1PortFile = "C:\\OUT\\lpt1.prn";

// The built modules in the machine root's system folder and the demo printer
// on `port`, every resolution of its model at `dpi` unless 0; false with the
// reason.
inline bool SetUpDemoPrinter(const std::string& port, std::string& error, int dpi = 0) {
  platform::testing::InstallBuiltModules();
  demomachine::DemoMachine machine;
  machine.port = port;
  if (dpi != 0)
    for (auto& resolution : machine.model.resolutions) resolution.xdpi = resolution.ydpi = dpi;
  return demomachine::Install(machine, error);
}

// The demo printer on LPT1:, which writes kLpt1PortFile.
inline bool SetUpDemoPrinterOnLpt1File(std::string& error, int dpi = 0) {
  if (!SetUpDemoPrinter("LPT1:", error, dpi)) return false;
  if (!CreateDirectoryA("C:\\OUT", nullptr)) return error = "cannot make C:\\OUT", false;
  if (platform::SetSpoolerPort("LPT1:", kLpt1PortFile) != 0) return error = "cannot map LPT1: to a file", false;
  return true;
}

// The demo model's default device mode, from which journalfix writes the
// sheets' print-properties files.
inline std::optional<propfix::DevModeBytes> DemoDevModeBytes() {
  auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), "Demo Printer", "Demo Driver");
  if (!devmode) return std::nullopt;
  propfix::DevModeBytes bytes{};
  std::memcpy(bytes.data(), devmode->data(), bytes.size());
  return bytes;
}

// A job of the demo printer on LPT1: named after `stem` ("~QN00001" gives
// ~QN00001.SJH and .SJO) in `spool_path`: the demo page on each of `sheets`
// sheets, each with its own print-properties file asking for progress.
inline journalfix::JobDescription DemoLpt1Job(const std::string& stem, const std::string& spool_path, int sheets) {
  journalfix::JobDescription job;
  job.journal_name = stem + ".SJH";
  job.draw_object = stem + ".SJO";
  job.spool_path = spool_path;
  job.printer = "Demo Printer";
  job.port = "LPT1:";
  job.sample = "demo";
  job.sheets.clear();
  for (int i = 0; i < sheets; ++i) {
    journalfix::SheetDescription sheet;
    sheet.properties = journalfix::PropertiesName(job, i);
    sheet.options = {{7, 1}, {10, 1}};
    job.sheets.push_back(sheet);
  }
  return job;
}

// The journal text of `job`: its first `sheets` sheets, the end when `ended`;
// with no sheet, the first one begun up to (not with) its "EndSheet=".
inline std::string DemoJournalText(const journalfix::JobDescription& job, int sheets, bool ended) {
  std::string text = journalfix::JournalHead(job);
  if (sheets == 0) {
    const std::string first = journalfix::SheetLines(job, 0);
    text += first.substr(0, first.rfind("EndSheet="));
  }
  for (int i = 0; i < sheets; ++i) text += journalfix::SheetLines(job, i);
  if (ended) text += journalfix::EndLine("End");
  return text;
}

// The program over the demo printer on LPT1:: the engine and the transport
// for its life, and per started journal a controller of its own, the queue's
// view of it and the queue over the journal's spool folder. The engine is
// initialised with `engine_context`, and `progress_host` (what the exported
// progress callback forwards to) names the running controller.
class Lpt1QueueProgram {
 public:
  Lpt1QueueProgram(void* engine_context, ReplayProgressHost& progress_host)
      : engine_context_(engine_context), progress_host_(progress_host) {
    spool_ = std::make_unique<CSpoolIoModule>();
    ReplayInitBlock init{sizeof(ReplayInitBlock), engine_context, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    host_ = std::make_unique<ProgramQueueHost>("Demo Printer", GetModuleHandleA(nullptr), LibrarySpoolIoSource(),
                                               [] {});
  }
  ~Lpt1QueueProgram() {
    End();
    if (engine_) engine_->Release();
  }
  Lpt1QueueProgram(const Lpt1QueueProgram&) = delete;
  Lpt1QueueProgram& operator=(const Lpt1QueueProgram&) = delete;

  // Whether the engine and the transport loaded.
  bool loaded() const { return spool_->loaded() && engine_->root() != nullptr; }

  // The queue for the spool folder of `reference`, with a controller of its
  // own; a program started before is ended first.
  void Start(const std::string& reference) {
    End();
    controller_ = std::make_unique<CJobController>("Demo Printer", "LPT1:", engine_.get(), spool_.get(),
                                                   [](std::string*) { return false; });
    progress_host_ = {engine_context_, controller_.get()};
    adapter_ = std::make_unique<JobControllerForQueue>(*controller_);
    reference_ = std::make_unique<CJournal>(reference);
    queue_ = std::make_unique<CJobQueue>(reference_.get(), *adapter_, *host_);
  }
  // Aborts a running job, waits at most 10 s for its workers, and takes the
  // queue and the controller down; whether the workers were joined.
  bool End() {
    if (!controller_) return true;
    if (!controller_->IsFinished()) controller_->Abort(3, 0x8000);
    for (int i = 0; i < 1000 && !controller_->IsFinished(); ++i) Sleep(10);
    const bool joined = controller_->StartJob(nullptr) == 1;
    queue_.reset();
    reference_.reset();
    adapter_.reset();
    progress_host_ = {};
    controller_.reset();
    return joined;
  }

  bool started() const { return controller_ != nullptr; }
  CJobController& controller() { return *controller_; }
  CJobQueue& queue() { return *queue_; }

 private:
  void* engine_context_;
  ReplayProgressHost& progress_host_;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  std::unique_ptr<ProgramQueueHost> host_;
  std::unique_ptr<CJobController> controller_;
  std::unique_ptr<JobControllerForQueue> adapter_;
  std::unique_ptr<CJournal> reference_;
  std::unique_ptr<CJobQueue> queue_;
};

}  // namespace jobkeep::testing
