// The preview frame through the fake host: titles, panes, page directions,
// the availability of every command, zoom commands, dialogs and help.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menus.h"
#include "platform/ui/responder.h"
#include "platform/ui/shell.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

// SB_GETTEXTA is given no buffer size, so the array must hold the longest pane. That is the
// printer pane with a full name, 13 + 260 characters. The buffer starts zeroed, so a pane without
// text reads as an empty string.
std::string PaneText(HWND frame, int pane) {
  HWND status = FindChildOfClass(frame, STATUSCLASSNAME);
  char text[1024] = {};
  SendMessageA(status, SB_GETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text));
  return text;
}

// Right edges of the status panes.
std::vector<int> PaneEdges(HWND frame) {
  HWND status = FindChildOfClass(frame, STATUSCLASSNAME);
  int edges[8] = {};
  // The message returns the number of parts, and the vector is built from that number. The bar
  // must therefore have no more parts than the eight the array has room for; the tests expect
  // five.
  const int count = static_cast<int>(SendMessageA(status, SB_GETPARTS, 8, reinterpret_cast<LPARAM>(edges)));
  return std::vector<int>(edges, edges + count);
}

// GetMenuState answers -1 for an id the menu does not have, so a missing item counts as not
// enabled. Use MenuHas where missing and greyed must be told apart.
bool MenuEnabled(HWND frame, UINT id) {
  const UINT state = GetMenuState(GetMenu(frame), id, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

bool MenuHas(HWND frame, UINT id) { return GetMenuState(GetMenu(frame), id, MF_BYCOMMAND) != static_cast<UINT>(-1); }

// The view toolbar is the first toolbar; -1 when it has no such button.
int ToolbarState(HWND frame, UINT id, int bar = 0) {
  HWND toolbar = FindChildOfClass(frame, TOOLBARCLASSNAME, bar);
  return static_cast<int>(SendMessageA(toolbar, TB_GETSTATE, id, 0));
}

using Frame = PreviewTest;

TEST_F(Frame, AOnePageDocumentEndsWithNeitherDirection) {
  host_.SetJob(1);
  auto session = Start();
  session->Page(1);
  EXPECT_EQ(PaneText(session->frame(), 0), "A ler documento...");
  session->Final();
  // The menu and toolbar states are brought up to date by the idle update, so it has to run before
  // they are read.
  session->UpdateCommandUi();
  EXPECT_FALSE(MenuEnabled(session->frame(), kNext));
  EXPECT_FALSE(MenuEnabled(session->frame(), kPrev));
  EXPECT_EQ(ToolbarState(session->frame(), kNext) & TBSTATE_ENABLED, 0);
  EXPECT_EQ(PaneText(session->frame(), 0), "Documento Terminado");
  EXPECT_EQ(PaneText(session->frame(), 1), "Total : 1");
  EXPECT_EQ(PaneText(session->frame(), 2), Latin1("Página Actual : 1"));
  EXPECT_EQ(PaneText(session->frame(), 3), Latin1("Cópias : 2"));
  EXPECT_EQ(PaneText(session->frame(), 4), "Impressora : Impressora Teste");
}

TEST_F(Frame, EachPaneIsAsWideAsItsText) {
  auto session = Start();
  session->Page(1);
  const auto edges = PaneEdges(session->frame());
  ASSERT_EQ(edges.size(), 5u);
  // The texts are measured with the font a fresh screen DC has, so the expected widths hold as
  // long as the panes are sized by the same measure. A text 70 pixels wide gives edges 76 apart.
  HDC dc = GetDC(nullptr);
  // Each pane also takes the status bar's 6 pixels of border; the last
  // reaches the bar's right edge.
  for (int pane = 1; pane <= 3; ++pane) {
    const std::string text = PaneText(session->frame(), pane);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_EQ(edges[pane] - edges[pane - 1], size.cx + 6) << text;
  }
  ReleaseDC(nullptr, dc);
}

// Next and previous swap their meaning with the page order. In a normal job next goes from 1 to 2;
// in a reversed one previous goes up, 1 to 2 to 3, and next comes back down, so on page 1 only
// previous is offered.
TEST_F(Frame, DirectionsWithAndWithoutReverseOrder) {
  {
    auto session = Start();
    session->Page(1);
    session->UpdateCommandUi();
    EXPECT_TRUE(MenuEnabled(session->frame(), kNext)) << "offered before page 2 arrives";
    EXPECT_FALSE(MenuEnabled(session->frame(), kPrev));
    session->Page(2);
    session->Command(kNext);
    EXPECT_EQ(PaneText(session->frame(), 2), Latin1("Página Actual : 2"));
  }
  Reload();
  FakeHost reversed;
  reversed.SetJob(3, 360, true);
  PreviewSession session(library_, reversed);
  session.Page(1);
  session.UpdateCommandUi();
  EXPECT_FALSE(MenuEnabled(session.frame(), kNext));
  EXPECT_TRUE(MenuEnabled(session.frame(), kPrev));
  session.Page(2);
  session.Page(3);
  session.Command(kPrev);
  session.Command(kPrev);
  EXPECT_EQ(PaneText(session.frame(), 2), Latin1("Página Actual : 3"));
  session.UpdateCommandUi();
  EXPECT_FALSE(MenuEnabled(session.frame(), kPrev));
  session.Command(kNext);  // next walks to lower numbers
  EXPECT_EQ(PaneText(session.frame(), 2), Latin1("Página Actual : 2"));
  session.Command(kNext);
  // The step before this one reached page 1, so this one finds no lower page and must leave the
  // view where it is.
  session.Command(kNext);  // nothing below page 1
  EXPECT_EQ(PaneText(session.frame(), 2), Latin1("Página Actual : 1"));
}

// The commands available in each phase of a preview, read from the menu and
// the view toolbar after idle updates.
TEST_F(Frame, AvailabilityTable) {
  const UINT always[] = {kPrint, kCancel, kHelp, kDragDrop, kStandardBar, kPrintBar};
  const UINT started[] = {kPrintArea, kZoomFit, kZoomMax, kZoomIn, kZoomOut, kModeZoom, kGoto, kUnselect, kSelect};
  // Flag 0 gives the menu and toolbar with the watermark command, flag 1 the ones without it; the
  // availability of the other commands is the same in both.
  for (DWORD flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Reload();
    FakeHost host;
    host.SetJob(2);
    // The first render is held until the third phase releases it, which keeps the second phase
    // before the first render for as long as its checks take.
    host.BlockRenders(true);
    PreviewSession session(library_, host, flags);
    const HWND frame = session.frame();
    EXPECT_EQ(MenuHas(frame, kWatermark), flags == 0) << "menu 131 or 168";
    EXPECT_EQ(ToolbarState(frame, kWatermark) != -1, flags == 0) << "toolbar 131 or 168";
    // The phases build on each other in one session: each enter continues from the state the last
    // one left, so their order matters and none of the later ones can run alone. The three flags
    // are the states expected after it.
    struct Phase {
      const char* name;
      std::function<void()> enter;
      bool started, next, previous;
    } const phases[] = {
        {"before the first page", [] {}, false, false, false},
        {"before the first render", [&] { session.Page(1); }, true, true, false},
        {"after the first render",
         [&] {
           // Once the first render is done and the frame has painted, the view moves to page 2 of
           // 2. That is why this phase expects previous and no longer next.
           host.BlockRenders(false);
           host.WaitForRenders(1);
           session.OnUiThread([&] { UpdateWindow(frame); });
           session.Page(2);
           session.Command(kNext);
         },
         true, false, true},
        {"after the final message", [&] { session.Final(); }, true, false, true},
    };
    for (const Phase& phase : phases) {
      SCOPED_TRACE(phase.name);
      phase.enter();
      session.UpdateCommandUi();
      for (UINT id : always) EXPECT_TRUE(MenuEnabled(frame, id) || !MenuHas(frame, id)) << id;
      for (UINT id : started) {
        // The menu decides when it has the command; the toolbar is asked only for commands that
        // have no menu item.
        const bool enabled =
            MenuHas(frame, id) ? MenuEnabled(frame, id) : (ToolbarState(frame, id) & TBSTATE_ENABLED) != 0;
        EXPECT_EQ(enabled, phase.started) << id;
      }
      EXPECT_EQ(MenuEnabled(frame, kNext), phase.next);
      EXPECT_EQ(MenuEnabled(frame, kPrev), phase.previous);
      // The watermark dialog waits for the first render the page view sees
      // (the phases with a previous page come after it).
      if (!phase.previous) {
        EXPECT_FALSE(MenuEnabled(frame, kWatermark));
      }
      EXPECT_FALSE(MenuEnabled(frame, kUndo));
      EXPECT_EQ((ToolbarState(frame, kZoomFit) & TBSTATE_ENABLED) != 0, phase.started);
      EXPECT_EQ((ToolbarState(frame, kNext) & TBSTATE_ENABLED) != 0, phase.next);
      EXPECT_NE(ToolbarState(frame, kDragDrop) & TBSTATE_ENABLED, 0);
      EXPECT_NE(ToolbarState(frame, kPrint, 1) & TBSTATE_ENABLED, 0);
      // Asked only with flag 0: a toolbar without the button answers -1, which has the enabled bit
      // set and would pass for an enabled button.
      if (flags == 0 && !phase.previous) {
        EXPECT_EQ(ToolbarState(frame, kWatermark) & TBSTATE_ENABLED, 0);
      }
    }
  }
}

// The page has arrived, so only the mode can be what greys the two selection commands; zoom to
// fit, still enabled, shows that the others are not affected.
TEST_F(Frame, ContinuationModeTakesAwayTheSelectionCommands) {
  host_.job.continuation_mode = 1;
  auto session = Start();
  session->Page(1);
  session->UpdateCommandUi();
  EXPECT_FALSE(MenuEnabled(session->frame(), kUnselect));
  EXPECT_FALSE(MenuEnabled(session->frame(), kSelect));
  EXPECT_TRUE(MenuEnabled(session->frame(), kZoomFit));
}

TEST_F(Frame, PageMessagesRenderAgainOnlyWhenTheFitChanges) {
  auto session = Start();
  session->Page(1);
  ASSERT_TRUE(host_.WaitForRenders(1));
  session->Page(2);
  session->Page(3);
  session->OnUiThread([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(host_.RenderCalls(), 1);
  // Zoom commands ask for a render after the pause.
  const std::uint64_t before = platform::ClockMilliseconds();
  // The pause lies inside the handling of the command, so the time can be taken as soon as Command
  // returns.
  session->Command(kZoomMax);
  EXPECT_GE(platform::ClockMilliseconds() - before, 500u);
  ASSERT_TRUE(host_.WaitForRenders(2));
  const int scale_at_200 = host_.RenderScale();
  // Must not add a render: if it did, the third render would still be at 200 and the halved scale
  // expected below would not be found.
  session->Command(kZoomIn);  // at 200 nothing happens
  session->Command(kZoomOut);
  ASSERT_TRUE(host_.WaitForRenders(3));
  EXPECT_EQ(host_.RenderScale(), scale_at_200 / 2);
  // The fit differs from 100 %: the next page message renders again.
  session->Command(kZoomFit);
  ASSERT_TRUE(host_.WaitForRenders(4));
}

TEST_F(Frame, CloseBoxAsksWhetherToPrint) {
  struct Case {
    int button;
    const char* end;
    int selections;
  } const cases[] = {{2, "PreviewEnd(0)", 0}, {1, "PreviewEnd(1)", 3}};
  // Button 2 ends with 0 and selects nothing; button 1 ends with 1 after one page selection for
  // each of the three pages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Reload();
    FakeHost host;
    host.SetJob(3);
    int dialogs = 0;
    // The responder holds references to locals of this round, so the previous one is put back
    // before they go out of scope, and only after the session that can call it has ended.
    auto previous = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
      if (event.template_id == 159) {
        ++dialogs;
        EXPECT_EQ(event.caption, Latin1("Pré-visualização de Impressão QUARN"));
        event.Answer(c.button);
      }
    });
    {
      PreviewSession session(library_, host);
      for (int page = 1; page <= 3; ++page) session.Page(page);
      PostMessageA(session.frame(), WM_CLOSE, 0, 0);
      ASSERT_TRUE(session.WaitEnded());
    }
    platform::ui::SetResponder(previous);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(host.Count("PreviewSetPageSelect"), c.selections);
    EXPECT_EQ(host.Log().back(), c.end);
    EXPECT_EQ(host.Count("PreviewEnd"), 1);
  }
}

// The cancel is posted to the frame while the confirmation is open and is handled by the dialog's
// own message loop. The pending question and the cancel must together give one end, with answer 0.
TEST_F(Frame, AHostCancelWhileTheCloseConfirmationIsOpenEndsOnce) {
  HWND frame = nullptr;
  auto previous = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.template_id == 159) PostMessageA(frame, WM_COMMAND, kCancel, 0);  // nobody answers
  });
  {
    auto session = Start();
    // Set before WM_CLOSE is posted, because the responder reads it when the confirmation opens.
    frame = session->frame();
    session->Page(1);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    ASSERT_TRUE(session->WaitEnded());
  }
  platform::ui::SetResponder(previous);
  EXPECT_EQ(host_.Count("PreviewEnd"), 1);
  EXPECT_EQ(host_.Log().back(), "PreviewEnd(0)");
}

