// The "Edit" class: single- and multi-line text with a selection and a
// caret, read-only on request. Multi-line text without ES_AUTOHSCROLL wraps
// at word boundaries to the client width; the vertical scroll bar follows the
// lines when the control has WS_VSCROLL.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls/edit_state.h"
#include "platform/ui/internal/gdi_objects.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace edit_control {

// Keeps an edit control's text as one byte string and derives from it the list of lines that
// painting, mouse hits and caret placement read. EditProcedure finds the window's state and hands
// the message to EditMessage, which sends keys to key_down and typed characters to character. An
// edit runs in two steps: replace_selection alters the text and offsets, then changed rebuilds the
// lines, moves the caret, repaints and notifies. Between the two steps state.lines still describes
// the old text. The selection is the span between anchor and caret, both byte offsets into the
// text, and it is empty when they are equal.
constexpr int kMargin = 2;
constexpr WPARAM kKeyEnd = 0x23;
constexpr WPARAM kKeyHome = 0x24;
constexpr WPARAM kKeyDelete = 0x2E;

struct CharacterCell {
  int width;
  int height;
};

// A rich edit's format font wins over the font given by WM_SETFONT, and the stock GUI font is the
// last resort. None of the three is deleted here.
HFONT font_of(const EditState& state) {
  if (state.rich && state.format_font) return state.format_font;
  return state.font ? state.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Every character advances by the same width in this window system, so one
// measurement gives the whole layout.
CharacterCell cell_of(HWND window, const EditState& state) {
  // These sizes stand in when no device context or metrics can be had. Measured sizes are raised
  // to at least 1, because offset_at and LayoutEdit divide by them.
  CharacterCell cell{6, 13};
  HDC dc = GetDC(window);
  if (!dc) return cell;
  HGDIOBJ previous = SelectObject(dc, font_of(state));
  TEXTMETRICA metrics{};
  if (GetTextMetricsA(dc, &metrics)) cell = {std::max<int>(1, metrics.tmAveCharWidth), std::max<int>(1, metrics.tmHeight)};
  // The font has to leave the device context before the context is released.
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return cell;
}

bool multiline(HWND window) { return ControlStyle(window) & ES_MULTILINE; }
// Both tests read the window style afresh on each call, so a style changed by EM_SETREADONLY
// counts from the next key or repaint on.
bool read_only(HWND window) { return ControlStyle(window) & ES_READONLY; }

// The anchor lies after the caret when the selection was made backwards, so code that needs an
// ordered range goes through these two. The range is half open: the end offset is not part of it.
std::size_t selection_start(const EditState& state) { return std::min(state.anchor, state.caret); }
std::size_t selection_end(const EditState& state) { return std::max(state.anchor, state.caret); }

// The last character boundary at or before `cut` (a line never ends inside a
// double-byte character), but at least one whole character after `from`.
std::size_t character_boundary(const std::string& text, std::size_t from, std::size_t cut) {
  std::size_t at = from;
  while (at < cut) {
    std::size_t step = IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    if (at + step > cut && at > from) break;
    at += step;
  }
  return at;
}

// Splits at line feeds first and then wraps each paragraph to the given number of columns, where 0
// means no wrapping. There is at least one line, even for empty text, and text ending in a line
// feed gets an empty last line. "a\r\nb" gives the lines {0,1} and {3,1}: the break characters
// belong to no line.
std::vector<EditLine> break_lines(const std::string& text, std::size_t columns) {
  std::vector<EditLine> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::size_t paragraph_end = end == std::string::npos ? text.size() : end;
    std::size_t shown_end = paragraph_end;
    if (shown_end > start && text[shown_end - 1] == '\r') --shown_end;
    std::size_t at = start;
    while (columns && shown_end - at > columns) {
      std::size_t cut = character_boundary(text, at, at + columns);
      // The search includes the cut itself, so a space just past the last column stays on the line
      // it ends. "hello world foo" at 5 columns finds the space at 5 and gives {0,6}, then {6,6}
      // and {12,3}.
      std::size_t space = text.rfind(' ', cut);
      // A space from before this line must not count, as it would move the break backwards. A word
      // with no usable space is split at the cut.
      std::size_t next = (space != std::string::npos && space >= at && space + 1 > at) ? space + 1 : cut;
      if (next <= at) next = cut;
      lines.push_back(EditLine{at, next - at});
      at = next;
    }
    lines.push_back(EditLine{at, shown_end - at});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Searches from the end for the last line that starts at or before the offset. An offset where a
// wrapped line ends and the next starts therefore belongs to the later line, an offset inside a CR
// LF pair to the line before it, and one past the text to the last line.
std::size_t line_of(const EditState& state, std::size_t offset) {
  for (std::size_t i = state.lines.size(); i-- > 0;)
    if (state.lines[i].start <= offset) return i;
  return 0;
}

void place_caret(HWND window, EditState& state) {
  // The caret is created on WM_SETFOCUS and destroyed on WM_KILLFOCUS, so without the focus there
  // is none of ours to move.
  if (!state.focused) return;
  CharacterCell cell = cell_of(window, state);
  std::size_t line = line_of(state, state.caret);
  int column = static_cast<int>(state.caret - (state.lines.empty() ? 0 : state.lines[line].start));
  // The row is relative to the first visible line. A caret scrolled out of view simply gets a
  // position outside the client area.
  SetCaretPos(kMargin + column * cell.width, (static_cast<int>(line) - state.first_line) * cell.height);
}

// The second half of an edit. Layout comes first because place_caret looks up its line in
// state.lines, and the notice comes last, when lines, caret and modified flag already agree with
// the new text. Pass by_user as false for text set by the program, which leaves the modified flag
// as it was.
void changed(HWND window, EditState& state, bool by_user) {
  if (state.destroyed) return;
  LayoutEdit(window, state);
  place_caret(window, state);
  InvalidateRect(window, nullptr, TRUE);
  if (by_user) state.modified = true;
  // The rich edit sends change notices only to those who ask for them.
  if (!state.rich && !state.destroyed) NotifyCommand(window, EN_CHANGE);
}

// Offsets past the end are pulled back to the text size, so the later substr and index operations
// stay in range. The text is unchanged, so no new layout is needed, just a repaint for the
// highlight.
void select(HWND window, EditState& state, std::size_t anchor, std::size_t caret) {
  state.anchor = std::min(anchor, state.text.size());
  state.caret = std::min(caret, state.text.size());
  place_caret(window, state);
  InvalidateRect(window, nullptr, FALSE);
}

// Replaces the selection with text, within the limit; false when nothing fit.
bool replace_selection(HWND window, EditState& state, std::string text) {
  // Both ends are taken before the text changes, since they are computed from the anchor and caret
  // that are overwritten below.
  std::size_t start = selection_start(state), end = selection_end(state);
  if (!multiline(window)) {
    // A single-line control keeps what comes before the first line break and drops the rest.
    std::size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos) text.resize(cut);
  }
  // The selected text is about to go, so its length counts as free room. With a limit of 10, 8
  // characters and 3 of them selected, 5 remain and 5 more fit. The comparison comes before the
  // subtraction because the sizes are unsigned: text already over the limit gives 0 rather than a
  // huge number.
  std::size_t room = state.limit > state.text.size() - (end - start) ? state.limit - (state.text.size() - (end - start)) : 0;
  bool truncated = text.size() > room;
  if (truncated) text.resize(room);
  state.text.replace(start, end - start, text);
  state.anchor = state.caret = start + text.size();
  // Hands the new text to the default procedure directly. Sending WM_SETTEXT to the window instead
  // would run this control's own handler, which resets the selection and the modified flag.
  DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
  if (truncated && !state.rich) NotifyCommand(window, EN_MAXTEXT);
  // Deleting a selection counts as a change even when no new text went in.
  return !text.empty() || end > start;
}

void paint(HWND window, EditState& state, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  bool quiet = read_only(window) || !IsWindowEnabled(window);
  HBRUSH brush;
  HBRUSH own_brush = nullptr;
  if (state.rich) {
    // This brush is created for one paint and deleted at the end. The brush from ControlBrush in
    // the other branch is not ours to delete, which is why own_brush stays null there.
    own_brush = CreateSolidBrush(state.system_background ? GetSysColor(COLOR_WINDOW) : state.background);
    brush = own_brush;
    SetTextColor(dc, (state.format.dwEffects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : state.format.crTextColor);
  } else {
    brush = ControlBrush(window, dc, quiet ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, quiet ? COLOR_BTNFACE : COLOR_WINDOW);
  }
  FillRect(dc, &client, brush);
  HGDIOBJ previous_font = SelectObject(dc, font_of(state));
  CharacterCell cell = cell_of(window, state);
  // Each byte is shown as one asterisk, so the masked line has the length of the real one and
  // columns and selection still match.
  bool password = !state.rich && (ControlStyle(window) & ES_PASSWORD);
  bool show_selection = !state.selection_hidden && (state.focused || (ControlStyle(window) & ES_NOHIDESEL));
  std::size_t sel_start = selection_start(state), sel_end = selection_end(state);
  SetBkMode(dc, TRANSPARENT);
  // Read after the colours above are set up and before the first run, because selected runs
  // overwrite the text colour of the device context and later runs need the original back.
  COLORREF text_colour = GetTextColor(dc);
  for (std::size_t i = static_cast<std::size_t>(std::max(0, state.first_line)); i < state.lines.size(); ++i) {
    int y = (static_cast<int>(i) - state.first_line) * cell.height;
    if (y >= client.bottom) break;
    const EditLine& line = state.lines[i];
    std::string shown = password ? std::string(line.length, '*') : state.text.substr(line.start, line.length);
    // The line in up to three runs: before, inside and after the selection.
    std::size_t from = line.start, to = line.start + line.length;
    // Clamping the selection to the line gives the run borders. For a line from 0 to 11 and a
    // selection from 3 to 8 the runs are 0-3, 3-8 and 8-11. A selection that misses the line
    // collapses to a == b, and the next statement then makes the whole line the first run.
    std::size_t a = std::clamp(sel_start, from, to), b = std::clamp(sel_end, from, to);
    if (!show_selection || a == b) a = b = to;
    auto run = [&](std::size_t begin, std::size_t finish, bool selected) {
      if (finish <= begin) return;
      int x = kMargin + static_cast<int>(begin - from) * cell.width;
      if (selected) {
        RECT back{x, y, x + static_cast<int>(finish - begin) * cell.width, y + cell.height};
        FillRect(dc, &back, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(dc, text_colour);
      }
      // The string holds just this line, so the text offset is made relative to the line start.
      TextOutA(dc, x, y, shown.data() + (begin - from), static_cast<int>(finish - begin));
    };
    run(from, a, false);
    run(a, b, true);
    run(b, to, false);
  }
  SelectObject(dc, previous_font);
  if (own_brush) DeleteObject(own_brush);
}

// Turns a mouse position into a text offset. It needs at least one line, since the clamp would
// otherwise get an upper bound below its lower one; break_lines provides that once a layout has
// run.
std::size_t offset_at(HWND window, EditState& state, LPARAM lparam) {
  CharacterCell cell = cell_of(window, state);
  // The casts to SHORT keep the sign: with the mouse captured, positions left of or above the
  // client area arrive as negative numbers.
  int x = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lparam)));
  int y = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lparam)));
  int line = std::clamp(y / cell.height + state.first_line, 0, static_cast<int>(state.lines.size()) - 1);
  const EditLine& at = state.lines[static_cast<std::size_t>(line)];
  // Adding half a cell picks the nearer gap between characters. At a cell width of 6, x = 10 gives
  // (10 - 2 + 3) / 6 = 1 and x = 11 gives 2, as the middle of the second character is at 11.
  int column = std::clamp((x - kMargin + cell.width / 2) / cell.width, 0, static_cast<int>(at.length));
  return at.start + static_cast<std::size_t>(column);
}

