// Frames: toolbars docked on one row at the top, the status bar at the
// bottom and a 1 x 2 splitter between; bars hidden and floated; command-UI
// at idle time for toolbar buttons and menu items; prompts and tips from
// "prompt\ntip" strings.
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "platform/framework/toolbar.h"
#include "platform/framework/toolbar_resource.h"
#include "platform/last_error.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/window_shot.h"

using framework::testing::Calls;
using framework::testing::FrameworkTest;

namespace {

constexpr UINT kNextPage = 40001;   // "Show the next page\nNext page"
constexpr UINT kPromptOnly = 40002; // "A prompt without a tip"
constexpr UINT kPrint = 40010;
constexpr UINT kCancel = 40011;

class CLeftView : public CView {
  DECLARE_DYNCREATE(CLeftView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CLeftView, CView)

class CRightView : public CScrollView {
  DECLARE_DYNCREATE(CRightView)

 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(CRightView, CScrollView)

class CBarsFrame : public CFrameWnd {
 public:
  CToolBar view_bar;
  CToolBar print_bar;
  CStatusBar status_bar;
  CSplitterWnd splitter;
  bool next_available = false;

  // Returning -1 makes the window's creation fail, which the fixture sees as a failed Create. The
  // base call comes first and also leads to OnCreateClient, so the splitter exists before any bar
  // does.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    // A separator takes up an index of its own, so kPromptOnly is item 2 and the call below passes
    // a count of 3.
    const UINT view_buttons[] = {kNextPage, ID_SEPARATOR, kPromptOnly};
    const UINT print_buttons[] = {kPrint, kCancel};
    const UINT panes[] = {ID_SEPARATOR, ID_SEPARATOR};
    // The order inside the condition matters: each bar's window must exist before its buttons or
    // panes can be set, and the first failure stops the rest.
    if (!view_bar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
        !view_bar.SetButtons(view_buttons, 3) || !print_bar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP) ||
        !print_bar.SetButtons(print_buttons, 2) || !status_bar.Create(this) || !status_bar.SetIndicators(panes, 2)) {
      return -1;
    }
    // The first size is the button, the second its image. MFC wants the button at least 7 wider
    // and 6 taller than the image: 21 x 18 needs 28 x 24, and 30 x 24 meets that.
    view_bar.SetSizes(CSize(30, 24), CSize(21, 18));
    print_bar.SetSizes(CSize(82, 25), CSize(75, 2));
    // Docking needs consent from both sides: each bar names the edges it accepts, and the frame's
    // own call creates the dock bars there. All of it has to come before DockControlBar.
    view_bar.EnableDocking(CBRS_ALIGN_TOP);
    print_bar.EnableDocking(CBRS_ALIGN_TOP);
    EnableDocking(CBRS_ALIGN_TOP);
    DockControlBar(&view_bar);
    // Beside its neighbour: the neighbour's rectangle moved right by a pixel.
    RecalcLayout();
    CRect beside;
    // This rectangle is only meaningful because the layout just above has moved view_bar to its
    // docked place.
    view_bar.GetWindowRect(&beside);
    beside.OffsetRect(1, 0);
    // The rectangle overlaps view_bar's row and starts one pixel to its right, so print_bar is put
    // into that row after it. Without a rectangle MFC gives a docked bar a row of its own.
    DockControlBar(&print_bar, AFX_IDW_DOCKBAR_TOP, &beside);
    return 0;
  }
  // Runs during the base OnCreate. The splitter window has to exist before its panes, and the name
  // lookup works because both views are registered by IMPLEMENT_DYNCREATE. The first pane's 100 is
  // its column width; the last column takes what remains.
  BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
    return splitter.CreateStatic(this, 1, 2) &&
           splitter.CreateView(0, 0, CRuntimeClass::FromName("CLeftView"), CSize(100, 100), context) &&
           splitter.CreateView(0, 1, CRuntimeClass::FromName("CRightView"), CSize(1000, 1000), context);
  }
  void OnNext() { Calls().push_back("next"); }
  // Asked both by the idle update and when the command arrives, so a test changes the outcome just
  // by setting next_available.
  void OnUpdateNext(CCmdUI* ui) { ui->Enable(next_available); }
  // The body is empty because only the map entry counts: a command with a handler stays enabled at
  // idle time, while kCancel, which has none, is disabled.
  void OnPrint() {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBarsFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(kNextPage, OnNext)
  ON_UPDATE_COMMAND_UI(kNextPage, OnUpdateNext)
  ON_COMMAND(kPrint, OnPrint)
END_MESSAGE_MAP()

class Frames : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // On the heap because a frame deletes itself together with its window. A failure of the
    // assertion below keeps the test body from running.
    frame_ = new CBarsFrame;
    ASSERT_TRUE(frame_->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 640, 480)));
  }
  void TearDown() override {
    // Destroying the window also frees the frame object, so no delete follows. The base TearDown
    // then sweeps up whatever windows are left.
    if (::IsWindow(handle())) frame_->DestroyWindow();
    FrameworkTest::TearDown();
  }
  HWND handle() const { return frame_ != nullptr ? frame_->m_hWnd : nullptr; }
  // A window's rectangle in the frame's client coordinates.
  CRect InFrame(CWnd& window) const {
    CRect rect;
    window.GetWindowRect(&rect);
    // GetWindowRect gives screen coordinates. After this conversion, 0 at the top means the first
    // line below the caption and any menu bar.
    frame_->ScreenToClient(&rect);
    return rect;
  }
  CBarsFrame* frame_ = nullptr;
};

