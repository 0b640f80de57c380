// The queue window over a real job queue of journals in C:\SPOOL, with a
// recording double of the controller and of the program around the queue.
// The window is made modeless so the test can drive it message by message;
// the dialog's end is seen through a modal run.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "journalfix.h"
#include "platform/clock.h"
#include "platform/framework/module_state.h"
#include "platform/framework/menu.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/input.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/shell.h"
#include "queue/job_queue.h"
#include "tests/journal_fixture.h"
#include "tests/program_resource_text.h"
#include "window/queue_dialog.h"
#include "window/queue_window_ids.h"

namespace jobkeep {
namespace {

// Records what the window's buttons ask of the controller through the queue.
class WindowTestController final : public QueueController {
 public:
  // A null path is accepted but changes nothing. With a path, flags become non-zero, which is what
  // CanRestart looks at. Neither case is recorded in `calls`, and `finished` is left alone, so a
  // test that sets it beforehand sees the job end at the next poll.
  int StartJob(const char* path) override {
    if (path == nullptr) return 1;
    flags = 0x01;
    return 1;
  }
  // `finished` stays set after it has been reported, so later polls answer 1 again and clear the
  // flags again.
  int IsFinished() override {
    if (!finished) return 0;
    flags = 0;
    return 1;
  }
  // The job does not end inside the call. Setting `finished` lets the next IsFinished poll report
  // the end, which is why a cancelled running job still has its row straight after the button.
  void Abort(int reason, DWORD code) override {
    calls.push_back("abort " + std::to_string(reason) + " " + std::to_string(code));
    flags |= kControllerAborting;
    finished = true;
  }
  int Pause() override {
    calls.push_back("pause");
    flags |= kControllerPaused;
    return 1;
  }
  int Resume() override {
    calls.push_back("resume");
    // The constant is widened to DWORD before the complement, so the mask covers all 32 bits and
    // the other flags survive.
    flags &= ~DWORD{kControllerPaused};
    return 1;
  }
  int ClearPrinterError(DWORD) override { return 0; }
  int CanRestart() override { return flags != 0 ? 1 : 0; }
  int Restart() override {
    calls.push_back("restart");
    return 1;
  }
  int IsPrinterError() override { return 0; }
  DWORD GetFlags() override { return flags; }
  DWORD GetPagesDone() override { return 0; }
  DWORD GetPagesTotal() override { return 0; }
  void FollowSpoolerJob() override {}

