// Message boxes as real dialogs: text, icon and buttons in a "#32770" window
// that the responder, the UI script or the policy answers; logged as before.
#include <algorithm>

#include "platform/internal/message_box_policy.h"
#include "platform/ui/internal/dialog_state.h"
#include "platform/ui/user.h"

namespace platform::ui {
namespace {

// Shows a message box as a modal dialog built in memory and hands back the id of the chosen
// button. MessageBoxA lays out a template from the text and type, creates the dialog and runs it;
// the dialog procedure turns button commands into the result. Layout and procedure both ask
// buttons_of, so the buttons drawn and the answers accepted agree. The type travels in the
// window's DWLP_USER slot, which WM_INITDIALOG fills before a command or an unanswered box reads
// it.
constexpr int kBoxIconId = 20;
constexpr int kBoxTextId = -1;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kMargin = 7;

struct BoxButton {
  int id;
  const char* text;
};

// The order is left to right on the box and is also what the default button index counts. An
// unlisted type gets a lone OK, so the list is never empty and size() - 1 in box_template cannot
// wrap.
std::vector<BoxButton> buttons_of(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

// 0 stands for no icon; box_template then leaves out the icon's column as well as its control.
int icon_resource(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONHAND: return 32513;
    case MB_ICONQUESTION: return 32514;
    case MB_ICONEXCLAMATION: return 32515;
    case MB_ICONASTERISK: return 32516;
    default: return 0;
  }
}

// The box's layout in dialog units of MS Sans Serif 8 (a character is 4 units wide, a line 8 high).
DialogTemplate box_template(const std::string& text, const std::string& caption, UINT type, bool with_controls) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.point_size = 8;
  t.face = "MS Sans Serif";
  t.title = caption;
  std::size_t longest = 0, lines = 1, current = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      // The maximum is taken as the line grows, so a last line without a newline counts too.
      longest = std::max(longest, ++current);
    }
  }
  auto buttons = buttons_of(type);
  int icon = icon_resource(type);
  short text_left = static_cast<short>(icon ? kMargin + 20 + kMargin : kMargin);
  short text_width = static_cast<short>(std::min<std::size_t>(longest, 120) * 4);
  short text_height = static_cast<short>(std::min<std::size_t>(lines, 40) * 8);
  // A gap of 4 follows each button but the last: two buttons take 2 * 54 - 4 = 104 units.
  short buttons_width = static_cast<short>(buttons.size() * (kButtonWidth + 4) - 4);
  // The wider of text and button row decides. For "Save?" with a question icon, Yes and No, the
  // text needs 34 + 20 + 7 = 61 units and the buttons 104 + 14 = 118, so cx is 118; cy is 7 + 20 +
  // 7 + 14 + 7 = 55, as the icon's 20 exceeds the line's 8.
  t.cx = static_cast<short>(std::max<int>(text_left + text_width + kMargin, buttons_width + 2 * kMargin));
  short body = static_cast<short>(std::max<int>(text_height, icon ? 20 : 0));
  t.cy = static_cast<short>(kMargin + body + kMargin + kButtonHeight + kMargin);
  if (!with_controls) return t;
  if (icon) {
    DialogItem item;
    item.class_name = "Static";
    item.style = WS_VISIBLE | 0x0003;  // SS_ICON
    item.x = kMargin;
    item.y = kMargin;
    item.cx = 20;
    item.cy = 20;
    item.id = kBoxIconId;
    item.title.is_ordinal = true;
    item.title.ordinal = static_cast<WORD>(icon);
    t.items.push_back(item);
  }
  DialogItem label;
  label.class_name = "Static";
  label.style = WS_VISIBLE | WS_GROUP | 0x0080;  // SS_NOPREFIX
  label.x = text_left;
  label.y = kMargin;
  label.cx = text_width;
  label.cy = text_height;
  label.id = kBoxTextId;
  label.title.text = text;
  t.items.push_back(label);
  // MB_DEFBUTTON2 gives index 1. An index beyond the row is cut to the last button, so one button
  // is the default whatever the type asks for.
  std::size_t default_index = std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  short x = static_cast<short>((t.cx - buttons_width) / 2);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    DialogItem button;
    button.class_name = "Button";
    button.style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    button.x = x;
    button.y = static_cast<short>(t.cy - kMargin - kButtonHeight);
    button.cx = kButtonWidth;
    button.cy = kButtonHeight;
    button.id = buttons[i].id;
    button.title.text = buttons[i].text;
    t.items.push_back(button);
    x = static_cast<short>(x + kButtonWidth + 4);
  }
  return t;
}

INT_PTR CALLBACK box_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(box, DWLP_USER, lparam);
      return TRUE;
    case WM_COMMAND: {
      UINT type = static_cast<UINT>(GetWindowLongPtrA(box, DWLP_USER));
      int id = LOWORD(wparam);
      auto buttons = buttons_of(type);
      bool has_cancel = std::any_of(buttons.begin(), buttons.end(), [](const BoxButton& b) { return b.id == IDCANCEL; });
      // Escape and the close box: Cancel, or OK on a box with only OK; nothing otherwise.
      if (id == IDCANCEL && !has_cancel) {
        if ((type & MB_TYPEMASK) != MB_OK) return TRUE;
        id = IDOK;
      }
      // Only the id of one of the box's own buttons ends it; a command with another id is
      // swallowed and the box stays open.
      if (std::any_of(buttons.begin(), buttons.end(), [id](const BoxButton& b) { return b.id == id; }))
        EndDialog(box, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace platform::ui

using namespace platform::ui;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Made before the owner is checked, so the record keeps the handle as the caller passed it.
  platform::MessageBoxRecord record{reinterpret_cast<std::uintptr_t>(owner), caption ? caption : "Error",
                                    text ? text : "", type, 0};
  if (owner && !IsWindow(owner)) owner = nullptr;
  HWND box = nullptr;
  // Without the control classes the box still shows as a dialog of its own, without its controls.
  for (bool with_controls : {true, false}) {
    box = CreateDialogFromTemplate(nullptr, box_template(record.text, record.caption, type, with_controls), owner,
                                   box_procedure, static_cast<LPARAM>(type), 0, true);
    if (box) break;
  }
  int answer;
  if (!box) {
    // With no window to answer, the policy decides directly, and the caller still gets a result
    // and a record.
    answer = platform::internal::NextMessageBoxPolicyAnswer(type);
  } else {
    ModalEvent event;
    event.kind = ModalKind::message_box;
    event.text = record.text;
    INT_PTR result = RunModalDialog(box, owner, event, [](ModalEvent& unanswered) {
      // The callback captures nothing, so it reads the type back from the window.
      UINT box_type = static_cast<UINT>(GetWindowLongPtrA(unanswered.window, DWLP_USER));
      unanswered.Answer(platform::internal::NextMessageBoxPolicyAnswer(box_type));
    });
    answer = static_cast<int>(result);
  }
  record.answer = answer;
  platform::internal::RecordMessageBox(record);
  return answer;
}