TEST_F(Frames, TwoToolbarsShareTheTopRowTheStatusBarSitsAtTheBottomAndTheSplitterBetween) {
  CRect client;
  frame_->GetClientRect(&client);
  CRect view_bar = InFrame(frame_->view_bar);
  CRect print_bar = InFrame(frame_->print_bar);
  CRect status = InFrame(frame_->status_bar);
  CRect splitter = InFrame(frame_->splitter);
  EXPECT_EQ(view_bar.top, 0);
  EXPECT_EQ(view_bar.left, 0);
  EXPECT_EQ(print_bar.top, view_bar.top) << "one row";
  EXPECT_EQ(print_bar.left, view_bar.right) << "right beside its neighbour";
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(status.left, 0);
  EXPECT_EQ(status.right, client.right);
  // The bars have different button heights, 24 and 25, so the taller one decides where the
  // splitter starts.
  EXPECT_EQ(splitter.top, std::max(view_bar.bottom, print_bar.bottom));
  EXPECT_EQ(splitter.bottom, status.top);
  EXPECT_EQ(splitter.Width(), client.Width());

  // The splitter made its panes by class name: the first keeps its width.
  CWnd* left = frame_->splitter.GetPane(0, 0);
  CWnd* right = frame_->splitter.GetPane(0, 1);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(left->IsKindOf(RUNTIME_CLASS(CLeftView)));
  EXPECT_TRUE(right->IsKindOf(RUNTIME_CLASS(CRightView)));
  CRect left_rect = InFrame(*left);
  CRect right_rect = InFrame(*right);
  EXPECT_EQ(left_rect.Width(), 100);
  EXPECT_EQ(right_rect.right, splitter.right);
  // Greater and not equal, because the splitter's own dividing bar lies between the two panes.
  EXPECT_GT(right_rect.left, left_rect.right);
  EXPECT_EQ(frame_->GetActiveView(), left) << "the first view made becomes the active one";
}

TEST_F(Frames, AMenuBarTakesItsBandAndTheLayoutFollows) {
  CRect before;
  frame_->GetClientRect(&before);
  // Taken in screen coordinates because the client origin itself moves when the menu appears. In
  // client coordinates the bar's top is 0 both before and after.
  CRect view_bar_screen;
  frame_->view_bar.GetWindowRect(&view_bar_screen);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, kPrint, "&Print");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  ASSERT_TRUE(::SetMenu(handle(), bar));
  int band = GetSystemMetrics(SM_CYMENU);
  CRect client;
  frame_->GetClientRect(&client);
  // The outer window keeps its size, so the menu's band has to come out of the client height.
  EXPECT_EQ(client.Height(), before.Height() - band);
  CRect moved;
  frame_->view_bar.GetWindowRect(&moved);
  EXPECT_EQ(moved.top, view_bar_screen.top + band) << "the top row sits below the bar";
  EXPECT_EQ(InFrame(frame_->view_bar).top, 0);
  EXPECT_EQ(InFrame(frame_->status_bar).bottom, client.bottom) << "the frame laid itself out again";
  EXPECT_EQ(InFrame(frame_->splitter).bottom, InFrame(frame_->status_bar).top);
}

