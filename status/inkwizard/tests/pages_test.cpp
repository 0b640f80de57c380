// The six pages walked by a scripted user: texts, buttons, pictures, hidden
// controls, navigation, results, position and the text control's look.
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/resources.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window_shot.h"
#include "tests/page_walker.h"
#include "tests/wizard_fixture.h"

namespace inkwizard::testing {
namespace {

namespace fs = std::filesystem;

// Loads the English text library beside the wizard, so the tests compare what a page shows with
// the string of a given id and don't repeat the texts.
class Pages : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    WriteSystemFile("INKPAGE1a.DXT", DataFileText("Demo Driver"));
    // The base SetUp has to come first, as it installs the modules this load looks for.
    strings_ = LoadLibraryA("INKRES_EN.DLL");
    ASSERT_NE(strings_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp failed, and then there is no library to free.
    if (strings_) FreeLibrary(strings_);
    WizardTest::TearDown();
  }
  std::string String(UINT id) {
    char buffer[600] = "";
    LoadStringA(strings_, id, buffer, sizeof buffer);
    return buffer;
  }
  // Returns only after the last page has closed, so steps run inside this call and the walker's
  // notes are complete after it.
  WORD Run() { return Entry()("Demo Printer", "Demo Driver", "FILE:", 0, 0); }

