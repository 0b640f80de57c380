// The "tooltips_class32" class: tools (a window, or a rectangle of a window)
// with texts, shown when the mouse, relayed by the tool's owner, rests on
// one. A tool whose text is LPSTR_TEXTCALLBACK asks its window with
// TTN_NEEDTEXT each time it shows; the answer's 80-byte buffer is read only
// up to its first NUL within those 80 bytes, so a text of 80 characters or
// more, which cannot end inside it, is not shown.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace tool_tip_control {

// Keeps a list of tools, picks the one under a relayed mouse message, and shows its text in this
// popup window. A tool is identified by its window and id together; the tip shown is an index into
// the list. A relayed move goes through tool_under, hide and show, and show gets the words from
// text_now, which may ask the tool's window. There is no timer: the first move over a tool brings
// up its tip. These steps send WM_NOTIFY to windows that may answer by changing or destroying this
// control, so the state is checked again after several of them.
struct Tool {
  UINT flags = 0;
  HWND window = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE module = nullptr;
  bool callback = false;
  bool resource = false;
  std::uintptr_t resource_id = 0;  // the string the module holds, when resource
  std::string text;
  LPARAM param = 0;
};

// current is an index into tools, so whatever removes an entry must also correct it, as
// TTM_DELTOOL does. It can name a tool while the window is hidden, when that tool had no text to
// show.
struct ToolTipState : ControlState {
  std::vector<Tool> tools;
  bool active = true;
  int current = -1;  // the tool shown, or -1
};

// The smallest TOOLINFO a caller may pass (without lParam).
constexpr UINT kOldToolInfoSize = sizeof(TOOLINFOA) - sizeof(LPARAM);

// cbSize tells which of the two record layouts the caller compiled against. With the shorter one
// lParam lies beyond the caller's memory and must not be touched.
bool valid_info(const TOOLINFOA* info) {
  return info && (info->cbSize == sizeof(TOOLINFOA) || info->cbSize == kOldToolInfoSize);
}

int find_tool(const ToolTipState& state, HWND window, UINT_PTR id) {
  for (std::size_t i = 0; i < state.tools.size(); ++i)
    if (state.tools[i].window == window && state.tools[i].id == id) return static_cast<int>(i);
  return -1;
}

// Sorts lpszText into one of three forms: the callback marker, a string id in a module, or a plain
// string, which is copied. The marker and the id are not readable pointers, so both are ruled out
// before the text is read. The previous text is cleared first, so a tool that becomes a callback
// keeps no old words.
void take_text(Tool& tool, const TOOLINFOA& info) {
  tool.callback = info.lpszText == LPSTR_TEXTCALLBACKA;
  tool.resource = !tool.callback && info.hinst && IS_INTRESOURCE(info.lpszText);
  tool.module = info.hinst;
  tool.resource_id = tool.resource ? reinterpret_cast<std::uintptr_t>(info.lpszText) : 0;
  tool.text.clear();
  if (!tool.callback && !tool.resource)
    tool.text = info.lpszText ? info.lpszText : "";
}