TEST_F(Frames, HidingABarLaysTheFrameOutAgain) {
  CRect print_before = InFrame(frame_->print_bar);
  // The last argument, FALSE, asks for no delay, so the layout has already been redone when the
  // rectangles are read below.
  frame_->ShowControlBar(&frame_->view_bar, FALSE, FALSE);
  CRect print_after = InFrame(frame_->print_bar);
  EXPECT_EQ(print_after.left, 0) << "the row closes up";
  EXPECT_EQ(print_after.Width(), print_before.Width());
  frame_->ShowControlBar(&frame_->print_bar, FALSE, FALSE);
  EXPECT_EQ(InFrame(frame_->splitter).top, 0) << "no bar left at the top";
  // Showing the bar again has to restore its row: the splitter moves from 0 back down to the bar's
  // lower edge.
  frame_->ShowControlBar(&frame_->view_bar, TRUE, FALSE);
  EXPECT_EQ(InFrame(frame_->splitter).top, InFrame(frame_->view_bar).bottom);
}

TEST_F(Frames, AFloatedToolbarSitsInAMiniFrameOfTheDockFrameClass) {
  frame_->FloatControlBar(&frame_->print_bar, CPoint(300, 200));
  // A floating bar is two levels below its mini-frame: the bar's parent is a dock bar, and the
  // dock bar's parent is the mini-frame.
  CWnd* dock_bar = frame_->print_bar.GetParent();
  ASSERT_NE(dock_bar, nullptr);
  CWnd* mini_frame = dock_bar->GetParent();
  ASSERT_NE(mini_frame, nullptr);
  // GetParent may hand out a temporary plain CWnd, which would not know the derived class. The
  // permanent map gives the real object.
  EXPECT_TRUE(CWnd::FromHandlePermanent(mini_frame->m_hWnd)->IsKindOf(RUNTIME_CLASS(CMiniDockFrameWnd)));
  EXPECT_TRUE(frame_->print_bar.IsFloating());
  // The right edge equals the width only when the left edge is 0, so this checks the bar's
  // position as well.
  EXPECT_EQ(InFrame(frame_->view_bar).right, InFrame(frame_->view_bar).Width()) << "the row keeps the other bar";
  // Its commands still reach the frame.
  frame_->print_bar.SendMessage(WM_COMMAND, kPrint, 0);
  // Docked again, the mini-frame goes.
  HWND mini = mini_frame->m_hWnd;
  frame_->DockControlBar(&frame_->print_bar, AFX_IDW_DOCKBAR_TOP);
  // Checked through the saved handle, because the mini_frame wrapper cannot be relied on once its
  // window is gone.
  EXPECT_FALSE(::IsWindow(mini));
  EXPECT_FALSE(frame_->print_bar.IsFloating());
}

