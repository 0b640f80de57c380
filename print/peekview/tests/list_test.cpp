// The page list: order, double-clicks, highlighting, selection pictures and
// the report at print.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

HWND PageListOf(HWND frame) { return GetDlgItem(GetDlgItem(frame, 0xE900), 0xE900); }

std::vector<std::string> Items(HWND list) {
  std::vector<std::string> items;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    items.push_back(text);
  }
  return items;
}

bool Selected(HWND list, int position) {
  return (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(position), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

void Select(HWND list, int position) {
  LVITEMA item{};
  item.state = LVIS_SELECTED;
  item.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&item));
}

// A double-click on an item, through the queue with the cursor on it.
void DoubleClick(PreviewSession& session, HWND list, int position) {
  RECT rect{};
  rect.left = LVIR_BOUNDS;
  SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(&rect));
  POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  POINT screen = at;
  ClientToScreen(list, &screen);
  SetCursorPos(screen.x, screen.y);
  (void)session;
  SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(at.x, at.y));
}

// The colour of pixel (4, 4) of an item's small picture: red on the skip
// picture's cross, white on the print picture.
COLORREF PicturePixel(HWND list, int position) {
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = position;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, 16, -16, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ImageList_Draw(images, item.iImage, dc, 0, 0, ILD_NORMAL);
  const COLORREF pixel = GetPixel(dc, 4, 4);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return pixel;
}

// Repaints the page view until the first finished render has been shown
// (up to 10 s). The watermark button tells: it stays unavailable until the
// page view has seen that render and the frame has read the names. The print
// button does not: print is always available, and the frame's idle update
// enables it as soon as the interface is idle, render or not.
bool FirstRenderShown(PreviewSession& session) {
  HWND frame = session.frame();
  HWND page_view = GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901);
  HWND view_bar = FindChildOfClass(frame, TOOLBARCLASSNAME, 0);
  for (int tries = 0; tries < 1000; ++tries) {
    session.OnUiThread([&] {
      InvalidateRect(page_view, nullptr, TRUE);
      UpdateWindow(page_view);
    });
    if ((SendMessageA(view_bar, TB_GETSTATE, kWatermark, 0) & TBSTATE_ENABLED) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

using PageList = PreviewTest;

TEST_F(PageList, ArrivalOrderOrHighestFirst) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    Reload();
    FakeHost host;
    host.SetJob(3, 360, reverse);
    PreviewSession session(library_, host);
    for (int page = 1; page <= 3; ++page) session.Page(page);
    const auto expected = reverse ? std::vector<std::string>{"p\xe1gina 3", "p\xe1gina 2", "p\xe1gina 1"}
                                  : std::vector<std::string>{"p\xe1gina 1", "p\xe1gina 2", "p\xe1gina 3"};
    EXPECT_EQ(Items(PageListOf(session.frame())), expected);
    session.Cancel();
    session.WaitEnded();
  }
}

TEST_F(PageList, DoubleClicksAndHighlightInReverseOrder) {
  host_.SetJob(3, 360, true);
  auto session = Start();
  for (int page = 1; page <= 3; ++page) session->Page(page);
  HWND list = PageListOf(session->frame());
  EXPECT_TRUE(Selected(list, 2)) << "page 1 sits at the bottom";
  ASSERT_TRUE(host_.WaitForRenders(1));
  host_.ClearLog();
  DoubleClick(*session, list, 0);
  EXPECT_EQ(host_.Count("PreviewStopRender"), 1) << "page 3 is shown";
  ASSERT_TRUE(host_.WaitForRenders(2));
  EXPECT_EQ(host_.Count("PreviewRenderBands(3)"), 1);
  DoubleClick(*session, list, 0);
  EXPECT_EQ(host_.Count("PreviewStopRender"), 1) << "the page shown already: nothing";
  SendMessageA(list, 0x0400 + 12, 1, 0);
  EXPECT_TRUE(Selected(list, 2));
  EXPECT_FALSE(Selected(list, 0));
}

