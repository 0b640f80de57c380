// The replay task and the output thread together over the real page-data
// pipe and the platform spooler: an engine double renders a pass with its
// copies into the pipe while the output thread copies it to LPT1.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "demo_machine.h"
#include "output/output_thread.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "replay/replay_thread.h"
#include "tests/fake_output_job.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;

constexpr const char* kPipeName = "C:\\SPOOL\\pass.prn";

// Renders into the document's page data as the printer-command generator
// frames it: a header, each copy's page in two fragments, a trailer.
class PipeEngine : public CReplayModule {
 public:
  std::atomic<bool> created{false};
  std::atomic<bool> closed{false};
  // Rendering starts once this says the pipe's reader is open.
  std::function<bool()> reader_open;

  BOOL ReplayCreateDoc(ReplayJobHandle, const ReplayDocInfo* info, HGLOBAL) override {
    SplOpenOptions options{1, SPLKIND_PIPE};
    if (!io_->SplOpenPrinter(const_cast<LPSTR>("Demo Printer"), &pipe_, nullptr, &options)) return FALSE;
    DOC_INFO_2A doc{const_cast<LPSTR>("doc"), const_cast<LPSTR>(info->output_file), const_cast<LPSTR>("RAW"), 0, 0};
    created = io_->SplStartDocPrinter(pipe_, 2, reinterpret_cast<LPBYTE>(&doc)) != 0;
    return created;
  }
  BOOL ReplayPrintSheet(ReplayJobHandle, ReplayJournalHandle const*, WORD, const ReplaySheetInfo* sheet) override {
    std::string data = ControlRecord(9) + DataRecord("HEADER");
    for (DWORD copy = 0; copy < sheet->copies; ++copy) {
      const std::string page = "page " + std::to_string(sheet->first_placement) + "." + std::to_string(copy);
      data += ControlRecord(2) + DataRecord(page + "a", false) + DataRecord(page + "b");
    }
    data += ControlRecord(1) + DataRecord("TRAILER");
    for (int i = 0; i < 10000 && !reader_open(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One byte at a time, so the reader meets every split.
    for (char byte : data) {
      DWORD written = 0;
      if (!io_->SplWritePrinter(pipe_, &byte, 1, &written)) return FALSE;
    }
    return TRUE;
  }
  BOOL ReplayCloseDoc(ReplayJobHandle) override {
    io_->SplEndDocPrinter(pipe_);
    io_->SplClosePrinter(pipe_);
    closed = true;
    return TRUE;
  }
  int ReplayGetLastStatus() override { return 0; }

 private:
  std::unique_ptr<CSpoolIoModule> io_ = BindSpoolIo();
  HANDLE pipe_ = nullptr;
};

// One printer-port pass of three copies, rendered by the engine.
class OnePassJob : public ReplayControl {
 public:
  int WaitReplayStart() override { return starts_-- > 0; }
  void SignalReplayDone() override {}
  void Abort(int, DWORD code) override { abort_code = code; }
  bool IsPreviewRequested() override { return false; }
  DWORD RunPreview() override { return 0; }
  void EndPreviewHold() override {}
  ReplayJobHandle GetReplayJob() override { return reinterpret_cast<ReplayJobHandle>(1); }
  int GetReplayMode() override { return kReplayToPort; }
  WORD NextReplaySheet() override { return sheet_given_++ == 0 ? kStepGo : kStepNoMore; }
  WORD NextReplayPass() override { return pass_given_++ == 0 ? kStepGo : kStepNoMore; }
  int GetReplaySheet() override { return 0; }
  DWORD GetReplayCopies() override { return 3; }
  DWORD GetReplayPosition() override { return 0; }
  int GetTileCount() override { return 1; }
  HGLOBAL GetCurrentSheetProps() override { return reinterpret_cast<HGLOBAL>(1); }
  bool GetCurrentJournals(std::vector<ReplayJournalHandle>* journals) override {
    journals->assign(1, nullptr);
    return true;
  }
  bool GetDocInfo(ReplayDocText* text) override {
    text->document_name = "doc";
    text->output_name = kPipeName;
    text->datatype = "RAW";
    text->has_datatype = true;
    return true;
  }
  void ResetCopyProgress() override {}
  void CompleteCopies() override {}
  void CountReplayDocument() override {}
  std::unique_ptr<CPrintPropsModule> NewPrintPropsModule() override { return nullptr; }

  DWORD abort_code = 0;

 private:
  int starts_ = 1;
  int sheet_given_ = 0;
  int pass_given_ = 0;
};

TEST(ReplayAndOutput, APassRenderedIntoThePipeReachesThePortWhole) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  demomachine::DemoMachine machine;
  machine.port = "LPT1:";
  std::string error;
  ASSERT_TRUE(demomachine::Install(machine, error)) << error;
  ASSERT_TRUE(CreateDirectoryA("C:\\SPOOL", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr));
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\OUT\\lpt1.prn"), 0u);

  PipeEngine engine;
  OnePassJob replay_job;
  // The output side: a local port, the spooler writer, one pipe pass of one
  // copy (the engine renders the copies) complete once the engine closed it.
  testing::FakeOutputJob output_job({{0, {{kPipeName, 1}}}});
  output_job.port_class = 1;
  output_job.pass_complete = false;
  // The output thread asks whether the pass is complete only once its reader is open.
  engine.reader_open = [&] { return output_job.pass_complete_asks > 0; };
  std::thread replay([&] { ReplayThreadProc(replay_job, engine); });
  for (int i = 0; i < 10000 && !engine.created && !engine.closed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(engine.created);
  std::thread completion([&] {
    while (!engine.closed) std::this_thread::yield();
    output_job.pass_complete = true;
  });
  OutputThreadProc(output_job, LibrarySpoolIoSource());
  replay.join();
  completion.join();

  ASSERT_TRUE(platform::WaitForDespooling(10000));
  std::ifstream in(platform::HostPathFromWindowsPath("C:\\OUT\\lpt1.prn", true).value(), std::ios::binary);
  const std::string port((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(port, "HEADERpage 0.0apage 0.0bpage 0.1apage 0.1bpage 0.2apage 0.2bTRAILER");
  EXPECT_EQ(replay_job.abort_code, 0u);
  EXPECT_EQ(output_job.abort_reason, -1);
  EXPECT_EQ(output_job.copies_sent, 1);
}

}  // namespace
}  // namespace jobkeep
