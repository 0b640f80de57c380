// Internal to the edit controls: the text, selection and layout that "Edit"
// and "RICHEDIT" share, and the one entry both procedures go through.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/control_state.h"
#include "platform/ui/richedit.h"

namespace platform::ui {

struct EditLine {
  std::size_t start;   // offset of the line's first character
  std::size_t length;  // characters shown, without the line break
};

struct EditState : ControlState {
  bool rich = false;
  std::string text;
  std::size_t anchor = 0;  // where the selection began
  std::size_t caret = 0;   // where it ends; the caret sits here
  std::size_t limit = 30000;
  bool modified = false;
  bool focused = false;
  bool tracking = false;
  int first_line = 0;
  std::vector<EditLine> lines;
  bool in_layout = false;
  // Rich edit only.
  CHARFORMATA format{};
  COLORREF background = 0;
  bool system_background = true;
  bool selection_hidden = false;  // EM_HIDESELECTION: the selection is never drawn
  HFONT format_font = nullptr;
};

// Handles a message for either class.
LRESULT EditMessage(HWND window, EditState& state, UINT message, WPARAM wparam, LPARAM lparam);
// Lays the text out in lines for the client width and updates the vertical scroll bar.
void LayoutEdit(HWND window, EditState& state);

}  // namespace platform::ui