  // Returns the calls made since the last Take and empties the list, so a test can drop the calls
  // of its setup and then compare just those of the step under test.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  DWORD flags = 0;
  bool finished = false;
  std::vector<std::string> calls;
};

// The program around the queue, with the real resource texts. The count of mutex releases tells a
// window that ended because its queue ran empty (1) from one whose initialisation failed (0).
class WindowTestHost final : public QueueHost {
 public:
  int ReadMailbox(int*, int*) override { return 0; }
  DWORD GetPrinterStatus() override { return 0; }
  std::string LoadText(UINT id) override { return testing::ProgramResourceText(id); }
  void ReleaseMutexes() override { ++mutex_releases; }
  int mutex_releases = 0;
};

// A stored layout value, and what the window writes back.
class RecordingLayoutStore final : public LayoutStore {
 public:
  // With nothing stored it answers false and leaves `bytes` untouched. Write does not change
  // `stored`, so what one window writes back never reaches the next window's Read.
  bool Read(std::array<BYTE, kLayoutBytes>& bytes) override {
    if (!stored) return false;
    bytes = *stored;
    return true;
  }
  void Write(const std::array<BYTE, kLayoutBytes>& bytes) override { written.push_back(bytes); }
  std::optional<std::array<BYTE, kLayoutBytes>> stored;
  std::vector<std::array<BYTE, kLayoutBytes>> written;
};

// A test calls MakeQueue, then Open, then usually Tick, since the rows are filled by the first
// tick and not by opening. From there it sends messages and reads the rows, the controller's calls
// and the host's count.
class QueueWindow : public testing::JournalFixture {
 protected:
  // Job `number` of LPT1:, spooled at 10:`minute`, named "Job <number>".
  static journalfix::JobDescription Job(int number, int minute) {
    // Job(3, 3) gives ~QN00003.SJH, ~QN00003.SJO and "Job 3", started at 10:03. SYSTEMTIME has the
    // day of the week between month and day, so the 2 is Tuesday and the 15 is the day.
    journalfix::JobDescription job;
    char name[32];
    std::snprintf(name, sizeof name, "~QN%05d.SJH", number);
    job.journal_name = name;
    std::snprintf(name, sizeof name, "~QN%05d.SJO", number);
    job.draw_object = name;
    job.port = "LPT1:";
    job.document = "Job " + std::to_string(number);
    job.start = SYSTEMTIME{2026, 12, 2, 15, 10, static_cast<WORD>(minute), 0, 0};
    return job;
  }
  // Start minutes rise with the job numbers, so Job 1 is the oldest. The queue is handed just the
  // first job's journal and has to find the others in the spool directory itself.
  void MakeQueue(int jobs) {
    std::string first;
    for (int i = 1; i <= jobs; ++i) {
      const std::string path = WriteJob(Job(i, i));
      if (i == 1) first = path;
    }
    reference_ = std::make_unique<CJournal>(first);
    queue_ = std::make_unique<CJobQueue>(reference_.get(), controller_, host_);
  }
  // A modeless window over the queue.
  void Open(QueueWindowPrinter printer = {"P", "LPT1"}, LayoutStore* layouts = nullptr,
            HMODULE resources = GetModuleHandleA(nullptr)) {
    // The ASSERT below returns from this helper and not from the test, so a failed creation shows
    // up as a failure here while the test body goes on. Tests that open several windows in turn
    // destroy each one before this line replaces its object.
    dialog_ = std::make_unique<CQueueDlg>(queue_.get(), std::move(printer), resources, layouts);
    ASSERT_TRUE(dialog_->Create(kQueueDialogTemplate));
  }
  void TearDown() override {
    // A test may have destroyed its window already, in which case m_hWnd is null. Otherwise the
    // window goes first, while the dialog object and the queue it shows still exist.
    if (dialog_ && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
    dialog_.reset();
  }
  // Dispatches what is queued for this thread, through the window's PreTranslateMessage.
  void Pump() {
    MSG msg;
    // The null window and zero range take all messages of the thread, and the loop ends once none
    // is waiting. A message that PreTranslateMessage reports as handled must not be dispatched as
    // well, or it would act twice.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog_->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The first tick: job 1 starts and the rows are filled.
  void Tick() { dialog_->SendMessage(WM_TIMER, kQueueTimer, 0); }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> texts;
    CListCtrl& list = dialog_->list();
    for (int row = 0; row < list.GetItemCount(); ++row) texts.emplace_back(static_cast<LPCSTR>(list.GetItemText(row, column)));
    return texts;
  }
  // The mask is LVIS_SELECTED alone, so focus and the other item states stay as they are.
  void Select(int row) { dialog_->list().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED); }
  std::string Caption() {
    char text[128] = {};
    ::GetWindowTextA(dialog_->m_hWnd, text, sizeof text);
    return text;
  }

