// The "RICHEDIT" class: the edit control's text, selection and scrolling with
// one character format for the whole text and a background colour of its
// own. The class is registered by the module that carries it.
#include <cstring>

#include "platform/ui/controls/edit_state.h"
#include "platform/ui/painting.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace rich_edit_control {

// Adds the rich edit's own messages to the edit control and hands the others to EditMessage, which
// works on the same EditState. One CHARFORMATA in that state describes the whole text, and
// format_font is derived from it, so a change of format must be followed by rebuild_font, a new
// layout and a repaint, as EM_SETCHARFORMAT does. The font is made at WM_NCCREATE, replaced on
// each format change and deleted at WM_NCDESTROY.
constexpr DWORD kSupportedMask =
    CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;

CHARFORMATA default_format() {
  CHARFORMATA format{};
  format.cbSize = sizeof format;
  format.dwMask = kSupportedMask;
  format.dwEffects = CFE_AUTOCOLOR;
  format.yHeight = 160;  // 8 points
  format.crTextColor = GetSysColor(COLOR_WINDOWTEXT);
  format.bCharSet = ANSI_CHARSET;
  std::strcpy(format.szFaceName, "MS Sans Serif");
  return format;
}

// The font the format stands for, at 96 dots per inch.
void rebuild_font(EditState& state) {
  // The state owns the font, so the old one is deleted before its handle is overwritten.
  if (state.format_font) DeleteObject(state.format_font);
  LOGFONTA font{};
  // Heights are kept in twips, 1440 to the inch: 160 * 96 / 1440 gives 10 pixels, rounded down.
  // The minus sign asks for the height of the characters and not of the whole line.
  font.lfHeight = -static_cast<LONG>(state.format.yHeight * 96 / 1440);
  font.lfWeight = (state.format.dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = (state.format.dwEffects & CFE_ITALIC) ? 1 : 0;
  font.lfUnderline = (state.format.dwEffects & CFE_UNDERLINE) ? 1 : 0;
  font.lfStrikeOut = (state.format.dwEffects & CFE_STRIKEOUT) ? 1 : 0;
  font.lfCharSet = state.format.bCharSet;
  std::memcpy(font.lfFaceName, state.format.szFaceName, LF_FACESIZE);
  // A name that fills the whole array carries no terminator, so one is forced.
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  state.format_font = CreateFontIndirectA(&font);
}

// Takes the fields the mask names from a caller's format.
void merge_format(EditState& state, const CHARFORMATA& given) {
  CHARFORMATA& format = state.format;
  DWORD effects = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  DWORD mask = given.dwMask & effects;
  // Effects named by the mask come from the caller and the others stay: with bold stored, a format
  // that masks and sets italic alone leaves bold and italic.
  format.dwEffects = (format.dwEffects & ~mask) | (given.dwEffects & mask);
  // The automatic colour goes with the colour bit, so giving a colour without CFE_AUTOCOLOR also
  // switches the automatic colour off.
  if (given.dwMask & CFM_COLOR)
    format.dwEffects = (format.dwEffects & ~CFE_AUTOCOLOR) | (given.dwEffects & CFE_AUTOCOLOR);
  if (given.dwMask & CFM_COLOR) format.crTextColor = given.crTextColor;
  if (given.dwMask & CFM_SIZE) format.yHeight = given.yHeight;
  if (given.dwMask & CFM_OFFSET) format.yOffset = given.yOffset;
  if (given.dwMask & CFM_CHARSET) format.bCharSet = given.bCharSet;
  if (given.dwMask & CFM_FACE) {
    std::memcpy(format.szFaceName, given.szFaceName, LF_FACESIZE);
    format.szFaceName[LF_FACESIZE - 1] = 0;
    format.bPitchAndFamily = given.bPitchAndFamily;
  }
}

}  // namespace rich_edit_control


LRESULT CALLBACK RichEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using namespace rich_edit_control;
  auto state = ControlStateFor<EditState>(window, message);
  if (!state) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_NCCREATE:
      // Done while the window is being created, so that later messages find a format and a font in
      // place.
      state->rich = true;
      state->format = default_format();
      rebuild_font(*state);
      return DefWindowProcA(window, message, wparam, lparam);
    case WM_NCDESTROY:
      if (state->format_font) DeleteObject(state->format_font);
      state->format_font = nullptr;
      return DefWindowProcA(window, message, wparam, lparam);
    case EM_SETCHARFORMAT: {
      const auto* given = reinterpret_cast<const CHARFORMATA*>(lparam);
      // The caller must fill in cbSize first; a structure of another size is refused with 0 and
      // nothing changes.
      if (!given || given->cbSize != sizeof(CHARFORMATA)) return 0;
      // One format holds the whole text, whichever range the caller names.
      merge_format(*state, *given);
      // The font comes before the layout, which has to run with the new one.
      rebuild_font(*state);
      LayoutEdit(window, *state);
      InvalidateRect(window, nullptr, TRUE);
      return 1;
    }
    case EM_GETCHARFORMAT: {
      auto* out = reinterpret_cast<CHARFORMATA*>(lparam);
      if (!out || out->cbSize != sizeof(CHARFORMATA)) return 0;
      *out = state->format;
      out->dwMask = kSupportedMask;
      return static_cast<LRESULT>(kSupportedMask);
    }
    case EM_SETBKGNDCOLOR: {
      // The old colour is worked out before either field changes, because it is the answer. Going
      // over to the system colour leaves the control's own colour stored.
      COLORREF previous = state->system_background ? GetSysColor(COLOR_WINDOW) : state->background;
      state->system_background = wparam != 0;
      if (!wparam) state->background = static_cast<COLORREF>(lparam);
      InvalidateRect(window, nullptr, TRUE);
      return static_cast<LRESULT>(previous);
    }
    case EM_HIDESELECTION:
      // Repeating the present setting causes no repaint.
      if (state->selection_hidden != (wparam != 0)) {
        state->selection_hidden = wparam != 0;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case EM_EXGETSEL: {
      auto* range = reinterpret_cast<CHARRANGE*>(lparam);
      if (!range) return 0;
      DWORD start = 0, end = 0;
      // EM_GETSEL fills two DWORDs through pointers, so the range goes through locals before it is
      // stored as a CHARRANGE.
      EditMessage(window, *state, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      *range = CHARRANGE{static_cast<LONG>(start), static_cast<LONG>(end)};
      return 0;
    }
    case EM_EXSETSEL: {
      const auto* range = reinterpret_cast<const CHARRANGE*>(lparam);
      if (!range) return 0;
      EditMessage(window, *state, EM_SETSEL, static_cast<WPARAM>(range->cpMin), static_cast<LPARAM>(range->cpMax));
      DWORD start = 0, end = 0;
      // The range passed in may use special values such as -1 for the end of the text, so the
      // selection is read back and its real end returned.
      EditMessage(window, *state, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      return static_cast<LRESULT>(end);
    }
    default:
      return EditMessage(window, *state, message, wparam, lparam);
  }
}

}  // namespace platform::ui
