// The scripted user of the wizard's pages: for each page that opens it notes
// what the page shows, then does the next step of its script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "entry/ink_wizard_state.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/richedit.h"
#include "platform/ui/responder.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user.h"

namespace inkwizard::testing {

// What one page showed before its step ran. The strings and numbers are copies and outlast the
// page; the control's handle belongs to the page, so after the run it only tells that a control
// was found.
struct PageSeen {
  std::string caption;
  std::string text;
  std::string main_label;
  std::string second_label;  // empty while hidden
  bool picture_shown = false;
  bool placeholder_shown = false;
  std::vector<int> shown_but_always_hidden;
  RECT rect{};
  bool text_bordered = false;
  bool text_scrolls = false;
  CHARFORMATA format{};
  COLORREF text_background = 0;
  HWND text_control = nullptr;
};

// Texts beyond 599 characters are cut, the last byte being the terminator.
inline std::string WindowText(HWND window) {
  char buffer[600] = "";
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

inline PageSeen LookAt(HWND page) {
  PageSeen seen;
  seen.caption = WindowText(page);
  HWND text = FindWindowExA(page, nullptr, "RICHEDIT", nullptr);
  seen.text_control = text;
  if (text) {
    seen.text = WindowText(text);
    seen.text_bordered = GetWindowLongA(text, GWL_STYLE) & WS_BORDER;
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    // The call's own answer is kept, not the range: it fails when the control has no vertical
    // scroll bar.
    seen.text_scrolls = GetScrollInfo(text, SB_VERT, &info);
    // The control reads the structure's size to tell which version it was given, so this comes
    // before the message.
    seen.format.cbSize = sizeof seen.format;
    SendMessageA(text, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&seen.format));
    // Setting the colour answers the previous one; set back what it was.
    seen.text_background = static_cast<COLORREF>(SendMessageA(text, EM_SETBKGNDCOLOR, 0, 0));
    SendMessageA(text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(seen.text_background));
  }
  seen.main_label = WindowText(GetDlgItem(page, 20100));
  // A hidden button leaves the label empty, so comparing with an empty string also checks that it
  // is hidden.
  if (IsWindowVisible(GetDlgItem(page, 20101))) seen.second_label = WindowText(GetDlgItem(page, 20101));
  seen.picture_shown = IsWindowVisible(GetDlgItem(page, 20310));
  seen.placeholder_shown = IsWindowVisible(GetDlgItem(page, 20301));
  for (int id : {20102, 20103, 20300, 20302, 20303, 20304, 20312, 20313, 20314, 20315, 20316})
    if (IsWindowVisible(GetDlgItem(page, id))) seen.shown_but_always_hidden.push_back(id);
  GetWindowRect(page, &seen.rect);
  return seen;
}

// The page keeps its record's address in its user data. Use the pointer only inside a step, while
// the page is open.
inline INKWIZSTATE* PageRecord(HWND page) {
  return reinterpret_cast<INKWIZSTATE*>(GetWindowLongPtrA(page, GWLP_USERDATA));
}

using PageStep = std::function<void(HWND page)>;

inline PageStep Click(int id) {
  return [id](HWND page) { EXPECT_TRUE(platform::ui::ClickControl(page, id)); };
}
inline PageStep Escape() {
  return [](HWND) { EXPECT_TRUE(platform::ui::PressKeys({VK_ESCAPE})); };
}
// Posts rather than sends, so the step returns first and the page closes when its own loop takes
// the message.
inline PageStep CloseBox() {
  return [](HWND page) { PostMessageA(page, WM_SYSCOMMAND, SC_CLOSE, 0); };
}

// Installs itself as the responder: notes each page and runs the steps in turn.
class PageWalker {
 public:
  // The responder holds a pointer to this walker, so the walker must stay alive until the wizard's
  // call has returned.
  explicit PageWalker(std::vector<PageStep> steps) : steps_(std::move(steps)) {
    platform::ui::SetResponder([this](platform::ui::ModalEvent& event) {
      // A message box, another template or a page beyond the end of the script fails the test and
      // is answered with cancel, so the call ends instead of waiting.
      if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 20000 || next_ >= steps_.size()) {
        ADD_FAILURE() << "unexpected " << platform::ui::ModalKindName(event.kind) << " \"" << event.caption << "\"";
        event.Answer(2);
        return;
      }
      // Looks first, because the step may close the page or move it.
      seen_.push_back(LookAt(event.window));
      // The counter moves on before the step's body runs, so steps_done counts steps begun, and a
      // page opened from within a step would get the next one.
      steps_[next_++](event.window);
    });
  }
  const std::vector<PageSeen>& seen() const { return seen_; }
  std::size_t steps_done() const { return next_; }

 private:
  std::vector<PageStep> steps_;
  std::size_t next_ = 0;
  std::vector<PageSeen> seen_;
};

}  // namespace inkwizard::testing