TEST_F(Frames, ADoubleClickBesideTheButtonsFloatsABarAndASecondDocksIt) {
  CRect first_button;
  // The rectangle comes back in the toolbar's own client coordinates, the same that the mouse
  // messages below carry.
  frame_->print_bar.SendMessage(TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first_button));
  const CRect bar = InFrame(frame_->print_bar);
  // Mouse messages carry x in the low word and y in the high word. This point is two pixels inside
  // the first button.
  const LPARAM on_button = MAKELONG(first_button.left + 2, first_button.top + 2);
  // Two pixels in from the bar's bottom right corner, a spot that belongs to the bar and not to a
  // button.
  const LPARAM beside = MAKELONG(bar.Width() - 2, bar.Height() - 2);
  frame_->print_bar.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, on_button);
  // Completes the press that the double-click began on the button, so the next double-click starts
  // from a released mouse.
  frame_->print_bar.SendMessage(WM_LBUTTONUP, 0, on_button);
  EXPECT_FALSE(frame_->print_bar.IsFloating()) << "a double-click on a button is a click";
  frame_->print_bar.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, beside);
  // Asserted, because the next line walks up two parents and expects to find a mini-frame there.
  ASSERT_TRUE(frame_->print_bar.IsFloating());
  HWND mini = frame_->print_bar.GetParent()->GetParent()->m_hWnd;
  // The point (1, 1) lies in the bar's edge, ahead of the first button, so it counts as beside the
  // buttons while floating too.
  frame_->print_bar.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(1, 1));
  EXPECT_FALSE(frame_->print_bar.IsFloating());
  EXPECT_FALSE(::IsWindow(mini)) << "docked again, the mini-frame goes";
}

TEST_F(Frames, IdleTimeUpdatesDisableAToolbarButtonAndAMenuItem) {
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, kNextPage, "&Next");
  AppendMenuA(popup, MF_STRING, kPrint, "&Print");
  AppendMenuA(popup, MF_STRING, 40099, "&Nothing handles this");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "&View");
  // From here the window owns the menu and its popup and destroys them with itself, so the test
  // does not free them.
  SetMenu(frame_->m_hWnd, bar);

  frame_->next_available = false;
  // Three situations meet here. kNextPage has an update handler that says no, kPrint has only a
  // command handler and stays on, and kCancel and 40099 have neither and are turned off.
  AfxUpdateIdleCommandUI(frame_);
  EXPECT_FALSE(frame_->view_bar.SendMessage(TB_ISBUTTONENABLED, kNextPage, 0));
  EXPECT_TRUE(frame_->print_bar.SendMessage(TB_ISBUTTONENABLED, kPrint, 0)) << "a command handler keeps it on";
  EXPECT_FALSE(frame_->print_bar.SendMessage(TB_ISBUTTONENABLED, kCancel, 0)) << "nothing handles it";
  EXPECT_TRUE(GetMenuState(popup, kNextPage, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(popup, kPrint, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(popup, 40099, MF_BYCOMMAND) & MF_GRAYED);

  // A disabled menu command does not run even when it arrives.
  frame_->SendMessage(WM_COMMAND, kNextPage, 0);
  // The command was sent straight to the frame, past the greyed item. MFC asks the update handler
  // once more before it routes a command, so OnNext never ran.
  EXPECT_TRUE(Calls().empty());
  frame_->next_available = true;
  // The flag alone changes nothing on screen; the button and the menu item follow only when the
  // idle update runs again.
  AfxUpdateIdleCommandUI(frame_);
  EXPECT_TRUE(frame_->view_bar.SendMessage(TB_ISBUTTONENABLED, kNextPage, 0));
  EXPECT_FALSE(GetMenuState(popup, kNextPage, MF_BYCOMMAND) & MF_GRAYED);
  frame_->SendMessage(WM_COMMAND, kNextPage, 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"next"});
}

TEST_F(Frames, PromptsComeBeforeTheLineFeedAndTipsAfterIt) {
  // The three cases are a string with both parts, a string with no line feed, and an id with no
  // string at all, which has to give empty text and not leave the previous case's prompt.
  struct Case {
    UINT id;
    const char* prompt;
    const char* tip;
  } cases[] = {{kNextPage, "Show the next page", "Next page"},
               {kPromptOnly, "A prompt without a tip", ""},
               {40999, "", ""}};
  for (const Case& c : cases) {
    CString prompt;
    frame_->GetMessageString(c.id, prompt);
    EXPECT_STREQ(prompt, c.prompt) << c.id;
    frame_->SetMessageText(c.id);
    EXPECT_STREQ(frame_->status_bar.GetPaneText(0), c.prompt) << c.id;

    // Zeroed so that lpszText stays null when no tip is supplied; the comparison below treats null
    // as an empty tip.
    NMTTDISPINFOA request{};
    request.hdr.hwndFrom = nullptr;
    // The flags are zero, so idFrom is taken as a command id and not as a window handle. The id
    // alone picks the string.
    request.hdr.idFrom = c.id;
    request.hdr.code = TTN_NEEDTEXT;
    frame_->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
    EXPECT_STREQ(request.lpszText ? request.lpszText : "", c.tip) << c.id;
  }
}