  HMODULE strings_ = nullptr;
};

// What one page should show; a second_label of 0 means the second button is hidden.
struct PageExpectation {
  UINT text, main_label, second_label;
  bool picture;
};
// In page order: only pages 3 to 5 have a picture, and pages 2, 3 and 6 have no second button.
constexpr PageExpectation kExpected[6] = {
    {26135, 27501, 27508, false}, {26139, 27503, 0, false},     {26140, 27501, 0, true},
    {26141, 27501, 27502, true},  {26142, 27501, 27502, true},  {26134, 27503, 0, false},
};

TEST_F(Pages, GoingThroughToTheLastPageAndConfirmingFinishes) {
  // Five clicks lead from page 1 to page 6, and the sixth confirms there.
  PageWalker walker(std::vector<PageStep>(6, Click(20100)));
  EXPECT_EQ(Run(), kResultFinished);
  // Stops the test here if pages are missing, since the loop indexes the notes by page.
  ASSERT_EQ(walker.seen().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const PageSeen& page = walker.seen()[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(page.caption, String(26003));
    EXPECT_EQ(page.text, String(kExpected[i].text));
    EXPECT_EQ(page.main_label, String(kExpected[i].main_label));
    EXPECT_EQ(page.second_label, kExpected[i].second_label ? String(kExpected[i].second_label) : "");
    EXPECT_EQ(page.picture_shown, kExpected[i].picture);
    EXPECT_FALSE(page.placeholder_shown);
    EXPECT_TRUE(page.shown_but_always_hidden.empty());
    // The text control: 8-point "MS Sans Serif", character set 1, on the
    // button face; a text that fits has neither border nor scroll bar.
    ASSERT_NE(page.text_control, nullptr);
    // The height is in twentieths of a point: 8 times 20 is 160.
    EXPECT_EQ(page.format.yHeight, 160);
    EXPECT_STREQ(page.format.szFaceName, "MS Sans Serif");
    EXPECT_EQ(page.format.bCharSet, 1);
    EXPECT_FALSE(page.format.dwEffects & CFE_BOLD);
    EXPECT_EQ(page.text_background, GetSysColor(COLOR_BTNFACE));
    EXPECT_FALSE(page.text_scrolls);
    EXPECT_FALSE(page.text_bordered);
  }
}

// A script and the result its last step should bring about.
struct EndingCase {
  const char* what;
  std::vector<PageStep> steps;
  WORD result;
};

TEST_F(Pages, CancelTheCloseBoxOrEscapeOnAnyPageCancels) {
  const std::vector<EndingCase> cases = {
      {"cancel on page 1", {Click(20101)}, kResultCancelled},
      {"Escape on page 1", {Escape()}, kResultCancelled},
      {"the close box on page 2", {Click(20100), CloseBox()}, kResultCancelled},
      {"Escape on page 4", {Click(20100), Click(20100), Click(20100), Escape()}, kResultCancelled},
      {"the close box on page 5", {Click(20100), Click(20100), Click(20100), Click(20100), CloseBox()},
       kResultCancelled},
      {"Escape on page 6",
       {Click(20100), Click(20100), Click(20100), Click(20100), Click(20100), Escape()},
       kResultCancelled},
  };
  for (const auto& ending : cases) {
    // A fresh walker for each ending takes over as responder and starts its script at the first
    // step.
    PageWalker walker(ending.steps);
    EXPECT_EQ(Run(), ending.result) << ending.what;
    // The result alone could not tell a cancel on the wrong page: the page 4 case must use all
    // four steps, three clicks and then Escape.
    EXPECT_EQ(walker.steps_done(), ending.steps.size()) << ending.what;
  }
}

TEST_F(Pages, BackFromFourAndFiveRestartsTheAnimationAtItsFirstFrame) {
  std::vector<LONG> first_frames;
  // Wraps a step so that the picture id is noted before the step leaves the page. The step is
  // captured by copy because the wrapper outlives this call; the list is shared by reference.
  auto note_then = [&](PageStep step) -> PageStep {
    return [&first_frames, step](HWND page) {
      first_frames.push_back(PageRecord(page)->current_picture_id);
      step(page);
    };
  };
  // The way is 1, 2, 3, 4, back to 3, 4, 5, back to 4, then Escape: eight pages, with the id noted
  // on the last six.
  PageWalker walker({Click(20100), Click(20100), note_then(Click(20100)), note_then(Click(20101)),
                     note_then(Click(20100)), note_then(Click(20100)), note_then(Click(20101)),
                     note_then(Escape())});
  EXPECT_EQ(Run(), kResultCancelled);
  std::vector<std::string> texts;
  for (const auto& page : walker.seen()) texts.push_back(page.text);
  EXPECT_EQ(texts, (std::vector<std::string>{String(26135), String(26139), String(26140), String(26141),
                                             String(26140), String(26141), String(26142), String(26141)}));
  // Page 4 begins with 31910 on all three visits and page 3 with 31900 on both, so coming back
  // does not resume a frame count.
  EXPECT_EQ(first_frames, (std::vector<LONG>{31900, 31910, 31900, 31910, 31600, 31910}));
}

TEST_F(Pages, PageOneIsCentredAndLaterPagesOpenWhereTheLastWasMoved) {
  PageWalker walker({Click(20100),
                     [](HWND page) {
                       // The zero width and height are ignored because of SWP_NOSIZE; only the
                       // position changes.
                       SetWindowPos(page, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                       EXPECT_TRUE(platform::ui::ClickControl(page, 20100));
                     },
                     Click(20100), Escape()});
  EXPECT_EQ(Run(), kResultCancelled);
  ASSERT_EQ(walker.seen().size(), 4u);
  const RECT& first = walker.seen()[0].rect;
  // One pixel of tolerance covers the halves that integer division drops for odd sizes.
  EXPECT_NEAR((first.left + first.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((first.top + first.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  // The walker looked at page 2 before its step moved it, so this is still the inherited position.
  EXPECT_EQ(walker.seen()[1].rect.left, first.left) << "page 2 opens where page 1 was";
  EXPECT_EQ(walker.seen()[2].rect.left, 40);
  EXPECT_EQ(walker.seen()[2].rect.top, 50);
  // Page 3 was not moved, so the position is handed on from page to page, not just once.
  EXPECT_EQ(walker.seen()[3].rect.left, 40);
}

// Handles what is due in the page's queue (its timer) without leaving the page.
void PumpPage() {
  // Takes messages only until the queue is empty, so it returns to the step instead of blocking as
  // the page's own loop would.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// Compares a shot with the stored picture, pixel for pixel and without tolerance. With
// INKWIZARD_UPDATE_GOLDENS set to 1 it stores the shot as the new expectation and compares
// nothing.
void ExpectGolden(const platform::ui::RasterPicture& actual, const std::string& name) {
  // Comes before the update branch, so a shot that failed cannot replace a stored picture.
  ASSERT_GT(actual.width, 0) << name;
  const fs::path golden = fs::path(INKWIZARD_TEST_DATA) / (name + ".png");
  std::string error;
  const char* update = std::getenv("INKWIZARD_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(platform::ui::WritePng(actual, golden, error)) << error;
    return;
  }
  platform::ui::RasterPicture expected;
  ASSERT_TRUE(platform::ui::ReadPng(golden, expected, error)) << error;
  if (expected.width == actual.width && expected.height == actual.height && expected.pixels == actual.pixels) return;
  const fs::path folder = ::platform::testing::ModuleBuildFolder().parent_path() / "test-output";
  fs::create_directories(folder);
  // The drawn picture is kept for looking at; the test fails below whether or not this write
  // succeeds.
  platform::ui::WritePng(actual, folder / (name + "-actual.png"), error);
  ADD_FAILURE() << name << " differs from " << golden << "; the picture drawn is in " << folder;
}

TEST_F(Pages, PageFourCyclesItsThreeFramesOnceASecond) {
  // Made before the wizard runs, so the page's timer follows it and seconds pass without waiting.
  platform::VirtualClock clock;
  std::vector<LONG> ids;
  platform::ui::RasterPicture frame_one, frame_two;
  // The last step does all the checking while page 4 is open; it writes to the test's locals by
  // reference, which is sound because Run returns before they go.
  PageWalker walker({Click(20100), Click(20100), Click(20100), [&](HWND page) {
                       EXPECT_TRUE(platform::ui::ShootWindowTree(page, frame_one)) << GetLastError();
                       // The ids noted at the top of the rounds are 31910, 31911, 31912 and 31910
                       // again: the fourth round shows the wrap to the first frame.
                       for (int tick = 0; tick < 4; ++tick) {
                         ids.push_back(PageRecord(page)->current_picture_id);
                         // 999 milliseconds must change nothing and the one after must change the
                         // frame, which pins the period to exactly 1000.
                         clock.Advance(999);
                         PumpPage();
                         EXPECT_EQ(PageRecord(page)->current_picture_id, ids.back()) << "not before a second";
                         clock.Advance(1);
                         PumpPage();
                         // After the first tick the second frame is showing, so this is the moment
                         // for its shot.
                         if (tick == 0) {
                           EXPECT_TRUE(platform::ui::ShootWindowTree(page, frame_two));
                         }
                       }
                       ids.push_back(PageRecord(page)->current_picture_id);
                       EXPECT_EQ(PageRecord(page)->frame_count, 3);
                       EXPECT_TRUE(platform::ui::PressKeys({VK_ESCAPE}));
                     }});
  EXPECT_EQ(Run(), kResultCancelled);
  EXPECT_EQ(ids, (std::vector<LONG>{31910, 31911, 31912, 31910, 31911}));
  // An assertion failing inside the helper leaves only the helper, so the second frame is still
  // compared.
  ExpectGolden(frame_one, "page4-frame1");
  ExpectGolden(frame_two, "page4-frame2");
}

}  // namespace
}  // namespace inkwizard::testing

namespace inkwizard::testing {
namespace {

TEST_F(Pages, AtMostSixteenFramesAreCountedAndCycled) {
  // Replaces the data file from SetUp with one that names another picture library.
  WriteSystemFile("INKPAGE1a.DXT", "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=INKRES_EN.DLL\n"
                                   "[COMMON]\nRESOURCE=INKPIC17.DLL\n");
  platform::VirtualClock clock;
  std::vector<LONG> ids;
  // Neither value can come from a page that ran properly, so a last step that never ran shows up
  // in the checks below.
  int frames = -1, timer_flag = -1;
  PageWalker walker({Click(20100), Click(20100), [&](HWND page) {
                       frames = PageRecord(page)->frame_count;
                       timer_flag = PageRecord(page)->timer_running;
                       // Notes the id after each tick, so index 0 is already the second frame,
                       // index 14 the sixteenth (31915) and index 15 the first again.
                       for (int tick = 0; tick < 17; ++tick) {
                         clock.Advance(1000);
                         PumpPage();
                         ids.push_back(PageRecord(page)->current_picture_id);
                       }
                       EXPECT_TRUE(platform::ui::PressKeys({VK_ESCAPE}));
                     }});
  EXPECT_EQ(Run(), kResultCancelled);
  EXPECT_EQ(frames, 16);
  EXPECT_EQ(timer_flag, 1) << "the frame table did not run into the fields behind it";
  ASSERT_EQ(ids.size(), 17u);
  EXPECT_EQ(ids[14], 31915);
  EXPECT_EQ(ids[15], 31900) << "after the sixteenth frame the first comes again";
}

// Without a picture library the text library serves, and it has no bitmaps.
// A picture library that the data file names by no plain file name is one
// that does not load, also when a library lies where the name leads.
TEST_F(Pages, APageWhoseFirstPictureIsMissingDrawsNothing) {
  fs::create_directory(platform::SystemFolder() / "sub");
  // Puts a real library where the two paths lead. Without it, no frames could simply mean that no
  // file was there.
  fs::copy_file(::platform::testing::ModuleBuildFolder() / "INKPIC.so", platform::SystemFolder() / "sub" / "INKPIC.so");
  const std::string named =
      "Name=\"Demo Driver\"\n[Language]\nEN=09,01\n[EN]\nResName=INKRES_EN.DLL\n[COMMON]\nRESOURCE=";
  // The first has no picture library entry at all; the others name one through a folder, with
  // either slash.
  const std::string data_files[] = {
      DataFileText("Demo Driver", false),
      named + "sub\\INKPIC.DLL\n",
      named + "sub/INKPIC.DLL\n",
  };
  for (const std::string& data_file : data_files) {
    SCOPED_TRACE(data_file);
    WriteSystemFile("INKPAGE1a.DXT", data_file);
    platform::VirtualClock clock;
    platform::ui::RasterPicture before, after;
    int frames = -1;
    PageWalker walker({Click(20100), Click(20100), [&](HWND page) {
                         frames = PageRecord(page)->frame_count;
                         // Shot before and after a full second: equal pixels at the end show that
                         // no timer draws anything.
                         EXPECT_TRUE(platform::ui::ShootWindowTree(page, before));
                         clock.Advance(1000);
                         PumpPage();
                         EXPECT_TRUE(platform::ui::ShootWindowTree(page, after));
                         // The picture control's area holds one colour only.
                         RECT picture{};
                         GetWindowRect(GetDlgItem(page, 20310), &picture);
                         RECT frame{};
                         GetWindowRect(page, &frame);
                         // Window rectangles are in screen coordinates while the shot starts at
                         // the page's corner, so the page's origin is subtracted. The colour to
                         // compare with is taken one pixel in from the picture's corner.
                         COLORREF first = after.At(picture.left - frame.left + 1, picture.top - frame.top + 1);
                         int other = 0;
                         for (int y = picture.top; y < picture.bottom; ++y)
                           for (int x = picture.left; x < picture.right; ++x)
                             other += after.At(x - frame.left, y - frame.top) != first;
                         EXPECT_EQ(other, 0);
                         EXPECT_TRUE(platform::ui::PressKeys({VK_ESCAPE}));
                       }});
    EXPECT_EQ(Run(), kResultCancelled);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(before.pixels, after.pixels);
  }
}

}  // namespace
}  // namespace inkwizard::testing
