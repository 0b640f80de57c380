// The preview's watermark through the fake host and the watermark library
// stand-in: loading the job's watermark and the data file, drawing it with
// the AND operation, the dialog, the reset, dragging and the handover at print.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "bmp_writer.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/responder.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "preview_fixture.h"
#include "watermark/watermark_file.h"

namespace peekview::testing {
namespace {

using platform::ui::RecordedCall;

constexpr const char* kWatPath = "C:\\MODEL\\marcas.wat";
constexpr const char* kPicturePath = "C:\\MODEL\\logo.bmp";
// The raster operation SRCAND: white in the picture leaves the page as it is, black covers it.
constexpr DWORD kSrcAnd = 0x008800C6;

// Files of the model folder C:\MODEL.
std::filesystem::path HostFile(const char* windows_path) {
  // Only the name after the last backslash counts, so "C:\\MODEL\\logo.bmp" becomes logo.bmp in
  // the MODEL folder. The folder is created on demand, since writing through a stream would not
  // create it.
  const auto folder = platform::DriveFolder('c') / "MODEL";
  std::filesystem::create_directories(folder);
  const std::string path(windows_path);
  return folder / path.substr(path.rfind('\\') + 1);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadWhole(const char* windows_path) {
  std::ifstream in(HostFile(windows_path), std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

WATERMARKINFO MarkEntry(SHORT index, DWORD kind, const char* text, const char* picture, WORD position, WORD size) {
  WATERMARKINFO entry{};
  entry.entry_index = index;
  entry.kind = kind;
  // The text is written by byte offset, 10 bytes into the entry. The entry starts zeroed, and the
  // limits of 79 and 259 characters leave a zero byte after the longest copy.
  std::strncpy(reinterpret_cast<char*>(&entry) + 10, text, 79);
  std::strncpy(entry.picture_path, picture, 259);
  entry.position = position;
  entry.size_percent = size;
  entry.density = 100;
  // Not zero, so a test can tell a rectangle that was cleared at the handover from one passed on
  // unchanged.
  entry.left = 1000;
  entry.top = 2000;
  return entry;
}

// Reads the state the menu has now, so the tests call UpdateCommandUi before it. An item that is
// not in the menu counts as disabled.
bool WmMenuEnabled(HWND frame, UINT id) {
  const UINT state = GetMenuState(GetMenu(frame), id, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

// The view is a grandchild of the frame, so it takes two lookups.
HWND WmPageView(HWND frame) { return GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901); }

// Sets up a model folder with a data file of three entries and a picture, and points the fake host
// at them. The job's watermark is entry 1, the picture, so choosing 1 in the dialog changes
// nothing and choosing 0 does. Tests alter the host or the files first and then call Shown(),
// because the preview loads both as it starts.
class Watermark : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    entries_ = {MarkEntry(0, 0, "CONFIDENCIAL", "C:\\MODEL\\texto.bmp", 0, 30), MarkEntry(1, 1, "", kPicturePath, 0, 50),
                MarkEntry(2, 0, "RASCUNHO", "", 2, 40)};
    WriteWat(entries_);
    BmpSpec picture;
    picture.width = 40;
    picture.height = 10;
    // A row is 40 pixels of three bytes, 120 in all, which is already a multiple of four and needs
    // no padding.
    picture.pixels.assign(120 * 10, 0);
    const auto bytes = WriteBmp(picture);
    std::ofstream(HostFile(kPicturePath), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::strcpy(host_.names, kWatPath);
    // The host passes its names in one buffer at fixed offsets: the data file at 0, the library at
    // 260 and the help file at its own constant.
    std::strcpy(host_.names + 260, "C:\\WINDOWS\\SYSTEM\\watermark.dll");
    std::strcpy(host_.names + kPreviewHelpNameOffset, "C:\\MODEL\\ajuda.hlp");
    host_.watermark = entries_[1];
    host_.watermark_answer = 1;
  }
  void TearDown() override {
    // Removed before the base class tears down, so that no later dialog reaches a responder whose
    // captured variables are gone.
    platform::ui::SetResponder(nullptr);
    PreviewTest::TearDown();
  }

  void WriteWat(const std::vector<WATERMARKINFO>& entries) {
    // Starts as zeros, so the second count at byte 10 stays 0 and the total is the first count
    // alone. That count is set through its lowest byte only, which limits a table to 255 entries.
    std::vector<std::uint8_t> file(kWatermarkFileHeaderBytes + entries.size() * sizeof(WATERMARKINFO), 0);
    file[0] = 'W';
    file[6] = static_cast<std::uint8_t>(entries.size());  // first count
    file[14] = 7;                                          // header value
    std::memcpy(file.data() + kWatermarkFileHeaderBytes, entries.data(), entries.size() * sizeof(WATERMARKINFO));
    std::ofstream(HostFile(kWatPath), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  // Starts a preview of one page and waits until its page was drawn.
  std::unique_ptr<PreviewSession> Shown() {
    auto session = Start();
    session->Page(1);
    session->Final();
    // A finished render need not have reached the window yet, so Painted() then polls until the
    // page shows. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(host_.WaitForRenders(1));
    Painted(*session);
    return session;
  }

  // The page view's calls of one fresh paint of a rendered page.
  std::vector<RecordedCall> Painted(PreviewSession& session) {
    HWND view = WmPageView(session.frame());
    std::vector<RecordedCall> calls;
    // Up to 400 tries with 5 ms between them, about two seconds of waiting. If no bitmap turns up,
    // the calls of the last try are returned, so a test that needs the watermark checks the number
    // of stretches itself.
    for (int attempt = 0; attempt < 400; ++attempt) {
      // Finishes a paint that is already pending, so its calls are dropped by the clearing below
      // and do not mix with the forced one.
      session.OnUiThread([view] { UpdateWindow(view); });
      platform::ui::ClearRecordedCalls();
      session.OnUiThread([view] {
        InvalidateRect(view, nullptr, TRUE);
        UpdateWindow(view);
      });
      calls.clear();
      bool page = false;
      for (const RecordedCall& call : platform::ui::RecordedCalls()) {
        if (call.window != view) continue;
        // An ExtTextOut without text is taken as the start of a paint. Dropping what came before
        // keeps just the last paint, so a view painted twice does not show the watermark twice.
        if (call.call == "ExtTextOut" && call.text.empty()) calls.clear();
        calls.push_back(call);
      }
      for (const auto& call : calls) page |= call.call == "StretchDIBits";
      if (page) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return calls;
  }

  // The recorded arguments leave out the device context: 0 to 3 are the target's x, y, width and
  // height, 6 and 7 the source size, and 11 the raster operation. The operation tells the
  // watermark from the page's own bitmap, and the size check comes first so that index 11 exists.
  static std::vector<RecordedCall> AndStretches(const std::vector<RecordedCall>& calls) {
    std::vector<RecordedCall> found;
    for (const auto& call : calls)
      if (call.call == "StretchDIBits" && call.args.size() == 12 && call.args[11] == kSrcAnd) found.push_back(call);
    return found;
  }

  // The centre of the drawn watermark in client coordinates (the view is not scrolled).
  static POINT Centre(const RecordedCall& stretch) {
    // A mirrored stretch has a negative width and reaches left from its x. With x 300 and width
    // -100 the left edge is 200 and the centre 250.
    const long long x = stretch.args[2] < 0 ? stretch.args[0] + stretch.args[2] : stretch.args[0];
    return POINT{static_cast<LONG>(x + std::llabs(stretch.args[2]) / 2),
                 static_cast<LONG>(stretch.args[1] + stretch.args[3] / 2)};
  }

  // SendMessageA returns after the view has handled the message, so a test can check the result at
  // once. Coordinates are packed as 16-bit words; a negative one such as -40 travels as its two's
  // complement.
  static void Mouse(PreviewSession& session, UINT message, WPARAM keys, POINT at) {
    SendMessageA(WmPageView(session.frame()), message, keys,
                 static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y)))));
  }

  std::string DialogLog() const {
    std::ifstream in(platform::StateFolder() / "watermark-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Answers the stand-in's dialog: the entry typed, then OK; nullptr cancels.
  void AnswerDialog(const char* entry) {
    // The lambda keeps the pointer, not a copy of the text, so the string must live as long as the
    // responder; the callers pass literals. Dialogs with another template are left unanswered.
    platform::ui::SetResponder([entry](platform::ui::ModalEvent& event) {
      if (event.template_id != 100) return;
      if (entry == nullptr) {
        event.Answer(IDCANCEL);
        return;
      }
      SetDlgItemTextA(event.window, 1001, entry);
      SendMessageA(event.window, WM_COMMAND, IDOK, 0);
    });
  }

  std::vector<WATERMARKINFO> entries_;
};

TEST_F(Watermark, NoWatermarkDrawsNothingStartsNoDragAndOffersNoReset) {
  // An index of -1 means that the job has no watermark. The data file is still there, so the
  // dialog command stays enabled while reset is not.
  host_.watermark.entry_index = -1;
  auto session = Shown();
  const auto calls = Painted(*session);
  EXPECT_TRUE(AndStretches(calls).empty());
  // A full drag: hover, press, move, release. With nothing to grab it must not count as a change,
  // or the print below would hand a watermark over.
  Mouse(*session, WM_MOUSEMOVE, 0, POINT{200, 200});
  Mouse(*session, WM_LBUTTONDOWN, MK_LBUTTON, POINT{200, 200});
  Mouse(*session, WM_MOUSEMOVE, MK_LBUTTON, POINT{220, 220});
  Mouse(*session, WM_LBUTTONUP, 0, POINT{220, 220});
  session->UpdateCommandUi();
  EXPECT_FALSE(WmMenuEnabled(session->frame(), kUndo));
  EXPECT_TRUE(WmMenuEnabled(session->frame(), kWatermark));
  session->Command(kPrint);
  EXPECT_EQ(host_.Count("PreviewSetWatermark"), 0);
}

// The picture over the page with the AND operation, drawn mirrored on a
// mirrored job, inside the placement less one pixel.
TEST_F(Watermark, PictureIsDrawnWithAndMirroredOnAMirroredJob) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    // Each round gets a fresh state before the job flag is set, and waits for its session to end
    // before the next one starts.
    Reload();
    host_.job.mirrored = mirrored ? 1 : 0;
    auto session = Shown();
    const auto stretches = AndStretches(Painted(*session));
    ASSERT_EQ(stretches.size(), 1u);
    const auto& a = stretches[0].args;
    EXPECT_EQ(a[2] < 0, mirrored) << "a negative width mirrors";
    // The source is the whole 40 × 10 picture, also when mirrored; only the target's width changes
    // its sign.
    EXPECT_EQ(a[6], 40);
    EXPECT_EQ(a[7], 10);
    const RECT clip = stretches[0].clip;
    EXPECT_LT(clip.left, clip.right);
    session->Cancel();
    ASSERT_TRUE(session->WaitEnded());
  }
}

TEST_F(Watermark, DialogArgumentsAreLoggedAndACancelChangesNothing) {
  // Set before the command, because the dialog is modal and needs its answer while Command() runs.
  AnswerDialog(nullptr);
  auto session = Shown();
  session->Command(kWatermark);
  // Placement 0 at 72 dpi: the page frame inset by a quarter inch of 576 × 792.
  EXPECT_EQ(DialogLog().substr(DialogLog().find(" resources=")),
            " resources=NULL count=3 index=1 header=7 size=540x756 fixed=5,5,5,5,0 help=\"C:\\MODEL\\ajuda.hlp\" "
            "flags=1\n");
  session->UpdateCommandUi();
  EXPECT_FALSE(WmMenuEnabled(session->frame(), kUndo));
  const auto before = ReadWhole(kWatPath);
  session->Command(kPrint);
  EXPECT_EQ(host_.Count("PreviewSetWatermark"), 0);
  EXPECT_EQ(ReadWhole(kWatPath), before) << "nothing written";
}

TEST_F(Watermark, DialogOutcomesAreHandedOverAtPrint) {
  struct Case {
    const char* entry;
    bool changed;
    SHORT handed_index;
    bool paths_cleared;
  } const cases[] = {
      {"1", false, 0, false},   // the same table and index
      {"0", true, 0, false},    // another entry
      {"7", true, -1, true},    // outside the table: no watermark
      {"-1", true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Reload();
    // A changed round rewrites the data file when it prints, so the file and the host's records
    // are reset before the next.
    WriteWat(entries_);
    host_.set_watermarks.clear();
    host_.ClearLog();
    AnswerDialog(c.entry);
    auto session = Shown();
    session->Command(kWatermark);
    session->UpdateCommandUi();
    EXPECT_EQ(WmMenuEnabled(session->frame(), kUndo), c.changed);
    session->Command(kPrint);
    // The handover and the file are checked only after the session has ended, when printing has
    // done both.
    ASSERT_TRUE(session->WaitEnded());
    // An unchanged watermark is not handed over at all, so the first case stops here.
    ASSERT_EQ(host_.set_watermarks.size(), c.changed ? 1u : 0u);
    if (!c.changed) continue;
    const WATERMARKINFO& handed = host_.set_watermarks[0];
    EXPECT_EQ(handed.entry_index, c.handed_index);
    // Entry 0 keeps its picture path; an index outside 0 to 2 is handed over as -1 with the path
    // emptied.
    EXPECT_EQ(handed.picture_path[0] == '\0', c.paths_cleared);
    EXPECT_EQ(DWORD{handed.left}, 0u) << "the rectangle is cleared below position 9";
    // The file: header as read, the table's entries.
    const auto file = ReadWhole(kWatPath);
    // Choosing another entry, or none, does not shorten the table: its three entries are written
    // back.
    ASSERT_EQ(file.size(), kWatermarkFileHeaderBytes + 3 * sizeof(WATERMARKINFO));
    EXPECT_EQ(file[0], 'W');
    EXPECT_EQ(file[14], 7);
  }
}

TEST_F(Watermark, AnUnreadableFileShowsTheMessageAndLeavesTheTableEmpty) {
  std::filesystem::remove(HostFile(kWatPath));
  // Declared before the session so that it outlives it, since the responder writes to it by
  // reference. The responder is also set before Shown(), because the message appears while the
  // preview loads.
  std::vector<std::string> boxes;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind == platform::ui::ModalKind::message_box) {
      boxes.push_back(event.caption + "|" + event.text);
      event.Answer(IDOK);
    } else if (event.template_id == 100) {
      event.Answer(IDCANCEL);
    }
  });
  auto session = Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Latin1("Pré-visualização de Impressão QUARN|O sistema não consegue abrir o ficheiro de marca de "
                             "água especificado."));
  session->Command(kWatermark);
  // The dialog still opens after the failed load, with an empty table.
  EXPECT_NE(DialogLog().find(" count=0 "), std::string::npos);
}

TEST_F(Watermark, DragMovesTheWatermarkAndADropOutsideTheWindowChangesNothing) {
  auto session = Shown();
  const auto first = AndStretches(Painted(*session));
  ASSERT_EQ(first.size(), 1u);
  const POINT centre = Centre(first[0]);
  HWND view = WmPageView(session->frame());
  // Empties the log so that the single entry expected below can only come from this drag.
  platform::ui::ClearShellCallLog();

  // Outside the window: a beep, and the watermark stays where it was shown.
  Mouse(*session, WM_MOUSEMOVE, 0, centre);
  Mouse(*session, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  Mouse(*session, WM_MOUSEMOVE, MK_LBUTTON, POINT{centre.x + 30, centre.y + 20});
  // The release point decides: the move before it stayed near the centre, but the drop at (-40,
  // -40) lies outside the view and undoes it.
  Mouse(*session, WM_LBUTTONUP, 0, POINT{-40, -40});
  const auto beeps = platform::ui::ShellCallLog();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].call, "Beep");
  const auto after_outside = AndStretches(Painted(*session));
  ASSERT_EQ(after_outside.size(), 1u);
  EXPECT_EQ(after_outside[0].args, first[0].args) << "the position is restored";
  session->UpdateCommandUi();
  EXPECT_FALSE(WmMenuEnabled(session->frame(), kUndo));

