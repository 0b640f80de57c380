// The controller with a preview requested, the stand-in engine and the
// stand-in preview library: the preview's answer, selections and watermark
// decide what reaches LPT1. And the save dialog of a "FILE:" output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "controller/output_file_dialog.h"
#include "demo_machine.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/responder.h"
#include "tests/fake_engine_machine.h"
#include "tests/journal_fixture.h"
#include "tests/modules/fake_preview.h"
#include "tests/progress_export.h"
#include "tests/recording_doubles.h"

namespace jobkeep {
namespace {

// Options that have two forms are answered by id and form.
class PreviewOptionProps : public testing::PassThroughPrintProps {
 public:
  // Returns the number of bytes written, or -1 with the buffer untouched when it is too small:
  // eight words need 32 bytes. A pair not listed in forms goes to the recording base class.
  int Get_ReplayOption(HGLOBAL handle, int id, int form, LPVOID out, int size) override {
    auto found = forms.find({id, form});
    if (found == forms.end()) return RecordingPrintProps::Get_ReplayOption(handle, id, form, out, size);
    const std::vector<DWORD>& words = found->second;
    if (static_cast<int>(words.size() * 4) > size) return -1;
    std::memcpy(out, words.data(), words.size() * 4);
    return static_cast<int>(words.size() * 4);
  }
  std::map<std::pair<int, int>, std::vector<DWORD>> forms;
};

constexpr const char* kLpt1File = testing::kFakeEngineLpt1File;

class ControllerWithPreview : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    demomachine::DemoMachine machine;
    // The default entries 3 and 24 are removed first, so that each id occurs once after the new
    // ones are added.
    std::erase_if(machine.strings, [](const auto& entry) { return entry.id == 3 || entry.id == 24; });
    machine.strings.push_back({3, "DEMOHELP"});
    machine.strings.push_back({24, "fakepreview"});
    ASSERT_NO_FATAL_FAILURE(testing::InstallFakeEngineMachine(machine));

    spool_ = std::make_unique<CSpoolIoModule>();
    ReplayInitBlock init{sizeof(ReplayInitBlock), &host_context_, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    ASSERT_NE(engine_->root(), nullptr);
    controller_ = std::make_unique<CJobController>(
        "Demo Printer", "LPT1:", engine_.get(), spool_.get(), SaveDialogOutputFileChooser(nullptr),
        LibrarySpoolIoSource(), [this](const std::string&) {
          auto props = std::make_unique<PreviewOptionProps>();
          for (const auto& [id, value] : options_) props->SetOption(id, value);
          for (int id : {18, 20, 21}) {
            // The text is copied without a terminator; the zeros filling the rest of the 260 bytes
            // end the string.
            std::vector<BYTE> path(260, 0);
            const std::string text = "C:\\WINDOWS\\OPTION" + std::to_string(id);
            std::copy(text.begin(), text.end(), path.begin());
            props->options[id] = path;
          }
          props->forms = forms_;
          // The controller takes ownership. This pointer follows the newest object and is usable
          // just as long as the controller keeps that object.
          props_ = props.get();
          return props;
        });
    testing::ProgressHost() = {&host_context_, controller_.get()};
    previous_responder_ = platform::ui::SetResponder([this](platform::ui::ModalEvent& event) {
      // Other kinds of modal event are left unanswered here.
      if (event.kind != platform::ui::ModalKind::save_dialog) return;
      save_caption_ = event.caption;
      // Cancelling is the default, so a test that expects a file has to set save_answer_.
      if (save_answer_.empty()) {
        event.Answer(IDCANCEL);
      } else {
        event.AnswerPath(save_answer_);
      }
    });
  }
  void TearDown() override {
    EXPECT_EQ(controller_->StartJob(nullptr), 1);
    testing::ProgressHost() = {};
    controller_.reset();
    engine_->Release();
    // The responder captures this fixture, so the previous one is put back before the fixture goes
    // away.
    platform::ui::SetResponder(previous_responder_);
    if (library_ != nullptr) FreeLibrary(library_);
    EXPECT_TRUE(platform::WaitForDespooling(10000));
  }