// With three pages received, 0 is too low, 4 is too high and abc is no number. Each must leave the
// dialog open with the whole text selected and the focus in the field, ready to be typed over; 3
// then closes it and is shown.
TEST_F(Frame, GoToAcceptsOnlyReceivedPages) {
  std::vector<std::string> kept_open;
  bool accepted = false;
  auto previous = platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.template_id != 165) return;
    HWND dialog = event.window;
    HWND edit = GetDlgItem(dialog, 1007);
    for (const char* text : {"0", "4", "abc"}) {
      SetWindowTextA(edit, text);
      SendMessageA(dialog, WM_COMMAND, 1008, 0);
      DWORD start = 0, end = 0;
      SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      // GetFocus answers for the calling thread only, so this check relies on the responder
      // running on the dialog's own thread.
      if (IsWindow(dialog) && start == 0 && end == std::strlen(text) && GetFocus() == edit) kept_open.push_back(text);
    }
    SetWindowTextA(edit, "3");
    SendMessageA(dialog, WM_COMMAND, 1008, 0);
    accepted = true;
  });
  auto session = Start();
  for (int page = 1; page <= 3; ++page) session->Page(page);
  // The first page's render is waited for before the log is cleared, so that what is logged
  // afterwards comes from the jump alone.
  ASSERT_TRUE(host_.WaitForRenders(1));
  host_.ClearLog();
  session->Command(kGoto);
  platform::ui::SetResponder(previous);
  EXPECT_EQ(kept_open, (std::vector<std::string>{"0", "4", "abc"}));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(PaneText(session->frame(), 2), Latin1("Página Actual : 3"));
  for (int i = 0; i < 2000 && host_.Count("PreviewRenderBands(3)") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(host_.Count("PreviewRenderBands(3)"), 1);
  EXPECT_EQ(host_.Count("PreviewStopRender"), 0) << "rendered at once, not through a page change";
}