// Movement keys compute a new caret offset and meet at the select call at the end, while Delete
// edits the text and returns before it. Other keys leave without a repaint.
void key_down(HWND window, EditState& state, WPARAM key) {
  bool extend = GetKeyState(VK_SHIFT) < 0;
  std::size_t caret = state.caret;
  std::size_t line = line_of(state, caret);
  switch (key) {
    case VK_LEFT:
      if (caret > 0) --caret;
      // A CR LF pair is crossed in one step. In "a\r\nb" the caret goes from 3 to 2, sees the line
      // feed there with a carriage return before it, and ends at 1.
      if (caret > 0 && state.text[caret] == '\n' && state.text[caret - 1] == '\r') --caret;
      break;
    case VK_RIGHT:
      if (caret < state.text.size()) ++caret;
      if (caret < state.text.size() && state.text[caret - 1] == '\r' && state.text[caret] == '\n') ++caret;
      break;
    case kKeyHome:
      caret = state.lines[line].start;
      break;
    case kKeyEnd:
      // Home and End work on the line as displayed, so in wrapped text they stop at the wrap and
      // not at the paragraph's end.
      caret = state.lines[line].start + state.lines[line].length;
      break;
    case VK_UP:
    case VK_DOWN: {
      if (!multiline(window)) return;
      std::size_t column = caret - state.lines[line].start;
      if (key == VK_UP && line == 0) return;
      if (key == VK_DOWN && line + 1 >= state.lines.size()) return;
      const EditLine& target = state.lines[key == VK_UP ? line - 1 : line + 1];
      // The column is cut to the target line's length. It is not remembered, so going through a
      // short line loses the original column.
      caret = target.start + std::min(column, target.length);
      break;
    }
    case kKeyDelete:
      if (read_only(window)) return;
      if (selection_start(state) == selection_end(state)) {
        if (state.caret >= state.text.size()) return;
        std::size_t next = state.caret + 1;
        if (state.text[state.caret] == '\r' && next < state.text.size() && state.text[next] == '\n') ++next;
        // With nothing selected, the character after the caret becomes the selection, and the
        // common replacement code below removes it. Backspace in character does the same in the
        // other direction.
        state.anchor = next;
      }
      if (replace_selection(window, state, {})) changed(window, state, true);
      return;
    default:
      return;
  }
  // With Shift held the anchor stays and the selection grows or shrinks; otherwise the anchor
  // follows the caret and the selection is gone.
  select(window, state, extend ? state.anchor : caret, caret);
}