TEST_F(Frames, StatusPanesTakeTheWidthsGivenAndTheFirstStretches) {
  // The first pane keeps the stretching style MFC gives it by default, so it takes the spare room
  // and pushes this one against the right edge.
  frame_->status_bar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, 60);
  frame_->status_bar.SetPaneText(1, "Total : 12");
  CRect first;
  CRect second;
  frame_->status_bar.GetItemRect(0, &first);
  frame_->status_bar.GetItemRect(1, &second);
  CRect bar;
  frame_->status_bar.GetClientRect(&bar);
  EXPECT_EQ(second.right, bar.right);
  // The pane may come out a little wider than the 60 asked for, since borders add to it, but it
  // has to stay under 80.
  EXPECT_GE(second.Width(), 60);
  EXPECT_LT(second.Width(), 80);
  EXPECT_EQ(first.left, 0);
  EXPECT_STREQ(frame_->status_bar.GetPaneText(1), "Total : 12");
}

// A pane whose width was set with no style keeps that width, whatever the
// others take; only a stretching pane grows into the room left over.
TEST_F(Frames, StatusPanesSetWithoutStyleKeepTheirOwnWidths) {
  CRect bar;
  frame_->status_bar.GetClientRect(&bar);
  // The second case is tight on purpose: 300 plus the bar's width less 320 leaves only 20 pixels
  // free, which neither pane may claim.
  const struct {
    const char* what;
    UINT first_style;
    int first_width;
    int second_width;
    bool first_fills;
  } cases[] = {
      {"both plain, the first narrow", SBPS_NORMAL, 120, 200, false},
      {"both plain, together nearly the bar", SBPS_NORMAL, 300, bar.Width() - 320, false},
      {"the first stretching", SBPS_STRETCH, 120, 200, true},
  };
  for (const auto& c : cases) {
    frame_->status_bar.SetPaneInfo(0, ID_SEPARATOR, c.first_style, c.first_width);
    frame_->status_bar.SetPaneInfo(1, ID_SEPARATOR, SBPS_NORMAL, c.second_width);
    CRect first;
    CRect second;
    frame_->status_bar.GetItemRect(0, &first);
    frame_->status_bar.GetItemRect(1, &second);
    EXPECT_GE(first.Width(), c.first_width) << c.what;
    EXPECT_GE(second.Width(), c.second_width) << c.what;
    // A margin of under 10 pixels allows for borders but catches a pane that has grown: one set to
    // 200 has to measure 200 to 209.
    EXPECT_LT(second.Width(), c.second_width + 10) << c.what;
    if (c.first_fills) {
      EXPECT_EQ(second.right, bar.right) << c.what;
    } else {
      EXPECT_LT(first.Width(), c.first_width + 10) << c.what;
    }
  }
}

}  // namespace