// LoadString cuts a longer string to fit the buffer and returns the length without the NUL. A
// length of 0 means the string was not found, and becomes an empty text.
std::string resource_text(HINSTANCE module, std::uintptr_t id) {
  char buffer[1024];
  int length = LoadStringA(module, static_cast<UINT>(id), buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The text the tool shows now: its own, or its window's answer to TTN_NEEDTEXT.
std::string text_now(HWND window, ToolTipState& state, std::size_t index) {
  // A copy, because the window asked below may add or delete tools while it answers, and a
  // reference into the vector would then dangle.
  Tool tool = state.tools[index];
  if (tool.resource) return resource_text(tool.module, tool.resource_id);
  if (!tool.callback) return tool.text;
  NMTTDISPINFOA request{};
  request.hdr.hwndFrom = window;
  request.hdr.idFrom = tool.id;
  request.hdr.code = TTN_NEEDTEXTA;
  // The answer can come in three ways: written into szText, as a pointer to the window's own
  // string, or as a string id with hinst. Starting lpszText at szText makes the first way work
  // when the handler leaves the pointer alone.
  request.lpszText = request.szText;
  request.uFlags = tool.flags;
  request.lParam = tool.param;
  SendMessageA(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&request));
  // The handler may have destroyed the tip window while answering; the empty text makes show stop.
  if (state.destroyed) return {};
  if (request.lpszText == request.szText) {
    // A buffer without its NUL held a text too long for it: nothing to show.
    if (!std::memchr(request.szText, 0, sizeof request.szText)) return {};
    return request.szText;
  }
  // Must come before the pointer is read as a string: with a module given, a small value is a
  // resource id and not an address.
  if (request.hinst && IS_INTRESOURCE(request.lpszText))
    return resource_text(request.hinst, reinterpret_cast<std::uintptr_t>(request.lpszText));
  if (request.lpszText == LPSTR_TEXTCALLBACKA || !request.lpszText) return {};
  return request.lpszText;
}

// Forgets the tool before any message goes out, so a handler that calls back in finds no tip
// shown. If the tool had no text, the window was never made visible, and no TTN_POP is sent for
// it.
void hide(HWND window, ToolTipState& state) {
  if (state.current < 0) return;
  int shown = state.current;
  state.current = -1;
  if (!IsWindowVisible(window)) return;
  ShowWindow(window, SW_HIDE);
  NMHDR notice{window, state.tools[static_cast<std::size_t>(shown)].id, TTN_POP};
  SendMessageA(state.tools[static_cast<std::size_t>(shown)].window, WM_NOTIFY, notice.idFrom, reinterpret_cast<LPARAM>(&notice));
}

void show(HWND window, ToolTipState& state, std::size_t index, POINT screen) {
  // Set before the text is fetched. Further moves over the same tool then return early in relay,
  // even when its text is empty, so its window is not asked again for each move.
  state.current = static_cast<int>(index);
  std::string text = text_now(window, state, index);
  // While answering TTN_NEEDTEXT the window may have popped the tip or caused another to show;
  // this call then has nothing left to do.
  if (state.destroyed || state.current != static_cast<int>(index)) return;
  if (text.empty()) return;  // nothing to show: the tip stays hidden
  SetWindowTextA(window, text.c_str());
  // An estimate kept if measuring is not possible: 6 by 13 pixels a character, so "Save" counts as
  // 24 by 13.
  SIZE extent{static_cast<LONG>(text.size()) * 6, 13};
  if (HDC dc = GetDC(window)) {
    HGDIOBJ previous = SelectControlFont(dc, state);
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
  }
  // The tip goes 20 pixels below the mouse position. The extra 8 and 4 pixels are twice the insets
  // of 4 and 2 that WM_PAINT uses, so a text of 60 by 13 gets a window of 68 by 17.
  SetWindowPos(window, HWND_TOPMOST, screen.x, screen.y + 20, extent.cx + 8, extent.cy + 4,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  const Tool& tool = state.tools[index];
  NMHDR notice{window, tool.id, TTN_SHOW};
  SendMessageA(tool.window, WM_NOTIFY, notice.idFrom, reinterpret_cast<LPARAM>(&notice));
}

// The tool a relayed mouse message is over, or -1.
int tool_under(const ToolTipState& state, const MSG& message) {
  // Mouse coordinates are signed 16-bit values: a captured mouse left of the window can send
  // 0xFFFB, which must read as -5 and not 65531.
  POINT at{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(message.lParam))),
           static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(message.lParam)))};
  for (std::size_t i = 0; i < state.tools.size(); ++i) {
    const Tool& tool = state.tools[i];
    // Here the id is itself a window handle and the tool covers that whole window, so its
    // rectangle is not looked at.
    if (tool.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(tool.id) == message.hwnd) return static_cast<int>(i);
      continue;
    }
    if (tool.window != message.hwnd) continue;
    // Right and bottom edges are outside, so a point on the border of two adjoining tools belongs
    // to one of them. Where tools overlap, the one earlier in the list wins.
    if (at.x >= tool.rect.left && at.x < tool.rect.right && at.y >= tool.rect.top && at.y < tool.rect.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

void relay(HWND window, ToolTipState& state, const MSG* message) {
  if (!message) return;
  switch (message->message) {
    case WM_MOUSEMOVE: {
      // An inactive control behaves as if the mouse were over no tool, so a move hides what is
      // shown and shows nothing new.
      int tool = state.active ? tool_under(state, *message) : -1;
      // Moves within one tool stop here, which keeps the tip from flickering or following the
      // mouse.
      if (tool == state.current) return;
      hide(window, state);
      if (tool >= 0 && !state.destroyed) {
        POINT screen{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(message->lParam))),
                     static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(message->lParam)))};
        ClientToScreen(message->hwnd, &screen);
        show(window, state, static_cast<std::size_t>(tool), screen);
      }
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // A press or release removes the tip and leaves no current tool, so the next move over the
      // same tool shows it again.
      hide(window, state);
      return;
    default:
      return;
  }
}

}  // namespace tool_tip_control