void character(HWND window, EditState& state, WPARAM code) {
  if (read_only(window)) return;
  char c = static_cast<char>(code);
  if (c == '\b') {
    if (selection_start(state) == selection_end(state)) {
      if (state.caret == 0) return;
      std::size_t back = state.caret - 1;
      if (back > 0 && state.text[back] == '\n' && state.text[back - 1] == '\r') --back;
      state.anchor = back;
    }
    if (replace_selection(window, state, {})) changed(window, state, true);
    return;
  }
  std::string typed;
  if (c == '\r') {
    if (!multiline(window)) return;
    // Enter is stored as a CR LF pair, the form that the cursor keys, Delete and Backspace treat
    // as one unit.
    typed = "\r\n";
  } else if (static_cast<unsigned char>(c) >= 0x20) {
    DWORD style = ControlStyle(window);
    if ((style & ES_NUMBER) && (c < '0' || c > '9')) return;
    if (style & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (style & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    typed = std::string(1, c);
  } else {
    // The remaining control codes, among them tab and line feed, insert nothing.
    return;
  }
  if (replace_selection(window, state, typed)) changed(window, state, true);
}

}  // namespace edit_control


// Rebuilds state.lines, clamps the first visible line and sets the scroll bar. Call it after any
// change of text, font or client size, since the other functions trust state.lines to match the
// text.
void LayoutEdit(HWND window, EditState& state) {
  using namespace edit_control;
  // Showing or hiding the scroll bar resizes the client area, and the WM_SIZE that follows leads
  // back here. The flag turns that nested call away, and the second pass does its work.
  if (state.in_layout) return;
  state.in_layout = true;
  // A second pass is needed when the bar appeared or vanished, as the text then has a different
  // width to wrap to. Stopping at two keeps a text that fits just without the bar from switching
  // back and forth.
  for (int pass = 0; pass < 2; ++pass) {
    RECT client;
    GetClientRect(window, &client);
    CharacterCell cell = cell_of(window, state);
    DWORD style = ControlStyle(window);
    bool wraps = (style & ES_MULTILINE) && !(style & ES_AUTOHSCROLL);
    // At least one column is kept, since 0 would tell break_lines not to wrap. A client width of
    // 100 and a cell width of 6 give (100 - 4) / 6 = 16 columns.
    std::size_t columns = wraps ? static_cast<std::size_t>(std::max(1, (client.right - 2 * kMargin) / cell.width)) : 0;
    state.lines = break_lines(state.text, columns);
    if (!(style & ES_MULTILINE)) break;
    int visible = std::max(1, client.bottom / cell.height);
    int total = static_cast<int>(state.lines.size());
    state.first_line = std::clamp(state.first_line, 0, std::max(0, total - visible));
    bool bar_before = style & WS_VSCROLL;
    bool wants_bar = total > visible;
    if (!bar_before && !wants_bar) break;
    // With 20 lines and 5 visible the range is 0 to 19 with a page of 5, so the thumb stops at 15,
    // the same maximum as the clamp of first_line above. An empty range and page make the bar
    // disappear.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, wants_bar ? total - 1 : 0,
                    wants_bar ? static_cast<UINT>(visible) : 0U, state.first_line, 0};
    SetScrollInfo(window, SB_VERT, &info, TRUE);
    bool bar_after = ControlStyle(window) & WS_VSCROLL;
    if (bar_after == bar_before) break;  // the client width stayed: the layout holds
  }
  state.in_layout = false;
}