  // Loads the library ahead of the controller, so the script is in place when the preview starts.
  // The reference in library_ keeps the module loaded until TearDown, after the controller is
  // gone.
  FakePreviewLog* Script(const FakePreviewScript& script) {
    library_ = LoadLibraryA("fakepreview.dll");
    EXPECT_NE(library_, nullptr);
    if (library_ == nullptr) return nullptr;
    auto control = platform::EntryAs<FakePreviewControlFunction>(GetProcAddress(library_, "FakePreviewControl"));
    return control(&script);
  }
  std::string Job(int sheets, const std::string& port = "LPT1:") {
    journalfix::JobDescription job;
    job.printer = "Demo Printer";
    job.port = port;
    journalfix::SheetDescription sheet;
    sheet.properties = "~QN00001.SJP";
    job.sheets.assign(static_cast<std::size_t>(sheets), sheet);
    return WriteJob(job);
  }
  bool RunToFinish() {
    for (int i = 0; i < 2000; ++i) {
      if (controller_->IsFinished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A port file that was never created reads as empty, so tests can compare with "" when nothing
  // should have printed.
  std::string PortBytes() {
    EXPECT_TRUE(platform::WaitForDespooling(10000));
    return Exists(kLpt1File) ? Read(kLpt1File) : "";
  }
  int Count(const std::string& call) {
    int n = 0;
    // Adds 1 for each recorded call that equals the whole text; a partial match does not count.
    for (const std::string& line : props_->calls) n += line == call;
    return n;
  }

  int host_context_ = 0;
  // Option 11 requests the preview; the save dialog tests turn it off.
  std::map<int, std::int32_t> options_{{7, 1}, {11, 1}};
  std::map<std::pair<int, int>, std::vector<DWORD>> forms_;
  PreviewOptionProps* props_ = nullptr;
  std::string save_answer_;
  std::string save_caption_;
  platform::ui::Responder previous_responder_;
  HMODULE library_ = nullptr;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  std::unique_ptr<CJobController> controller_;
};

TEST_F(ControllerWithPreview, ThePreviewAnsweringPrintLetsEverySheetPrint) {
  FakePreviewLog* log = Script(FakePreviewScript{});
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(controller_->StartJob(Job(2).c_str()), 1);
  EXPECT_NE(controller_->GetFlags() & 0x40, 0u);  // held while the preview runs
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(log->page_count, 2);
  EXPECT_EQ(log->all_known, 1);
  EXPECT_STREQ(log->job_info.printer_name, "Demo Printer");
  EXPECT_EQ(log->names_result, 1);
  // The names lie in slots of 260 bytes, so offsets 520 and 780 below are slots 2 and 3.
  EXPECT_STREQ(log->names, "C:\\WINDOWS\\OPTION18");
  EXPECT_STREQ(log->names + 520, "C:\\WINDOWS\\OPTION21");
  EXPECT_STREQ(log->names + 780, "DEMOHELP");
  EXPECT_EQ(PortBytes(), "HP000_0.0.0THP001_0.0.0T");
}

TEST_F(ControllerWithPreview, PreviewEndWithCancelAbortsTheJobWithCodeOne) {
  FakePreviewScript cancel;
  cancel.print = 0;
  ASSERT_NE(Script(cancel), nullptr);
  ASSERT_EQ(controller_->StartJob(Job(2).c_str()), 1);
  for (int i = 0; i < 2000 && !controller_->IsPrintingDone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The preview's cancel gives code 1, which sets it apart from a spooler cancel, where the code
  // stays 0.
  EXPECT_EQ(controller_->GetAbortCode(), 1u);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(PortBytes(), "");
}

TEST_F(ControllerWithPreview, ADeselectedPageIsMissingAtThePort) {
  FakePreviewScript script;
  // Pages are numbered from 1 in the script but from 0 at the port: deselecting 2 removes P001 and
  // leaves P000 and P002.
  script.deselect[0] = 2;
  ASSERT_NE(Script(script), nullptr);
  ASSERT_EQ(controller_->StartJob(Job(3).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(PortBytes(), "HP000_0.0.0THP002_0.0.0T");
}

TEST_F(ControllerWithPreview, AWatermarkSetInThePreviewReachesEverySheet) {
  FakePreviewScript script;
  script.set_watermark = 1;
  script.watermark_index = 1;
  ASSERT_NE(Script(script), nullptr);
  ASSERT_EQ(controller_->StartJob(Job(2).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(Count("set 4 form 1 size 814"), 2);
  EXPECT_EQ(PortBytes(), "HP000_0.0.0THP001_0.0.0T");
}

TEST_F(ControllerWithPreview, AnAbortClosesThePreviewAndNothingPrints) {
  FakePreviewScript hold;
  // The preview stays open until it is told to close, which gives the test a fixed point at which
  // to abort.
  hold.hold = 1;
  FakePreviewLog* log = Script(hold);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(controller_->StartJob(Job(2).c_str()), 1);
  // Waits up to about 5 seconds for the preview to know both sheets, so the abort meets a running
  // preview and not one still starting.
  for (int i = 0; i < 500 && !log->all_known; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(log->all_known, 1);
  controller_->Abort(1, 5);
  ASSERT_TRUE(RunToFinish());
  // Shows that the abort was passed on to the preview, and that it did not close for another
  // reason.
  EXPECT_EQ(log->cancel_received, 1);
  EXPECT_EQ(PortBytes(), "");
}

TEST_F(ControllerWithPreview, ReplayOptionsOfLoadedSheetsAreReadAtTheHigherResolution) {
  // x 360 dpi, y 720 dpi: widths and left/right margins are doubled.
  forms_[{2, 1}] = {360, 720, 1000, 2000, 10, 20, 30, 40};
  std::vector<DWORD> geometry(15, 0);
  // A non-zero last word shows below that the block was copied through to its end.
  geometry[14] = 2;
  forms_[{2, 2}] = geometry;
  forms_[{14, 2}] = {1, 1};
  options_[17] = 2;
  options_[0] = 2;
  options_[1] = 3;
  FakePreviewScript hold;
  hold.hold = 1;
  FakePreviewLog* log = Script(hold);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(controller_->StartJob(Job(2).c_str()), 1);
  for (int i = 0; i < 500 && !log->all_known; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(log->all_known, 1);  // both sheets are loaded and the job is held

  EXPECT_EQ(controller_->GetResolution(1), 720);
  RECT margins{};
  EXPECT_EQ(controller_->GetMargins(1, &margins), 1);
  // The x axis is scaled by 720 / 360 = 2, so left 10 becomes 20 and right 30 becomes 60. Top 20
  // and bottom 40 are already at 720 dpi and stay as they are.
  EXPECT_EQ(margins.left, 20);
  EXPECT_EQ(margins.top, 20);
  EXPECT_EQ(margins.right, 60);
  EXPECT_EQ(margins.bottom, 40);
  SIZE printable{};
  EXPECT_EQ(controller_->GetPrintableSize(0, &printable), 1);
  // The width 1000 is doubled in the same way; the height 2000 is unchanged.
  EXPECT_EQ(printable.cx, 2000);
  EXPECT_EQ(printable.cy, 2000);
  DWORD block[15] = {};
  EXPECT_EQ(controller_->GetGeometryBlock(0, block), 1);
  EXPECT_EQ(block[14], 2u);
  EXPECT_EQ(controller_->GetRotation(0), 3);
  EXPECT_EQ(controller_->IsMirrored(0), 1);
  EXPECT_EQ(controller_->GetColourModeFlag(0), 1);
  EXPECT_EQ(controller_->CanEditWatermark(), 1);
  EXPECT_EQ(log->flags, 0u);
  EXPECT_EQ(log->job_info.resolution, 720u);
  EXPECT_EQ(log->job_info.mirrored, 1u);
  EXPECT_EQ(log->job_info.continuation_mode, 1u);
  // The preview is given the scaled values too: 2000 printable plus margins of 20 and 60 make
  // 2080.
  EXPECT_EQ(log->infos[0].paper_width, 2000u + 20 + 60);

  // Sheets not loaded answer nothing.
  EXPECT_EQ(controller_->GetResolution(2), 0);
  // The job has sheets 0 and 1, so -1, 2 and 7 are all out of range. The refusal differs by
  // method: 0 for resolution and margins, -1 for the calls that return a size, null for the
  // properties.
  EXPECT_EQ(controller_->GetMargins(-1, &margins), 0);
  BYTE table[84];
  EXPECT_EQ(controller_->GetLayoutTable(2, table, sizeof table), -1);
  char path[260];
  EXPECT_EQ(controller_->GetWatermarkFilePath(7, path), -1);
  EXPECT_EQ(controller_->GetSheetProps(2), nullptr);

  // The held preview would otherwise keep the job from finishing.
  controller_->Abort(1, 5);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(ControllerWithPreview, AMissingPreviewLibraryLetsTheJobPrint) {
  // Removed after SetUp has installed it, while option 11 still requests a preview. Script is not
  // called, since it needs the library.
  std::filesystem::remove(platform::SystemFolder() / "fakepreview.so");
  ASSERT_EQ(controller_->StartJob(Job(1).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(PortBytes(), "HP000_0.0.0T");
}

TEST_F(ControllerWithPreview, TheSaveDialogNamesTheOutputFileOfAFilePort) {
  options_[11] = 0;
  save_answer_ = "C:\\OUT\\CHOSEN.PRN";
  ASSERT_EQ(controller_->StartJob(Job(1, "FILE:").c_str()), 1);
  EXPECT_EQ(save_caption_, "Output to file");
  ASSERT_TRUE(RunToFinish());
  // The search is for P00 and not the full page text, because the transport splits that text in
  // the file after P00.
  EXPECT_NE(Read("C:\\OUT\\CHOSEN.PRN").find("P00"), std::string::npos);
  EXPECT_FALSE(Exists(kLpt1File));
}

TEST_F(ControllerWithPreview, CancellingTheSaveDialogStartsNothing) {
  options_[11] = 0;
  ASSERT_EQ(controller_->StartJob(Job(1, "FILE:").c_str()), 0);
  // The caption proves that the dialog was shown, so the 0 above comes from the cancel and not
  // from an earlier failure.
  EXPECT_EQ(save_caption_, "Output to file");
  EXPECT_EQ(controller_->IsPrintingDone(), 1);  // no worker was started
  EXPECT_FALSE(Exists("C:\\OUT\\CHOSEN.PRN"));
}

}  // namespace
}  // namespace jobkeep
