// The progress view: its texts for a record, and the followed jobs of a test
// writer in another process (real time) shown, completed, paused and left.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "dialog/resource_text.h"
#include "platform/spooler/spooler.h"
#include "polled_window.h"
#include "status/statwin/progress/tests/progress_fixture.h"

namespace statwin::testing {
namespace {

using namespace status_ids;

// A simple window without a job turns detailed at the first progress step.
TEST_F(PolledWindow, ASimpleWindowWithoutAJobTurnsDetailedAt400Ms) {
  Open(1, [&](CStatusDialog& d) {
    RunFor(399);
    EXPECT_EQ(d.View(), 1);
    RunFor(1);
    EXPECT_EQ(d.View(), 2);
  });
}

// The texts of a record: sheets, remaining time, media and paper.
TEST_F(PolledWindow, ProgressTextsOfARecord) {
  Open(2, [&](CStatusDialog& d) {
    auto record = [](std::uint32_t seconds, std::uint16_t media, std::uint16_t paper) {
      JobProgressRecord r{};
      r.jobId = 5;
      std::snprintf(r.documentName, sizeof r.documentName, "%s", "Report");
      r.defaultSource = 7;
      r.mediaType = media;
      r.paperSize = paper;
      r.state = 1;
      r.sheetsDone = 2;
      r.sheetsTotal = 4;
      r.progressDone = 500;
      r.progressTotal = 1000;
      r.remainingValid = TRUE;
      r.remainingSeconds = seconds;
      return r;
    };
    // The printer's one bin holds its default paper, 9, which the spooler names "A4".
    struct Case {
      std::uint32_t seconds;
      std::uint16_t media, paper;
      std::string remaining, job_text;
    } const cases[] = {
        {59, 1, 9, "About 59 seconds left", "Media : Media 1\r\nPaper size : A4\r\n"},
        {60, 265, 9, "About 1 minutes left", "Media : Plain paper\r\nPaper size : A4\r\n"},
        {3600, 272, 5, "About 60 minutes left", "Media : Media 20\r\nPaper size : Unknown paper\r\n"},
    };
    for (const auto& c : cases) {
      d.ClearProgressTexts();
      d.ShowProgress(record(c.seconds, c.media, c.paper));
      EXPECT_EQ(Text(d, kSheets), "Sheet 2 of 4");
      EXPECT_EQ(Text(d, kRemaining), c.remaining);
      EXPECT_EQ(Text(d, kJobText), c.job_text);
      EXPECT_EQ(Text(d, kDocument), "Report");
      EXPECT_EQ(Text(d, kPause), ResourceText(1602));
    }
  });
}

// Jobs printed by a test writer in another process, in real time.
class ProgressView : public PolledWindow {
 public:
  ProgressView() { clock_.reset(); }

  // Pumps the window until the condition holds (at most 15 s).
  bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunFor(20);
    }
    return true;
  }
  static bool Visible(CStatusDialog& d) { return IsWindowVisible(d.m_hWnd) != FALSE; }
  static bool Enabled(CStatusDialog& d, int id) { return IsWindowEnabled(GetDlgItem(d.m_hWnd, id)) != FALSE; }
  static void Cancel(DWORD job) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA(kPolledPrinter, &printer, nullptr));
    SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL);
    ClosePrinter(printer);
  }
};

// A completing job is shown at 100 of 100 once; the window closes when it
// follows nothing more.
TEST_F(ProgressView, ACompletingJobIsShownDoneAndTheWindowCloses) {
  const DWORD job = HoldJob();
  ASSERT_NE(job, 0u);
  progress_test::Writer writer(kPolledPrinter, kPolledPort, job, "Quarterly report", 1, true);
  Open(
      3,
      [&](CStatusDialog& d) {
        ASSERT_TRUE(Until([&] { return Visible(d) && d.JobOnShow() == job; })) << "shown with the first record";
        EXPECT_EQ(Text(d, kDocument), "Quarterly report");
        EXPECT_EQ(Text(d, kSheets), "Sheet 1 of 3");
        EXPECT_EQ(Text(d, kRemaining), "About 42 seconds left");
        writer.Stop();
        Cancel(job);
        ASSERT_TRUE(Until([&] { return d.JobOnShow() == 0; }));
        EXPECT_EQ(Text(d, kRemaining), "About 0 seconds left") << "the last step shows the job done";
        ASSERT_TRUE(Until([&] { return d.Closing(); })) << "nothing followed: the window closes";
      },
      kPolledPort, static_cast<int>(job));
}