LRESULT CALLBACK ToolTipProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace tool_tip_control;
  auto state = ControlStateFor<ToolTipState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint_info;
      HDC dc = BeginPaint(window, &paint_info);
      if (dc) {
        RECT client;
        GetClientRect(window, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
        FrameRect(dc, &client, GetSysColorBrush(COLOR_INFOTEXT));
        HGDIOBJ previous = SelectControlFont(dc, *state);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        // The window text is what show stored there, so a repaint does not ask the tool's window
        // again.
        std::string text = WindowTextOf(window);
        RECT inside{client.left + 4, client.top + 2, client.right, client.bottom};
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &inside, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
      }
      EndPaint(window, &paint_info);
      return 0;
    }
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_NCHITTEST:
      // Mouse input passes through to the window beneath, so the tip does not take clicks meant
      // for what it covers.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return 3;  // MA_NOACTIVATE
    case TTM_ACTIVATE:
      state->active = wparam != 0;
      if (!state->active) hide(window, *state);
      return 0;
    case TTM_ADDTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (!valid_info(info)) return FALSE;
      Tool tool;
      tool.flags = info->uFlags;
      tool.window = info->hwnd;
      tool.id = info->uId;
      tool.rect = info->rect;
      // The shorter record ends before lParam, so 0 is stored instead of reading past it.
      tool.param = info->cbSize == sizeof(TOOLINFOA) ? info->lParam : 0;
      take_text(tool, *info);
      // Adding a window and id already in the list replaces that tool in place, which keeps the
      // pair unique and the other indexes unchanged.
      int existing = find_tool(*state, tool.window, tool.id);
      if (existing >= 0) state->tools[static_cast<std::size_t>(existing)] = tool;
      else state->tools.push_back(tool);
      return TRUE;
    }
    case TTM_DELTOOLA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (!valid_info(info)) return 0;
      int index = find_tool(*state, info->hwnd, info->uId);
      if (index < 0) return 0;
      // Hidden while the tool is still in the list, because hide reads its id and window for
      // TTN_POP.
      if (state->current == index) hide(window, *state);
      if (state->destroyed) return 0;
      // Erasing shifts later tools down by one: with tool 3 shown and tool 1 deleted, the shown
      // tool is now number 2.
      if (state->current > index) --state->current;
      state->tools.erase(state->tools.begin() + index);
      return 0;
    }
    case TTM_NEWTOOLRECTA:
    case TTM_SETTOOLINFOA:
    case TTM_UPDATETIPTEXTA: {
      const auto* info = reinterpret_cast<const TOOLINFOA*>(lparam);
      if (!valid_info(info)) return 0;
      int index = find_tool(*state, info->hwnd, info->uId);
      if (index < 0) return 0;
      Tool& tool = state->tools[static_cast<std::size_t>(index)];
      // The three messages share the lookup and differ in what they take over: the rectangle, the
      // text, or both with the flags.
      if (message == TTM_NEWTOOLRECTA || message == TTM_SETTOOLINFOA) tool.rect = info->rect;
      if (message == TTM_SETTOOLINFOA) tool.flags = info->uFlags;
      if (message == TTM_UPDATETIPTEXTA || message == TTM_SETTOOLINFOA) take_text(tool, *info);
      return 0;
    }
    case TTM_GETTOOLINFOA:
    case TTM_GETCURRENTTOOLA: {
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      // TTM_GETCURRENTTOOL starts from the shown index and may come without a record;
      // TTM_GETTOOLINFO needs a valid one, since window and id are read from it.
      int index = message == TTM_GETCURRENTTOOLA ? state->current : (valid_info(info) ? find_tool(*state, info->hwnd, info->uId) : -1);
      if (index < 0) return FALSE;
      if (!valid_info(info)) return TRUE;  // TTM_GETCURRENTTOOL without a record asks whether one shows
      const Tool& tool = state->tools[static_cast<std::size_t>(index)];
      info->uFlags = tool.flags;
      info->hwnd = tool.window;
      info->uId = tool.id;
      info->rect = tool.rect;
      info->hinst = tool.module;
      if (tool.callback) info->lpszText = LPSTR_TEXTCALLBACKA;
      return TRUE;
    }
    case TTM_GETTEXTA: {
      // The caller's buffer is the classic 80 bytes.
      auto* info = reinterpret_cast<TOOLINFOA*>(lparam);
      if (!valid_info(info) || !info->lpszText) return 0;
      int index = find_tool(*state, info->hwnd, info->uId);
      std::string text;
      // An unknown tool and a callback tool both give an empty string: the callback's window is
      // not asked here.
      if (index >= 0) {
        const Tool& tool = state->tools[static_cast<std::size_t>(index)];
        text = tool.resource ? resource_text(tool.module, tool.resource_id) : tool.text;
      }
      CopyTextOut(text, info->lpszText, kToolTipTextCapacity);
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(state->tools.size());
    case TTM_RELAYEVENT:
      relay(window, *state, reinterpret_cast<const MSG*>(lparam));
      return 0;
    case TTM_POP:
      hide(window, *state);
      return 0;
    // Accepted without effect: the tip is drawn on a single line and relay shows it without
    // waiting.
    case TTM_SETMAXTIPWIDTH:
    case TTM_SETDELAYTIME:
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace platform::ui