  // The order of these members matters. The queue holds a raw pointer to the reference journal and
  // the dialog one to the queue, and members are destroyed from last to first, so users go before
  // what they use.
  WindowTestController controller_;
  WindowTestHost host_;
  std::unique_ptr<CJournal> reference_;
  std::unique_ptr<CJobQueue> queue_;
  std::unique_ptr<CQueueDlg> dialog_;
};

// Widths are whole hundredths of the list times 24, 16, 15 and 21 for the last four columns, and
// the first column takes what remains. For 250 there are 2 hundredths: 48, 32, 30 and 42, which
// leaves 98. Below 100 there are none, so the first column gets the full 99.
TEST(QueueColumns, WidthsFollowTheListWidthInHundredths) {
  const struct {
    int width;
    std::vector<int> widths;
  } cases[] = {
      {500, {120, 120, 80, 75, 105}},
      {99, {99, 0, 0, 0, 0}},
      {250, {98, 48, 32, 30, 42}},
  };
  for (const auto& c : cases) EXPECT_EQ(QueueColumnWidths(c.width), c.widths) << c.width;
}

// The row and window icons, the program's own and the demo language
// library's, let the list show through around their pictures.
TEST(QueueIcons, AreTransparentAroundTheirPictures) {
  // The machine root has to be in place before the modules are installed into it, and paperres.dll
  // has to be installed before it can be loaded.
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  HMODULE language = LoadLibraryA("paperres.dll");
  ASSERT_NE(language, nullptr);
  const struct {
    const char* what;
    HMODULE module;
  } libraries[] = {{"the program", GetModuleHandleA(nullptr)}, {"paperres", language}};
  for (const auto& library : libraries) {
    for (UINT id = kFirstRowIcon; id <= kWindowIcon; ++id) {
      HICON icon = LoadIconA(library.module, MAKEINTRESOURCEA(id));
      ASSERT_NE(icon, nullptr) << library.what << " " << id;
      platform::ui::IconImage image;
      ASSERT_TRUE(platform::ui::GetIconImage(icon, image)) << library.what << " " << id;
      int clear = 0;
      // A non-zero mask entry is a clear pixel. A mask of 1024 entries would need more than 204 of
      // them clear, so the background shows through, and fewer than 1024, so something is drawn.
      for (std::uint8_t bit : image.mask) clear += bit != 0;
      EXPECT_GT(clear, static_cast<int>(image.mask.size()) / 5) << library.what << " " << id;
      EXPECT_LT(clear, static_cast<int>(image.mask.size())) << library.what << " " << id << ": a picture remains";
    }
  }
  FreeLibrary(language);
}

// Each step pairs the argument of Next with the delay it must return. One pacing object serves the
// whole sequence: the fourth immediate request in a row waits 250, and a single ordinary tick of
// 2000 clears the count, so the next request gets 0 again.
TEST(QueueTicks, ImmediateTicksBackOffAfterThreeInARow) {
  QueueTickPacing pacing;
  const std::vector<std::pair<bool, UINT>> steps = {
      {true, 0}, {true, 0}, {true, 0}, {true, 250}, {true, 250}, {false, 2000}, {true, 0}, {false, 2000},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(pacing.Next(steps[i].first), steps[i].second) << i;
}

// The caption joins printer and port. Without a printer the port stands alone, and without a port
// the template's own title stays, even though a printer is named.
TEST_F(QueueWindow, OpensMinimisedWithItsCaptionColumnsIconsAndAboutItem) {
  MakeQueue(1);
  const struct {
    QueueWindowPrinter printer;
    std::string caption;
  } cases[] = {
      {{"P", "LPT1"}, "P - LPT1"},
      {{"", "LPT1"}, "LPT1"},
      {{"P", ""}, "QUARN Queuewright"},
  };
  for (const auto& c : cases) {
    Open(c.printer);
    EXPECT_TRUE(dialog_->IsIconic()) << c.caption;
    EXPECT_EQ(Caption(), c.caption);
    EXPECT_EQ(dialog_->images().GetImageCount(), 4);
    CListCtrl& list = dialog_->list();
    // The expected widths are worked out from the client width the list really has, so the test
    // does not depend on the template's size.
    RECT inside{};
    list.GetClientRect(&inside);
    const std::vector<int> widths = QueueColumnWidths(inside.right - inside.left);
    for (int column = 0; column < 5; ++column) {
      EXPECT_EQ(list.GetColumnWidth(column), widths[static_cast<std::size_t>(column)]) << column;
      char title[64] = {};
      LVCOLUMNA info{};
      // LVCF_TEXT makes the list copy the title into the given buffer, and cchTextMax bounds that
      // copy. The title strings have consecutive ids, one per column.
      info.mask = LVCF_TEXT;
      info.pszText = title;
      info.cchTextMax = sizeof title;
      list.SendMessage(LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&info));
      EXPECT_EQ(std::string(title), testing::ProgramResourceText(kFirstColumnTitle + static_cast<UINT>(column)));
    }
    // FALSE returns the window's own copy of the system menu. TRUE would reset it to the default
    // and lose the added About item.
    HMENU system_menu = ::GetSystemMenu(dialog_->m_hWnd, FALSE);
    ASSERT_NE(system_menu, nullptr);
    char item[64] = {};
    ::GetMenuStringA(system_menu, kAboutSystemCommand, item, sizeof item, MF_BYCOMMAND);
    EXPECT_EQ(std::string(item), "&About QUARN Queuewright...");
    dialog_->DestroyWindow();
  }
}

TEST_F(QueueWindow, TheFirstTickComesAtOnceThenEveryTwoSeconds) {
  MakeQueue(2);
  // The clock is in place before the window opens and sets its timer, so the test can jump to the
  // next tick instead of waiting for it.
  platform::VirtualClock clock;
  Open();
  std::uint64_t due = 0;
  ASSERT_TRUE(platform::ui::NextTimerDue(due));
  // The difference is unsigned, so a due time already in the past would wrap to a huge number and
  // fail the check.
  EXPECT_LE(due - platform::ClockMilliseconds(), 10u) << "the first tick at once";
  ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
  Pump();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Job 1", "Job 2"}));
  ASSERT_TRUE(platform::ui::NextTimerDue(due));
  EXPECT_EQ(due - platform::ClockMilliseconds(), 2000u);
}

// Cancel and pause fall back to row 0, the running job, when nothing is selected. Restart goes to
// the running job even with row 2 selected. Cancelling the waiting Job 3 removes its row without a
// call to the controller.
TEST_F(QueueWindow, ButtonsActOnTheChosenRowsOrRowZero) {
  const struct {
    const char* what;
    int selected;  // -1: none
    UINT command;
    std::vector<std::string> calls;
    std::vector<std::string> rows_after;
  } cases[] = {
      {"cancel without a selection stops the running job", -1, kCancelButton, {"abort 1 1", "resume"}, {"Job 1", "Job 2", "Job 3"}},
      {"cancel of a waiting job deletes it", 2, kCancelButton, {}, {"Job 1", "Job 2"}},
      {"pause without a selection pauses row 0", -1, kPauseResumeButton, {"pause"}, {"Job 1", "Job 2", "Job 3"}},
      {"restart acts on the running job", 2, kRestartButton, {"restart", "resume"}, {"Job 1", "Job 2", "Job 3"}},
  };
  for (const auto& c : cases) {
    // Earlier cases delete journals and leave the controller aborted, so each case writes its jobs
    // again and resets the controller in place, where the queue's reference still finds it.
    MakeQueue(3);
    controller_ = WindowTestController();
    Open();
    Tick();
    // Drops whatever the first tick recorded, so the comparison below sees the button's calls
    // alone.
    controller_.Take();
    if (c.selected >= 0) Select(c.selected);
    dialog_->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_EQ(controller_.Take(), c.calls) << c.what;
    EXPECT_EQ(Column(0), c.rows_after) << c.what;
    dialog_->DestroyWindow();
  }
}

TEST_F(QueueWindow, TheDeleteKeyCancelsTheChosenJobKeptAcrossRefreshes) {
  MakeQueue(3);
  Open();
  Tick();
  Select(2);
  // A refresh in between keeps the choice on the same job.
  dialog_->RefreshList();
  EXPECT_NE(dialog_->list().GetItemState(2, LVIS_SELECTED), 0u);
  // The message is addressed to the list, as a key press would be while the list has the focus;
  // 0x2E is VK_DELETE. PreTranslateMessage has to consume it, and row 2 is Job 3, the job that
  // must be gone afterwards.
  MSG key{dialog_->list().m_hWnd, WM_KEYDOWN, 0x2E, 0, 0, {}};
  EXPECT_TRUE(dialog_->PreTranslateMessage(&key));
  Pump();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"Job 1", "Job 2"}));
  EXPECT_TRUE(controller_.Take().empty()) << "the running job is left alone";
}

