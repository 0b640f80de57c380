// Class backgrounds and window-tree snapshots.
#include "platform/ui/window_shot.h"

#include <cstdio>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/threads.h"
#include "platform/ui/gdi.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

BOOL CALLBACK collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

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
    std::lock_guard guard(State().lock);
    if (record->window_class) brush = record->window_class->background;
  }
  if (!brush) return FALSE;
  auto value = reinterpret_cast<std::uintptr_t>(brush);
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
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  // A device context first, so the surface exists even where nothing paints.
  HDC dc = GetWindowDC(top_level);
  bool made = dc != nullptr;
  if (dc) ReleaseDC(top_level, dc);
  if (made) {
    std::vector<HWND> tree{top_level};
    EnumChildWindows(top_level, collect, reinterpret_cast<LPARAM>(&tree));
    for (HWND window : tree) {
      PaintNonClientArea(window);
      repaint(window);
    }
    PaintMenuBar(top_level);
  }
  SetDeviceContextFactory(previous);
  return made && factory.Snapshot(top_level, picture);
}

std::filesystem::path ShotPath(DWORD requester, HWND window) {
  char name[40];
  std::snprintf(name, sizeof name, "%u-%08X.png", static_cast<unsigned>(requester), HandleValue(window));
  return StateFolder() / "shots" / name;
}

LRESULT AnswerShotRequest(HWND window, WPARAM requester) {
  HWND top = window;
  while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  RasterPicture picture;
  if (!top || requester > 0xFFFFFFFFu || !ShootWindowTree(top, picture)) return 0;
  auto path = ShotPath(static_cast<DWORD>(requester), window);
  std::error_code code;
  std::filesystem::create_directories(path.parent_path(), code);
  std::string error;
  return !code && WritePng(picture, path, error) ? 1 : 0;
}

}  // namespace platform::ui
