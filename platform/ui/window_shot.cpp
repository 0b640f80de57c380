// Class backgrounds and window-tree snapshots.
#include "platform/ui/window_shot.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/threads.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/menus.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// The list parameter is the address of the caller's vector, which must outlive the enumeration.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// UpdateWindow paints at once instead of leaving WM_PAINT for the message loop; the raster factory
// is installed only until ShootWindowTree finishes its walk. The TRUE asks for the background to
// be erased as well.
void repaint(HWND window) {
  if (!IsWindowVisible(window)) return;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

}  // namespace

BOOL EraseWithClassBackground(HWND window, HDC dc) {
  auto record = LocalWindow(HandleValue(window));
  if (!record || !dc) return FALSE;
  HBRUSH brush = nullptr;
  {
    // Only the brush handle is read under the lock; the drawing happens after it is released.
    std::lock_guard guard(State().lock);
    if (record->window_class) brush = record->window_class->background;
  }
  if (!brush) return FALSE;
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  // Small values are a colour index plus one, not handles: COLOR_WINDOW is 5, so a class stores 6
  // and gets the brush for index 5.
  if (value >= 1 && value <= 31) brush = GetSysColorBrush(static_cast<int>(value - 1));
  RECT client;
  if (!brush || !GetClientRect(window, &client)) return FALSE;
  return FillRect(dc, &client, brush) ? TRUE : FALSE;
}