// Closing arrives as the IDCANCEL command. After OK the waiting Job 2 is deleted at once, while
// Job 1 has been told to abort and keeps its row because no later tick has seen it finish.
TEST_F(QueueWindow, ClosingAsksFirstAndOkCancelsEveryJob) {
  const struct {
    INT_PTR answer;
    std::vector<std::string> calls;
    std::vector<std::string> rows;
  } cases[] = {
      {IDCANCEL, {}, {"Job 1", "Job 2"}},
      {IDOK, {"abort 1 1", "resume"}, {"Job 1"}},
  };
  for (const auto& c : cases) {
    MakeQueue(2);
    controller_ = WindowTestController();
    Open();
    Tick();
    controller_.Take();
    // An empty log makes the count of exactly one box meaningful, and the scripted answer is taken
    // back right after the command so that no later box picks it up.
    platform::ClearMessageBoxLog();
    platform::SetMessageBoxAnswers({static_cast<int>(c.answer)});
    dialog_->SendMessage(WM_COMMAND, IDCANCEL, 0);
    platform::SetMessageBoxAnswers({});
    const auto boxes = platform::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cancel printing, delete all print jobs.\nOK.");
    EXPECT_EQ(boxes[0].caption, "QUARN Queuewright");
    // MB_TYPEMASK keeps the bits for the button set, so the icon and default-button flags are not
    // compared.
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, UINT{MB_OKCANCEL});
    EXPECT_EQ(controller_.Take(), c.calls) << c.answer;
    EXPECT_EQ(Column(0), c.rows) << "the running job stays until it has stopped";
    EXPECT_NE(dialog_->m_hWnd, nullptr) << "the window stays open";
    dialog_->DestroyWindow();
  }
}