// Two jobs in a row: the first is shown completed once (the next job's
// record ends it), then the second is on show with its buttons enabled.
TEST_F(ProgressView, TheNextJobEndsTheOneOnShow) {
  const DWORD first = HoldJob(), second = HoldJob();
  ASSERT_NE(second, 0u);
  auto writer = std::make_unique<progress_test::Writer>(kPolledPrinter, kPolledPort, first, "First", 1, true);
  std::vector<DWORD> shown;
  Open(
      3,
      [&](CStatusDialog& d) {
        ASSERT_TRUE(Until([&] { return d.JobOnShow() == first; }));
        PostMessageA(d.m_hWnd, WM_IVG_ADDJOB, 0, static_cast<LPARAM>(second));
        SendMessageA(d.m_hWnd, WM_COMMAND, kCancel, 0);
        EXPECT_FALSE(Enabled(d, kCancel));
        EXPECT_FALSE(Enabled(d, kPause));
        writer.reset();
        Cancel(first);
        progress_test::Writer next(kPolledPrinter, kPolledPort, second, "Second", 1, true);
        ASSERT_TRUE(Until([&] {
          if (shown.empty() || shown.back() != d.JobOnShow()) shown.push_back(d.JobOnShow());
          return d.JobOnShow() == second;
        }));
        EXPECT_TRUE(Enabled(d, kCancel));
        EXPECT_TRUE(Enabled(d, kPause));
        EXPECT_EQ(Text(d, kDocument), "Second");
        next.Stop();
        Cancel(second);
      },
      kPolledPort, static_cast<int>(first));
  EXPECT_FALSE(shown.empty());
}

// Pause: the button stays disabled until the job's state shows the pause.
TEST_F(ProgressView, PauseWaitsForTheJobsState) {
  const DWORD job = HoldJob();
  progress_test::Writer writer(kPolledPrinter, kPolledPort, job, "Paused", 1, false);
  Open(
      3,
      [&](CStatusDialog& d) {
        ASSERT_TRUE(Until([&] { return d.JobOnShow() == job && Enabled(d, kPause); }));
        EXPECT_EQ(Text(d, kPause), ResourceText(1602));
        SendMessageA(d.m_hWnd, WM_COMMAND, kPause, 0);
        EXPECT_FALSE(Enabled(d, kPause));
        ASSERT_TRUE(Until([&] { return Text(d, kPause) == ResourceText(1603); }));
        EXPECT_TRUE(Enabled(d, kPause)) << "enabled again with the caption";
        SendMessageA(d.m_hWnd, WM_COMMAND, kPause, 0);
        ASSERT_TRUE(Until([&] { return Text(d, kPause) == ResourceText(1602); }));
        writer.Stop();
        Cancel(job);
      },
      kPolledPort, static_cast<int>(job));
  EXPECT_EQ(writer.Log(), "command 1\ncommand 2\n");
}

// OK in the detailed view while a job is followed hides the window until the
// job's record brings the progress view; a detailed window asked for then
// stays the progress view, and the next return goes to the detailed view.
TEST_F(ProgressView, OkHidesUntilTheRecordAndAskingForDetailWaitsForTheReturn) {
  const DWORD job = HoldJob();
  Open(2, [&](CStatusDialog& d) {
    SendMessageA(d.m_hWnd, WM_IVG_ADDJOB, 0, static_cast<LPARAM>(job));
    SendMessageA(d.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(d.Closing()) << "a followed job keeps the window";
    EXPECT_FALSE(Visible(d));
    EXPECT_EQ(d.View(), 3);
    RunFor(2500);
    EXPECT_FALSE(Visible(d)) << "no record yet";
    progress_test::Writer writer(kPolledPrinter, kPolledPort, job, "Late", 1, false);
    ASSERT_TRUE(Until([&] { return Visible(d) && d.JobOnShow() == job; }));
    SendMessageA(d.m_hWnd, WM_IVG_SHOWDETAIL, 0, 0);
    EXPECT_EQ(d.View(), 3) << "the visible progress view stays";
    EXPECT_EQ(d.InitialView(), 2);
    writer.Stop();
    Cancel(job);
    ASSERT_TRUE(Until([&] { return d.View() == 2; })) << "the job done, the window returns to the detailed view";
    EXPECT_FALSE(d.Closing());
  });
}

}  // namespace
}  // namespace statwin::testing