// WinHelp's command 1 is HELP_CONTEXT, which makes the data argument the context number, 4352. The
// arguments are looked up by their whole text, so their order in the log does not matter.
TEST_F(Frame, HelpOpensTheFourthNameAtItsContext) {
  auto session = Start();
  platform::ui::ClearShellCallLog();
  session->Command(kHelp);
  const auto calls = platform::ui::ShellCallLog();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, "WinHelp");
  EXPECT_NE(std::find(calls[0].args.begin(), calls[0].args.end(), "file=C:\\WINDOWS\\HELP\\PRINTER.HLP"),
            calls[0].args.end());
  EXPECT_NE(std::find(calls[0].args.begin(), calls[0].args.end(), "command=1"), calls[0].args.end());
  EXPECT_NE(std::find(calls[0].args.begin(), calls[0].args.end(), "data=4352"), calls[0].args.end());
}

// A reader that looked for a terminator would run on into the bytes behind the field; the file
// argument would then be longer than 260 characters and not equal the expected text.
TEST_F(Frame, AHelpNameFillingItsFieldIsReadWithinIt) {
  // 260 characters without a terminator, then the rest of the buffer's bytes.
  std::memset(host_.names + kPreviewHelpNameOffset, 'H', 260);
  auto session = Start();
  platform::ui::ClearShellCallLog();
  session->Command(kHelp);
  const auto calls = platform::ui::ShellCallLog();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(std::find(calls[0].args.begin(), calls[0].args.end(), "file=" + std::string(260, 'H')),
            calls[0].args.end());
}

TEST_F(Frame, HostStringsAreReadWithinTheirFields) {
  std::memset(host_.job.document_name, 'D', 260);
  std::memset(host_.job.output_name, 'O', 260);
  std::memset(host_.job.printer_name, 'P', 260);
  // These bytes lie directly behind the 260 that may be read, so reading too far would show up as
  // X at the end of the printer pane.
  std::memset(host_.job.printer_name + 260, 'X', 20);
  auto session = Start();
  session->Page(1);
  EXPECT_EQ(WindowText(session->frame()),
            Latin1("Pré-visualização de Impressão QUARN - ") + std::string(260, 'D'));
  EXPECT_EQ(PaneText(session->frame(), 4), "Impressora : " + std::string(260, 'P'));
}

}  // namespace
}  // namespace peekview::testing