TEST_F(QueueWindow, AStoredLayoutIsRestoredMinimisedWithoutWritingBackAndOnlyWithinItsBounds) {
  MakeQueue(1);
  // The store is empty for the first window, so CaptureLayout gives the template's own layout,
  // which serves as the base for the moved layout and as the expected result of the damaged one.
  RecordingLayoutStore store;
  Open({"P", "LPT1"}, &store);
  const QueueLayout template_layout = dialog_->CaptureLayout();
  dialog_->DestroyWindow();

  QueueLayout moved = template_layout;
  moved.window = RECT{40, 30, 40 + 600, 30 + 400};
  moved.buttons[1].left += 4;
  moved.columns = {200, 90, 60, 50, 70};
  QueueLayout damaged = moved;
  // One bad column must reject the layout as a whole: the expected result is the template's window
  // and button too, although the stored ones are sound.
  damaged.columns[2] = 70000;  // a column no list can show
  const struct {
    const char* what;
    QueueLayout stored;
    QueueLayout expected;
  } cases[] = {
      {"a sound layout is restored", moved, moved},
      {"a damaged layout leaves the template's", damaged, template_layout},
  };
  for (const auto& c : cases) {
    store.stored = LayoutToBytes(c.stored);
    // Opening or closing the windows before may have written, so the list is emptied to show the
    // writes of this restore alone.
    store.written.clear();
    Open({"P", "LPT1"}, &store);
    EXPECT_TRUE(dialog_->IsIconic()) << c.what;
    // The window is minimised here, yet the captured rectangle must be the restored one, 600 by
    // 400 at (40, 30), and not that of the icon.
    const QueueLayout now = dialog_->CaptureLayout();
    EXPECT_EQ(std::memcmp(&now.window, &c.expected.window, sizeof now.window), 0) << c.what;
    EXPECT_EQ(now.buttons[1].left, c.expected.buttons[1].left) << c.what;
    EXPECT_EQ(now.columns, c.expected.columns) << c.what;
    EXPECT_TRUE(store.written.empty()) << c.what << ": restoring wrote the layout back";
    dialog_->DestroyWindow();
  }
}

TEST_F(QueueWindow, SystemMenuItemSixteenOpensTheAboutBox) {
  MakeQueue(1);
  Open();
  std::string product_line;
  std::string second_line;
  int boxes = 0;
  std::string caption;
  int template_id = 0;
  // The responder runs while the modal box is open, so the control texts are read there, before
  // Answer closes it. SendMessage returns after the box has ended, and the captured values can
  // then be checked.
  auto previous = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    ++boxes;
    caption = event.caption;
    template_id = event.template_id;
    char text[128] = {};
    ::GetDlgItemTextA(event.window, kAboutProductLine, text, sizeof text);
    product_line = text;
    ::GetDlgItemTextA(event.window, kAboutSecondLine, text, sizeof text);
    second_line = text;
    event.Answer(IDOK);
  });
  dialog_->SendMessage(WM_SYSCOMMAND, kAboutSystemCommand, 0);
  // The lambda refers to this test's locals, so the earlier responder is put back before they go
  // out of scope.
  platform::ui::SetResponder(previous);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(template_id, static_cast<int>(kAboutDialogTemplate));
  EXPECT_EQ(caption, testing::ProgramResourceText(kAboutCaption));
  EXPECT_EQ(product_line, testing::ProgramResourceText(kAboutProductName));
  EXPECT_EQ(second_line, testing::ProgramResourceText(kAboutSecondLineText));
}