TEST_F(PageList, UnselectedPagesShowTheSkipPictureAndReportZeroAtPrint) {
  host_.pages[2].record.select = 0;  // arrives unticked
  auto session = Start();
  for (int page = 1; page <= 3; ++page) session->Page(page);
  HWND list = PageListOf(session->frame());
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  EXPECT_EQ(ImageList_GetImageCount(images), 3) << "one picture per item";
  EXPECT_EQ(PicturePixel(list, 0), RGB(255, 255, 255));
  EXPECT_EQ(PicturePixel(list, 2), RGB(200, 0, 0));
  Select(list, 0);
  Select(list, 1);
  session->Command(kUnselect);
  EXPECT_EQ(PicturePixel(list, 0), RGB(200, 0, 0));
  EXPECT_EQ(PicturePixel(list, 1), RGB(200, 0, 0));
  // The first finished render, once shown, reads the names to enable the
  // buttons; let that happen before the calls of printing are counted.
  ASSERT_TRUE(FirstRenderShown(*session));
  host_.ClearLog();
  session->Command(kPrint);
  ASSERT_TRUE(session->WaitEnded());
  std::vector<std::string> calls;
  for (const auto& entry : host_.Log()) {
    // A render may still be running while the preview closes, and it reads
    // its page's record first.
    if (entry.rfind("RenderReturned", 0) != 0 && entry.rfind("PreviewRenderBands", 0) != 0 &&
        entry.rfind("PreviewGetPageInfo", 0) != 0)
      calls.push_back(entry);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"PreviewGetNames", "PreviewSetPageSelect(1,0)",
                                                   "PreviewSetPageSelect(2,0)", "PreviewSetPageSelect(3,0)",
                                                   "PreviewStopRender", "PreviewEnd(1)"}));
}

// A point of the toolbar that no button covers, in its client coordinates.
POINT BesideTheButtons(HWND toolbar) {
  RECT client{};
  GetClientRect(toolbar, &client);
  const int count = static_cast<int>(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
  for (int y = client.bottom - 1; y >= 0; --y) {
    for (int x = client.right - 1; x >= 0; --x) {
      bool covered = false;
      for (int i = 0; i < count && !covered; ++i) {
        RECT button{};
        SendMessageA(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
        covered = x >= button.left && x < button.right && y >= button.top && y < button.bottom;
      }
      if (!covered) return POINT{x, y};
    }
  }
  return POINT{-1, -1};
}

TEST_F(PageList, AFloatedToolbarHasNoCloseBox) {
  auto session = Start();
  session->Page(1);
  for (int bar = 0; bar < 2; ++bar) {
    SCOPED_TRACE(bar == 0 ? "view toolbar" : "print toolbar");
    HWND toolbar = FindChildOfClass(session->frame(), TOOLBARCLASSNAME, bar);
    ASSERT_NE(toolbar, nullptr);
    const POINT beside = BesideTheButtons(toolbar);
    ASSERT_GE(beside.x, 0);
    SendMessageA(toolbar, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(beside.x, beside.y));
    HWND mini_frame = GetParent(GetParent(toolbar));
    ASSERT_NE(mini_frame, session->frame()) << "floated";
    ASSERT_TRUE(IsWindow(mini_frame));
    EXPECT_EQ(GetWindowLongA(mini_frame, GWL_STYLE) & WS_CAPTION, static_cast<LONG>(WS_CAPTION)) << "a caption";
    EXPECT_EQ(GetWindowLongA(mini_frame, GWL_STYLE) & WS_SYSMENU, 0) << "but no close box";
    // Docked again, it sits in the frame.
    SendMessageA(toolbar, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(beside.x, beside.y));
    EXPECT_EQ(GetParent(GetParent(toolbar)), session->frame());
  }
}

}  // namespace
}  // namespace peekview::testing
