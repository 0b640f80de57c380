// A job that asks for progress (replay option 10) publishes it on the
// progress channel while it prints, and a status window's pause, resume and
// cancel written into item 201 from another process act on it. The stand-in engine, the
// real spool transport and the platform spooler with LPT1: as a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "controller/job_controller.h"
#include "demo_machine.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"
#include "tests/fake_engine_machine.h"
#include "tests/journal_fixture.h"
#include "tests/progress_export.h"
#include "tests/recording_doubles.h"

namespace jobkeep {
namespace {

class ControllerPublishingProgress : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallFakeEngineMachine({}));

    spool_ = std::make_unique<CSpoolIoModule>();
    ReplayInitBlock init{sizeof(ReplayInitBlock), &host_context_, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    controller_ = std::make_unique<CJobController>(
        "Demo Printer", "LPT1:", engine_.get(), spool_.get(), [](std::string*) { return false; },
        LibrarySpoolIoSource(), [](const std::string&) {
          auto props = std::make_unique<testing::PassThroughPrintProps>();
          props->SetOption(7, 1);
          props->SetOption(10, 1);
          return props;
        });
    testing::ProgressHost() = {&host_context_, controller_.get()};
  }
  void TearDown() override {
    // A job still waiting for sheets would keep its workers busy.
    if (!controller_->IsFinished()) controller_->Abort(3, 0x8000);
    for (int i = 0; i < 500 && !controller_->IsFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(controller_->StartJob(nullptr), 1);
    testing::ProgressHost() = {};
    controller_.reset();
    engine_->Release();
    EXPECT_TRUE(platform::WaitForDespooling(10000));
    // The progress program ends once its job is closed on the channel.
    for (int i = 0; i < 500 && State("progview.log").find("ended") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string State(const std::string& name) {
    std::ifstream in(platform::StateFolder() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::testing::ProgramRun Progview(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / "progview", args);
  }

  int host_context_ = 0;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  std::unique_ptr<CJobController> controller_;
};

TEST_F(ControllerPublishingProgress, ItemsAppearWhilePrintingAndCommandsFromAnotherProcessPauseResumeAndCancel) {
  journalfix::JobDescription job;
  job.printer = "Demo Printer";
  job.port = "LPT1:";
  job.end = "";  // still spooling: the job waits for more sheets
  journalfix::SheetDescription sheet;
  sheet.properties = "~QN00001.SJP";
  job.sheets.assign(1, sheet);
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);

  // The items are published one by one as the job gets to them: wait for each
  // of those looked at below, not for one that may come before the others.
  std::string items;
  const auto all_published = [&] {
    for (const char* item : {"item 1 = ", "item 21 = ", "item 101 = ", "item 102"})
      if (items.find(item) == std::string::npos) return false;
    return true;
  };
  for (int i = 0; i < 1500; ++i) {
    items = Progview({"items", "Demo Printer", "LPT1:"}).output;
    if (all_published()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const DWORD id = controller_->GetProgressJobId();
  ASSERT_NE(id, 0u);
  EXPECT_NE(items.find("job " + std::to_string(id) + "\n"), std::string::npos) << items;
  EXPECT_NE(items.find("item 1 = \"Test Document\" (signalled 1)"), std::string::npos) << items;
  EXPECT_NE(items.find("item 21 = 7 1 9 (signalled 1)"), std::string::npos) << "no device mode: " << items;
  EXPECT_NE(items.find("item 101 = 0x1"), std::string::npos) << items;
  EXPECT_EQ(items.find("item 104"), std::string::npos) << "no estimate yet: " << items;

  // Pause and resume through item 201, each acting once within a cycle.
  auto wait_for = [&](const std::function<bool()>& condition) {
    for (int i = 0; i < 300 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  };
  ASSERT_EQ(Progview({"command", "Demo Printer", "LPT1:", std::to_string(id), "pause"}).exit_code, 0);
  ASSERT_TRUE(wait_for([&] { return (controller_->GetFlags() & kStatePaused) != 0; }));
  ASSERT_TRUE(wait_for([&] {
    return Progview({"items", "Demo Printer", "LPT1:"}).output.find("item 101 = 0x11 (signalled 1)") != std::string::npos;
  })) << "paused: 0x11 without a further signal";
  ASSERT_EQ(Progview({"command", "Demo Printer", "LPT1:", std::to_string(id), "resume"}).exit_code, 0);
  ASSERT_TRUE(wait_for([&] { return (controller_->GetFlags() & kStatePaused) == 0; }));
  ASSERT_TRUE(wait_for([&] {
    return Progview({"items", "Demo Printer", "LPT1:"}).output.find("item 101 = 0x1 ") != std::string::npos;
  }));

  auto cancel = Progview({"command", "Demo Printer", "LPT1:", std::to_string(id), "cancel"});
  ASSERT_EQ(cancel.exit_code, 0) << cancel.output;
  for (int i = 0; i < 500 && !controller_->IsFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(controller_->IsFinished());
  EXPECT_EQ(controller_->GetAbortCode(), 0u);
  // The demo machine names progview as the progress program, and it followed the job.
  EXPECT_NE(State("progview.log").find("job " + std::to_string(id) + " item 101 = 0x11"), std::string::npos)
      << State("progview.log");
  auto after = Progview({"items", "Demo Printer", "LPT1:"});
  EXPECT_EQ(after.exit_code, 1) << "the channel goes with the job: " << after.output;
  for (const auto& entry : std::filesystem::directory_iterator(platform::TempFolder()))
    EXPECT_NE(entry.path().filename().string().rfind("QN", 0), 0u) << "parameter file left: " << entry.path();
}

}  // namespace
}  // namespace jobkeep
