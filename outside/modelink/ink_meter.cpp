// Stand-in for the model's ink library "modelink.DLL" (the profile's InkDll):
// registers the ink meters' window class "ModelInkMeter" while it is loaded.
// A meter takes WM_USER with wParam 9 (lParam: its ink index 1..6), 10 (lParam:
// the address of a level record {count, level[6], seven more ints}; the meter
// takes level[index - 1], 0..100), 11 (the ink is near its end) and 12 (the ink
// has ended; lParam as for 10). It draws a column filled to its level in its
// ink's colour with a mark below, and keeps what it shows in its window text
// ("ink 2: 40% near end") for the window tree and the tests. Disabled (the
// window knows no level), it draws its column empty; its text stays.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/exports.h"
#include "platform/last_error.h"
#include "platform/ui/gdi.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kClassName = "ModelInkMeter";
constexpr WPARAM kSetIndex = 9;
constexpr WPARAM kSetLevel = 10;
constexpr WPARAM kMarkNearEnd = 11;
constexpr WPARAM kMarkEnded = 12;
constexpr int kLevelCount = 6;

enum class Mark { none, near_end, ended };

// Solid brushes shared by every meter, one per colour, made when first needed
// and deleted as the library is unloaded: the window makes its meters anew
// each time it opens, and they paint with the same few colours.
class SharedBrushes {
 public:
  HBRUSH Of(COLORREF colour) {
    std::lock_guard guard(lock_);
    for (const auto& [kept_colour, brush] : brushes_)
      if (kept_colour == colour) return brush;
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush != nullptr) brushes_.emplace_back(colour, brush);
    return brush;
  }
  void DeleteAll() {
    std::lock_guard guard(lock_);
    for (const auto& [colour, brush] : brushes_) DeleteObject(brush);
    brushes_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<COLORREF, HBRUSH>> brushes_;
};

SharedBrushes& Brushes() {
  static SharedBrushes brushes;  // emptied as the library is detached
  return brushes;
}

// What a meter shows, kept in its window's extra bytes.
struct MeterState {
  int index = 0;  // 1..6, 0 until set
  int level = 0;
  Mark mark = Mark::none;
  bool shown = false;  // its text was written once
};

// What of a meter's state its text and picture show.
struct Shown {
  int index;
  int level;
  Mark mark;
  bool operator==(const Shown&) const = default;
};
Shown ShownOf(const MeterState& state) { return Shown{state.index, state.level, state.mark}; }

MeterState* State(HWND window) { return reinterpret_cast<MeterState*>(GetWindowLongPtrA(window, 0)); }

COLORREF InkColour(int index) {
  static const COLORREF kColours[] = {RGB(30, 30, 30),   RGB(0, 160, 220),  RGB(210, 40, 150),
                                      RGB(240, 200, 0),  RGB(120, 210, 240), RGB(240, 140, 200)};
  return index >= 1 && index <= kLevelCount ? kColours[index - 1] : RGB(128, 128, 128);
}

void ShowState(HWND window, MeterState& state) {
  state.shown = true;
  char text[64];
  std::snprintf(text, sizeof text, "ink %d: %d%%%s", state.index, state.level,
                state.mark == Mark::ended ? " ended" : state.mark == Mark::near_end ? " near end" : "");
  SetWindowTextA(window, text);
  InvalidateRect(window, nullptr, TRUE);
}

// The level record's entry for the meter's ink, or -1 when the record or the index says nothing.
int LevelFrom(const MeterState& state, LPARAM record) {
  if (record == 0 || state.index < 1 || state.index > kLevelCount) return -1;
  int values[1 + kLevelCount];
  std::memcpy(values, reinterpret_cast<const void*>(record), sizeof values);
  return std::clamp(values[state.index], 0, 100);
}

void Paint(HWND window, MeterState& state) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const int mark_height = 8;
  RECT column{client.left + 4, client.top + 1, client.right - 4, client.bottom - mark_height - 2};
  FillRect(dc, &column, Brushes().Of(RGB(255, 255, 255)));
  if (IsWindowEnabled(window)) {
    const int height = column.bottom - column.top;
    RECT filled = column;
    filled.top = column.bottom - height * state.level / 100;
    FillRect(dc, &filled, Brushes().Of(InkColour(state.index)));
  }
  FrameRect(dc, &column, Brushes().Of(RGB(96, 96, 96)));
  if (state.mark != Mark::none) {
    RECT mark{client.left + 4, client.bottom - mark_height, client.right - 4, client.bottom};
    HBRUSH colour = CreateSolidBrush(state.mark == Mark::ended ? RGB(210, 30, 30) : RGB(240, 180, 0));
    FillRect(dc, &mark, colour);
    DeleteObject(colour);
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK MeterProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(new MeterState));
      return 0;
    case WM_NCDESTROY:
      delete State(window);
      SetWindowLongPtrA(window, 0, 0);
      break;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_PAINT:
      if (MeterState* state = State(window)) {
        Paint(window, *state);
        return 0;
      }
      break;
    case WM_USER:
      if (MeterState* state = State(window)) {
        const Shown before = ShownOf(*state);
        if (wparam == kSetIndex) {
          state->index = static_cast<int>(lparam);
        } else if (wparam == kSetLevel || wparam == kMarkEnded) {
          const int level = LevelFrom(*state, lparam);
          if (level >= 0) state->level = level;
          if (wparam == kMarkEnded) state->mark = Mark::ended;
          else if (level >= 0) state->mark = Mark::none;
        } else if (wparam == kMarkNearEnd) {
          state->mark = Mark::near_end;
        } else {
          return 0;
        }
        // What it shows already needs neither a new text nor a new picture.
        if (!state->shown || !(before == ShownOf(*state))) ShowState(window, *state);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

BOOL InkLibraryMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) Brushes().DeleteAll();
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  WNDCLASSA window_class{};
  window_class.style = CS_GLOBALCLASS;
  window_class.lpfnWndProc = MeterProcedure;
  window_class.cbWndExtra = sizeof(LONG_PTR);
  window_class.hInstance = module;
  window_class.lpszClassName = kClassName;
  return RegisterClassA(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

PLATFORM_DLL_MAIN(InkLibraryMain)