namespace {

TEST(ToolbarResources, AreReadOnlyWhenTheyFitTheirSize) {
  // A refused resource and a toolbar with no buttons are different results: "no buttons" gives a
  // value holding zero ids, while "empty" gives no value at all.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool readable;
    size_t buttons;
  } cases[] = {
      {"two buttons", {1, 0, 21, 0, 18, 0, 2, 0, 0x36, 0x80, 0, 0}, true, 2},
      {"no buttons", {1, 0, 21, 0, 18, 0, 0, 0}, true, 0},
      {"header cut short", {1, 0, 21, 0, 18, 0, 2}, false, 0},
      {"count beyond the bytes", {1, 0, 21, 0, 18, 0, 3, 0, 1, 0, 2, 0}, false, 0},
      {"version 2", {2, 0, 21, 0, 18, 0, 0, 0}, false, 0},
      {"zero button size", {1, 0, 0, 0, 18, 0, 0, 0}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const Case& c : cases) {
    auto toolbar = framework::ReadToolbarResource(c.bytes);
    EXPECT_EQ(toolbar.has_value(), c.readable) << c.name;
    // Guards the access, since a refused case has no toolbar to count. The check above has already
    // reported any mismatch.
    if (toolbar) {
      EXPECT_EQ(toolbar->command_ids.size(), c.buttons) << c.name;
    }
  }
}

TEST_F(Frames, AToolbarLoadsItsButtonsFromItsResource) {
  CToolBar bar;
  ASSERT_TRUE(bar.Create(frame_));
  ASSERT_TRUE(bar.LoadToolBar(131));
  // Separators are counted too: index 2 is one, so command 32794 sits at index 3 of the four.
  EXPECT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetItemID(0), 32822u);
  EXPECT_EQ(bar.GetItemID(2), ID_SEPARATOR);
  EXPECT_EQ(bar.CommandToIndex(32794), 3);
  EXPECT_FALSE(bar.LoadToolBar(132)) << "a resource shorter than its count is refused";
  // Read straight after the refusal, before another call can replace the thread's error code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(bar.LoadToolBar(999));
}

TEST_F(Frames, AToolbarWithoutSoundPicturesIsRefused) {
  struct Case {
    const char* what;
    UINT id;
    DWORD error;
  };
  const Case cases[] = {{"a bitmap cut inside its rows", 133, ERROR_INVALID_DATA},
                        {"no bitmap of the toolbar's id", 134, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const Case& c : cases) {
    CToolBar bar;
    ASSERT_TRUE(bar.Create(frame_));
    // Clears the thread's error so that a code left over from the previous case cannot satisfy the
    // check.
    SetLastError(0);
    EXPECT_FALSE(bar.LoadToolBar(c.id)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    // The window goes while its wrapper is still in scope, before the next case creates another
    // bar in the same frame.
    bar.DestroyWindow();
  }
}

TEST_F(Frames, ToolbarButtonsShowTheirPicturesFromTheToolbarBitmap) {
  ::platform::testing::InstallBuiltModules();
  // Removes the buttons set in OnCreate, so that everything seen in the picture comes from the
  // loaded resource.
  frame_->view_bar.SetButtons(nullptr, 0);
  ASSERT_TRUE(frame_->view_bar.LoadToolBar(131));
  // Lays the frame out for the new set of buttons before the picture is taken.
  frame_->RecalcLayout();
  platform::ui::RasterPicture picture;
  ASSERT_TRUE(platform::ui::ShootWindowTree(handle(), picture));
  CRect frame_rect;
  frame_->GetWindowRect(&frame_rect);
  // Buttons 0, 1 and 3 (2 is the separator) show the strip's cells in order.
  const struct {
    int index;
    COLORREF block;
  } buttons[] = {{0, RGB(255, 0, 0)}, {1, RGB(0, 128, 0)}, {3, RGB(0, 0, 255)}};
  for (const auto& b : buttons) {
    CRect item;
    // This message wants the item's index, not its command id, which is why the table lists 0, 1
    // and 3.
    ASSERT_TRUE(frame_->view_bar.SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(b.index), reinterpret_cast<LPARAM>(&item)));
    frame_->view_bar.ClientToScreen(&item);
    // The picture starts at the frame window's top left corner, not its client area. The rectangle
    // goes from toolbar to screen coordinates and then to the picture's.
    item.OffsetRect(-frame_rect.left, -frame_rect.top);
    // The picture is centred: 21 x 18 in the button, the block 11 x 10 at (5, 4) in it.
    int left = item.left + (item.Width() - 21) / 2;
    // Half of the room left over goes above the picture: a button 24 high would leave 24 - 18 = 6,
    // so 3 above.
    int top = item.top + (item.Height() - 18) / 2;
    int block = 0, grey = 0;
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 21; ++x) {
        COLORREF seen = picture.At(left + x, top + y);
        // The upper bounds are exclusive: x runs from 5 to 15, 11 columns, and y from 4 to 13, 10
        // rows.
        bool inside = x >= 5 && x < 16 && y >= 4 && y < 14;
        if (inside) block += seen == b.block;
        else grey += seen == RGB(192, 192, 192);
      }
    // The block has 110 pixels, of which 88 have to match exactly, so a few that differ do no
    // harm.
    EXPECT_GE(block, 11 * 10 - 22) << "button " << b.index << " shows its block";
    // Of the 378 pixels 268 lie outside the block, and 228 of them have to be the strip's grey.
    EXPECT_GE(grey, 21 * 18 - 11 * 10 - 40) << "button " << b.index << " shows the strip's grey around it";
  }
}