LRESULT EditMessage(HWND window, EditState& state, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace edit_control;
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      state.text = create && create->lpszName ? create->lpszName : "";
      if (!multiline(window)) {
        std::size_t cut = state.text.find_first_of("\r\n");
        if (cut != std::string::npos) state.text.resize(cut);
      }
      LayoutEdit(window, state);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint_info;
      HDC dc = BeginPaint(window, &paint_info);
      if (dc) paint(window, state, dc);
      EndPaint(window, &paint_info);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased, because paint fills the whole client area itself;
      // erasing as well would flicker.
      return 1;
    case WM_SIZE:
      LayoutEdit(window, state);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // A multi-line control asks for all keys so that a dialog does not take Enter for its
      // default button.
      if (multiline(window)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT:
      state.font = reinterpret_cast<HFONT>(wparam);
      LayoutEdit(window, state);
      if (LOWORD(static_cast<DWORD_PTR>(lparam))) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state.font);
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lparam);
      state.text = text ? text : "";
      if (!multiline(window)) {
        std::size_t cut = state.text.find_first_of("\r\n");
        if (cut != std::string::npos) state.text.resize(cut);
      }
      // The old offsets may lie past the end of the new text, so they are reset before changed
      // places the caret from them.
      state.anchor = state.caret = 0;
      state.first_line = 0;
      state.modified = false;
      DefWindowProcA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(state.text.c_str()));
      changed(window, state, false);
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyTextOut(state.text, reinterpret_cast<char*>(lparam), wparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(state.text.size());
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS: {
      // Set before place_caret, which does nothing without the focus. The caret must likewise
      // exist before it is positioned and shown.
      state.focused = true;
      CharacterCell cell = cell_of(window, state);
      CreateCaret(window, nullptr, 1, cell.height);
      place_caret(window, state);
      ShowCaret(window);
      InvalidateRect(window, nullptr, FALSE);
      if (!state.rich) NotifyCommand(window, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS:
      state.focused = false;
      DestroyCaret();
      InvalidateRect(window, nullptr, FALSE);
      if (!state.rich) NotifyCommand(window, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(window);
      // SetFocus delivers focus messages before it returns, and a parent's handler for them may
      // destroy this window.
      if (state.destroyed) return 0;
      std::size_t at = offset_at(window, state, lparam);
      select(window, state, (wparam & MK_SHIFT) ? state.anchor : at, at);
      state.tracking = true;
      // The capture keeps mouse moves coming when the pointer leaves the window, so a drag can go
      // on outside it.
      SetCapture(window);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (state.tracking) select(window, state, state.anchor, offset_at(window, state, lparam));
      return 0;
    case WM_LBUTTONUP:
      if (state.tracking) {
        state.tracking = false;
        if (GetCapture() == window) ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN:
      key_down(window, state, wparam);
      return 0;
    case WM_CHAR:
      character(window, state, wparam);
      return 0;
    case WM_VSCROLL: {
      if (!multiline(window)) return 0;
      int line = state.first_line;
      switch (LOWORD(wparam)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= 4; break;
        case SB_PAGEDOWN: line += 4; break;
        case SB_TOP: line = 0; break;
        case SB_BOTTOM: line = static_cast<int>(state.lines.size()); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: line = HIWORD(wparam); break;
        default: return 0;
      }
      // The line may be out of range here, such as -1 after SB_LINEUP at the top. LayoutEdit
      // clamps it, so SetScrollPos below must come after that call. With 20 lines and 5 visible,
      // SB_BOTTOM asks for 20 and gets 15.
      state.first_line = line;
      LayoutEdit(window, state);
      SetScrollPos(window, SB_VERT, state.first_line, TRUE);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case EM_GETSEL: {
      auto start = static_cast<DWORD>(selection_start(state)), end = static_cast<DWORD>(selection_end(state));
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = start;
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = end;
      // The packed result has 16 bits for each end, so offsets above 65535 are reported as 65535.
      // The full values go through the two optional pointers.
      return MAKELONG(static_cast<WORD>(std::min<DWORD>(start, 0xFFFF)), static_cast<WORD>(std::min<DWORD>(end, 0xFFFF)));
    }
    case EM_SETSEL: {
      // Start -1 takes the selection away; an end of -1 (or past the text) is the end.
      auto start = static_cast<LONG_PTR>(static_cast<int>(wparam));
      auto end = static_cast<LONG_PTR>(static_cast<int>(lparam));
      std::size_t size = state.text.size();
      if (start < 0) {
        select(window, state, state.caret, state.caret);
        return 0;
      }
      std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(start), size);
      std::size_t to = end < 0 ? size : std::min<std::size_t>(static_cast<std::size_t>(end), size);
      // The order is kept: a start of 5 and an end of 2 put the caret at 2, while EM_GETSEL still
      // reports 2 and 5. A start of 0 with an end of -1 selects everything.
      select(window, state, from, to);
      return 0;
    }
    case EM_REPLACESEL:
      // Read-only is checked in key_down and character, not here, so a program can still insert
      // text into a read-only control.
      replace_selection(window, state, lparam ? reinterpret_cast<const char*>(lparam) : "");
      changed(window, state, false);
      return 0;
    case EM_SETREADONLY: {
      DWORD style = ControlStyle(window);
      SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(wparam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETMODIFY:
      return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      state.modified = wparam != 0;
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. The limit applies to later insertions; text already
      // present is not shortened.
      state.limit = wparam ? static_cast<std::size_t>(wparam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(state.limit);
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(state.lines.size());
    case EM_LINEINDEX: {
      auto line = static_cast<int>(wparam);
      if (line < 0) line = static_cast<int>(line_of(state, state.caret));
      if (static_cast<std::size_t>(line) >= state.lines.size()) return -1;
      return static_cast<LRESULT>(state.lines[static_cast<std::size_t>(line)].start);
    }
    case EM_LINELENGTH: {
      auto offset = static_cast<int>(wparam);
      // The parameter is a character offset, not a line number; a negative one means the caret's
      // line. The length of a wrapped line includes the space it was broken at.
      std::size_t line = line_of(state, offset < 0 ? state.caret : static_cast<std::size_t>(offset));
      return static_cast<LRESULT>(state.lines[line].length);
    }
    case EM_LINEFROMCHAR: {
      auto offset = static_cast<int>(wparam);
      return static_cast<LRESULT>(line_of(state, offset < 0 ? state.caret : static_cast<std::size_t>(offset)));
    }
    case EM_GETFIRSTVISIBLELINE:
      return state.first_line;
    case EM_SCROLLCARET: {
      RECT client;
      GetClientRect(window, &client);
      int visible = std::max(1, client.bottom / cell_of(window, state).height);
      int line = static_cast<int>(line_of(state, state.caret));
      if (line < state.first_line) state.first_line = line;
      else if (line >= state.first_line + visible) state.first_line = line - visible + 1;
      LayoutEdit(window, state);
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETRECT: {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      if (!rect) return 0;
      GetClientRect(window, rect);
      rect->left += kMargin;
      rect->right -= kMargin;
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace edit_control;
  auto state = ControlStateFor<EditState>(window, message);
  // Messages that arrive while the window has no state go to the default procedure.
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  return EditMessage(window, *state, message, wparam, lparam);
}

}  // namespace platform::ui