  // A real drop: moved by (30, 20), freely placed, marked changed.
  Mouse(*session, WM_MOUSEMOVE, 0, centre);
  Mouse(*session, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  Mouse(*session, WM_MOUSEMOVE, MK_LBUTTON, POINT{centre.x + 30, centre.y + 20});
  Mouse(*session, WM_LBUTTONUP, 0, POINT{centre.x + 30, centre.y + 20});
  EXPECT_EQ(GetCapture(), nullptr);
  const auto moved = AndStretches(Painted(*session));
  ASSERT_EQ(moved.size(), 1u);
  // A free position is kept as a share of the page, not in pixels, so converting it there and back
  // may shift it a little; hence the tolerance of 2.
  EXPECT_NEAR(moved[0].args[0], first[0].args[0] + 30, 2);
  EXPECT_NEAR(moved[0].args[1], first[0].args[1] + 20, 2);
  session->UpdateCommandUi();
  EXPECT_TRUE(WmMenuEnabled(session->frame(), kUndo));
  session->Command(kPrint);
  ASSERT_TRUE(session->WaitEnded());
  ASSERT_EQ(host_.set_watermarks.size(), 1u);
  const WATERMARKINFO& handed = host_.set_watermarks[0];
  // Position 9 means freely placed, and only then is the rectangle handed over filled in; for
  // lower positions it is cleared.
  EXPECT_EQ(handed.position, 9);
  EXPECT_EQ(handed.placement_state, 9);
  EXPECT_GT(DWORD{handed.right}, DWORD{handed.left});
  EXPECT_GT(DWORD{handed.bottom}, DWORD{handed.top});
  (void)view;
}

TEST_F(Watermark, ResetRemakesTextPicturesAndClearsTheChange) {
  // Entry 0 in place of the job's entry 1 makes a change for the reset to take back.
  AnswerDialog("0");
  auto session = Shown();
  session->Command(kWatermark);
  session->UpdateCommandUi();
  ASSERT_TRUE(WmMenuEnabled(session->frame(), kUndo));
  session->Command(kUndo);
  session->UpdateCommandUi();
  EXPECT_FALSE(WmMenuEnabled(session->frame(), kUndo));
  int pictures = 0;
  // Counts the files whose names begin with the prefix; rfind with position 0 matches only at the
  // start. Entries 0 and 2 are text and get a picture, while entry 1 brings its own.
  for (const auto& item : std::filesystem::directory_iterator(platform::TempFolder()))
    pictures += item.path().filename().string().rfind("wmtext-", 0) == 0;
  EXPECT_EQ(pictures, 2) << "one for each text entry";
  session->Command(kPrint);
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_EQ(host_.Count("PreviewSetWatermark"), 0);
}

TEST_F(Watermark, NoEditingFlagOrJobFlagLoadsNothing) {
  // Two separate ways to switch the watermark off: round 0 uses the start flag, round 1 the job's
  // own field. Either alone must keep the host from being asked for a watermark.
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    Reload();
    host_.ClearLog();
    host_.job.no_watermark = which == 1 ? 1 : 0;
    auto session = Start(which == 0 ? kPreviewNoWatermarkEditing : 0);
    session->Page(1);
    EXPECT_EQ(host_.Count("PreviewGetWatermark"), 0);
    session->Cancel();
    ASSERT_TRUE(session->WaitEnded());
  }
}

}  // namespace
}  // namespace peekview::testing