// A language library gives the window's dialog, texts and icons; the About
// box, which it lacks, comes from the program with the library's texts.
TEST_F(QueueWindow, ALanguageLibraryGivesTheWindowItsTextsAndTheProgramTheAboutBox) {
  platform::testing::InstallBuiltModules();
  HMODULE language = LoadLibraryA("testlang.dll");
  ASSERT_NE(language, nullptr);
  auto text_of = [language](UINT id) {
    char text[256] = {};
    const int length = LoadStringA(language, id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  };
  // Without this difference the column checks below would also pass if the window had taken the
  // program's texts.
  ASSERT_NE(text_of(kFirstColumnTitle), testing::ProgramResourceText(kFirstColumnTitle))
      << "the library's texts are its own";
  HINSTANCE previous = AfxGetResourceHandle();
  AfxSetResourceHandle(language);
  MakeQueue(1);
  // An empty port leaves the template's title in place, so the caption shows which module the
  // dialog template came from.
  Open({"P", ""}, nullptr, language);
  EXPECT_EQ(Caption(), "File d'attente QUARN") << "the library's template";
  EXPECT_EQ(dialog_->images().GetImageCount(), 4);
  for (int column = 0; column < 5; ++column) {
    char title[64] = {};
    LVCOLUMNA info{};
    info.mask = LVCF_TEXT;
    info.pszText = title;
    info.cchTextMax = sizeof title;
    dialog_->list().SendMessage(LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::string(title), text_of(kFirstColumnTitle + static_cast<UINT>(column))) << column;
  }
  std::string caption;
  int template_id = 0;
  auto responder = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    caption = event.caption;
    template_id = event.template_id;
    event.Answer(IDOK);
  });
  dialog_->SendMessage(WM_SYSCOMMAND, kAboutSystemCommand, 0);
  platform::ui::SetResponder(responder);
  EXPECT_EQ(template_id, static_cast<int>(kAboutDialogTemplate)) << "the program's About box";
  EXPECT_EQ(caption, text_of(kAboutCaption));
  // The window goes before the resource handle is put back, and the library is freed last, when
  // neither the window nor the framework's handle refers to it.
  dialog_->DestroyWindow();
  AfxSetResourceHandle(previous);
  FreeLibrary(language);
}

// Out of memory inside the window's initialisation (here: while the stored
// layout is read) cancels the dialog; the queue keeps its job.
TEST_F(QueueWindow, OutOfMemoryDuringInitialisationCancelsTheDialog) {
  class ExhaustedLayoutStore final : public LayoutStore {
   public:
    bool Read(std::array<BYTE, kLayoutBytes>&) override { throw std::bad_alloc(); }
    void Write(const std::array<BYTE, kLayoutBytes>&) override {}
  } layouts;
  MakeQueue(1);
  bool opened = false;
  auto previous = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.template_id != static_cast<int>(kQueueDialogTemplate)) return;
    opened = true;
    // 77 is an answer the dialog does not give by itself, so a window that ran after all could not
    // be mistaken for the expected IDCANCEL.
    event.Answer(77);
  });
  CQueueDlg dialog(queue_.get(), {"P", "LPT1"}, GetModuleHandleA(nullptr), &layouts);
  INT_PTR result = 0;
  EXPECT_NO_THROW(result = dialog.DoModal());
  platform::ui::SetResponder(previous);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(opened) << "the window ran after its initialisation failed";
  EXPECT_EQ(host_.mutex_releases, 0);
  EXPECT_TRUE(Exists(InSpool("~QN00001.SJH")));
}

TEST_F(QueueWindow, TooltipsAreGivenByControlId) {
  MakeQueue(1);
  Open();
  // The braces give all ids the type UINT, because the list of a range-for must have a single
  // element type.
  for (UINT id : {UINT{kJobList}, UINT{kCancelButton}, UINT{kPauseResumeButton}, UINT{kRestartButton}, UINT{kHelpButton}}) {
    HWND control = ::GetDlgItem(dialog_->m_hWnd, static_cast<int>(id));
    ASSERT_NE(control, nullptr) << id;
    TOOLTIPTEXTA info{};
    info.hdr.hwndFrom = dialog_->m_hWnd;  // a window of control id 0, as the tooltip window is
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(control);
    info.hdr.code = TTN_NEEDTEXT;
    // With TTF_IDISHWND idFrom is a window handle and not an id, so the window has to work out the
    // control's id before it can choose a text.
    info.uFlags = TTF_IDISHWND;
    dialog_->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    // Button texts follow the list's text in the order of the button ids: the cancel button has
    // kListTooltip + 1, and a button whose id is 2 higher has kListTooltip + 3.
    const UINT text_id = id == kJobList ? UINT{kListTooltip} : kListTooltip + 1 + (id - kCancelButton);
    ASSERT_NE(info.lpszText, nullptr) << id;
    EXPECT_EQ(std::string(info.lpszText), testing::ProgramResourceText(text_id)) << id;
  }
}

TEST_F(QueueWindow, EndsWithCancelOnceTheQueueIsEmpty) {
  MakeQueue(1);
  // Set before the window runs and not reset by StartJob, so the job counts as done at the first
  // poll after its start. The queue then runs empty and the modal loop ends without any user
  // answer.
  controller_.finished = true;
  CQueueDlg dialog(queue_.get(), {"P", "LPT1"}, GetModuleHandleA(nullptr));
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(host_.mutex_releases, 1);
  EXPECT_FALSE(Exists(InSpool("~QN00001.SJH")));
}

}  // namespace
}  // namespace jobkeep