bool ShootWindowTree(HWND top_level, RasterPicture& picture) {
  auto record = LocalWindow(HandleValue(top_level));
  if (!record) return Fail(IsWindow(top_level) ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
  if (record->thread_id != GetCurrentThreadId()) return Fail(ERROR_WINDOW_OF_OTHER_THREAD);
  RasterDeviceContextFactory factory;
  // The factory lives on this stack frame, so the previous one has to be put back before any
  // return below this line.
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  // A device context first, so the surface exists even where nothing paints.
  HDC dc = GetWindowDC(top_level);
  bool made = dc != nullptr;
  if (dc) ReleaseDC(top_level, dc);
  if (made) {
    // The handles are collected before any painting, so no paint handler runs in the middle of the
    // enumeration. The top-level window comes first.
    std::vector<HWND> tree{top_level};
    EnumChildWindows(top_level, collect, reinterpret_cast<LPARAM>(&tree));
    for (HWND window : tree) {
      PaintNonClientArea(window);
      repaint(window);
    }
    // Drawn after all the windows, so their painting can't cover the menu bar.
    PaintMenuBar(top_level);
  }
  SetDeviceContextFactory(previous);
  // The picture comes from the local factory itself, so it can be read after the previous one is
  // back in place.
  return made && factory.Snapshot(top_level, picture);
}

std::filesystem::path ShotPath(DWORD requester, HWND window) {
  char name[40];
  // The requester is written in decimal and the window as eight hex digits: 1234 and 0x1A2B give
  // "1234-00001A2B.png". The longest name takes 24 bytes with its terminator.
  std::snprintf(name, sizeof name, "%u-%08X.png", static_cast<unsigned>(requester), HandleValue(window));
  return StateFolder() / "shots" / name;
}

// Goes over the items twice with the same row heights: once to measure the size of the menu, once
// to draw it on a temporary window. A menu without items fails before anything is created.
bool ShootPopupMenu(HMENU menu, RasterPicture& picture) {
  const std::vector<MenuItemView> items = MenuItems(menu);
  if (items.empty()) return Fail(ERROR_INVALID_MENU_HANDLE);
  constexpr int kItemHeight = 18;
  constexpr int kSeparatorHeight = 8;
  constexpr int kMargin = 3;
  constexpr int kTextLeft = 20;
  // The texts as shown: a single '&' marks the mnemonic, a tab starts the accelerator.
  std::vector<std::string> shown;
  for (const MenuItemView& item : items) {
    std::string text;
    // Skipping one '&' and copying the next character unseen turns "&Save" into "Save" and "A &&
    // B" into "A & B". An '&' at the very end is kept.
    for (std::size_t i = 0; i < item.text.size(); ++i) {
      if (item.text[i] == '&' && i + 1 < item.text.size()) ++i;
      text += item.text[i] == '\t' ? ' ' : item.text[i];
    }
    shown.push_back(text);
  }
  RasterDeviceContextFactory factory;
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  // A window of its own to draw the menu in, sized once the texts are measured.
  HWND canvas = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
  bool made = false;
  if (canvas) {
    HFONT bold = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    HDC measure = GetWindowDC(canvas);
    int width = 80;
    // Both margins are counted up front. Three items and one separator give 6 + 3 * 18 + 8 = 68
    // pixels.
    int height = 2 * kMargin;
    if (measure) {
      HGDIOBJ font = SelectObject(measure, GetStockObject(DEFAULT_GUI_FONT));
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].flags & MF_SEPARATOR) {
          height += kSeparatorHeight;
          continue;
        }
        // The default item is measured in bold because it is drawn in bold and may be wider.
        if ((items[i].flags & MF_DEFAULT) && bold) SelectObject(measure, bold);
        SIZE extent{};
        GetTextExtentPoint32A(measure, shown[i].c_str(), static_cast<int>(shown[i].size()), &extent);
        SelectObject(measure, GetStockObject(DEFAULT_GUI_FONT));
        // Leaves 20 pixels before the text and 28 after it, so a text of 100 pixels needs a width
        // of 148; the width never drops below 80.
        width = std::max(width, static_cast<int>(extent.cx) + kTextLeft + 28);
        height += kItemHeight;
      }
      SelectObject(measure, font);
      ReleaseDC(canvas, measure);
    }
    SetWindowPos(canvas, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Drops what the factory kept for the canvas while measuring at 400 by 400, so that the next
    // device context starts from the final size.
    factory.Forget(canvas);
    HDC dc = GetWindowDC(canvas);
    if (dc) {
      RECT whole{0, 0, width, height};
      FillRect(dc, &whole, GetSysColorBrush(COLOR_MENU));
      FrameRect(dc, &whole, GetSysColorBrush(COLOR_3DDKSHADOW));
      HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      int y = kMargin;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItemView& item = items[i];
        if (item.flags & MF_SEPARATOR) {
          // A line one pixel high, 4 pixels in from each side: for y = 21 it covers 24 to 25.
          RECT line{kMargin + 1, y + kSeparatorHeight / 2 - 1, width - kMargin - 1, y + kSeparatorHeight / 2};
          FillRect(dc, &line, GetSysColorBrush(COLOR_3DSHADOW));
          y += kSeparatorHeight;
          continue;
        }
        if ((item.flags & MF_DEFAULT) && bold) SelectObject(dc, bold);
        SetTextColor(dc, GetSysColor((item.flags & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        RECT place{kTextLeft, y, width - 8, y + kItemHeight};
        DrawTextA(dc, shown[i].c_str(), static_cast<int>(shown[i].size()), &place, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (item.flags & MF_CHECKED) {
          RECT mark{6, y, kTextLeft, y + kItemHeight};
          DrawTextA(dc, "v", 1, &mark, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
        if (item.flags & MF_POPUP) {
          RECT arrow{width - 16, y, width - 6, y + kItemHeight};
          DrawTextA(dc, ">", 1, &arrow, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        }
        // Back to the normal font for the next row, whether or not this one was bold.
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        y += kItemHeight;
      }
      SelectObject(dc, font);
      ReleaseDC(canvas, dc);
      made = true;
    }
    // The bold font is deleted only after both device contexts have had another font selected
    // again.
    if (bold) DeleteObject(bold);
  }
  // Taken before the canvas is destroyed and while the factory is still installed.
  made = made && factory.Snapshot(canvas, picture);
  SetDeviceContextFactory(previous);
  if (canvas) DestroyWindow(canvas);
  return made;
}

LRESULT AnswerShotRequest(HWND window, WPARAM requester) {
  HWND top = window;
  while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  RasterPicture picture;
  // While the window's pop-up menu is open, the picture is that menu's.
  OpenPopupMenu popup;
  // An open menu counts only if its owner is this top-level window; a menu of another window
  // doesn't replace the picture.
  const bool menu_open = CurrentPopupMenu(popup) && popup.owner == top;
  // WPARAM can be wider than 32 bits, and a larger requester would be cut by the cast below and
  // name another file. The null test comes first, so nothing is drawn without a top-level window.
  if (!top || requester > 0xFFFFFFFFu ||
      !(menu_open ? ShootPopupMenu(popup.menu, picture) : ShootWindowTree(top, picture)))
    return 0;
  // The file is named after the window asked about, not the top-level window found above, so the
  // requester can work out the path itself.
  auto path = ShotPath(static_cast<DWORD>(requester), window);
  std::error_code code;
  // With an error code argument a failure doesn't throw, and a directory that already exists is
  // not an error.
  std::filesystem::create_directories(path.parent_path(), code);
  std::string error;
  return !code && WritePng(picture, path, error) ? 1 : 0;
}

}  // namespace platform::ui