// The top band is button face across the frame, right of the last bar too.
TEST_F(Frames, TheDockBandIsButtonFaceAcrossTheWholeWidth) {
  ::platform::testing::InstallBuiltModules();
  platform::ui::RasterPicture picture;
  ASSERT_TRUE(platform::ui::ShootWindowTree(handle(), picture));
  CRect frame_rect;
  frame_->GetWindowRect(&frame_rect);
  CRect print_bar;
  frame_->print_bar.GetWindowRect(&print_bar);
  CRect client;
  frame_->GetClientRect(&client);
  frame_->ClientToScreen(&client);
  // The row halfway down print_bar, which keeps clear of the band's upper and lower edges.
  const int y = (print_bar.top + print_bar.bottom) / 2 - frame_rect.top;
  int face = 0, width = 0;
  // Starts two pixels past the bar and stops two short of the client edge to stay off borders.
  // Width counts the pixels looked at, so equal totals mean that each one matched.
  for (int x = print_bar.right + 2; x < client.right - 2; ++x, ++width) face += picture.At(x - frame_rect.left, y) == RGB(192, 192, 192);
  // Without a minimum, an empty stretch would pass the comparison below as 0 equal to 0.
  ASSERT_GT(width, 100);
  EXPECT_EQ(face, width) << "right of the print bar";
}

}  // namespace

namespace {

TEST_F(Frames, AScrollViewScrollsWithinItsTotalSize) {
  // The cast holds because this pane was created as CRightView, which derives from CScrollView.
  auto* view = static_cast<CScrollView*>(frame_->splitter.GetPane(0, 1));
  ASSERT_NE(view, nullptr);
  CRect client;
  view->GetClientRect(&client);
  // Three times the client in both directions makes both scroll bars necessary. The last two sizes
  // are the page step, 200, and the line step, 20.
  view->SetScrollSizes(MM_TEXT, CSize(client.Width() * 3, client.Height() * 3), CSize(200, 200), CSize(20, 20));
  view->GetClientRect(&client);  // the bars took their room
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(view->m_hWnd, SB_VERT, &info));
  // The scroll range includes its last value, so it ends one below the total height.
  EXPECT_EQ(info.nMax, view->GetTotalSize().cy - 1);
  // The steps build on each other: 0 + 20 = 20, + 200 = 220, - 20 = 200, then the top. A line up
  // from 0 stays at 0, and the bottom is the total height less the visible height.
  struct Step {
    UINT code;
    int expected_y;
  } steps[] = {{SB_LINEDOWN, 20}, {SB_PAGEDOWN, 220}, {SB_LINEUP, 200}, {SB_TOP, 0}, {SB_LINEUP, 0},
               {SB_BOTTOM, static_cast<int>(view->GetTotalSize().cy) - client.Height()}};
  for (const Step& s : steps) {
    view->SendMessage(WM_VSCROLL, s.code, 0);
    EXPECT_EQ(view->GetScrollPosition().y, s.expected_y) << s.code;
  }
  // The view's position and the scroll bar's thumb are kept separately, so they are compared after
  // the last step.
  EXPECT_EQ(GetScrollPos(view->m_hWnd, SB_VERT), view->GetScrollPosition().y);
  // Made small again, nothing scrolls.
  view->SetScrollSizes(MM_TEXT, CSize(10, 10));
  // The view was at the bottom until now. A 10 x 10 total fits inside the client, so the old
  // position has to be dropped.
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
}

}  // namespace
