// The dialog manager: dialogs made from templates, their default procedure,
// keyboard navigation, and the modal run over the modal loop.
#include <strings.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/mul_div.h"
#include "platform/resources.h"
#include "platform/internal/module_registry.h"
#include "platform/ui/internal/dialog_state.h"
#include "platform/ui/internal/gdi_objects.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/responder.h"
#include "platform/ui/user.h"

namespace platform::ui {
namespace {

// Maps a window's handle value to its dialog state. CreateDialogFromTemplate adds the entry once
// the window exists and forget_dialog takes it out on WM_NCDESTROY. The state is shared, so code
// that fetched it earlier can go on using it after the entry is gone.
struct DialogTable {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::shared_ptr<DialogState>> dialogs;
};

DialogTable& dialog_table() {
  // Allocated once and not deleted, so the table outlives static destruction and late window
  // teardown can still reach it.
  static auto* table = new DialogTable();
  return *table;
}

// Ends the life of a dialog's entry: moves the state out of the table, then releases what hangs on
// it. A second call for the same window finds no entry and returns.
void forget_dialog(HWND dialog) {
  std::shared_ptr<DialogState> state;
  {
    auto& table = dialog_table();
    // Held only while the map changes. The mutex is not recursive, so a call under it that led
    // back to DialogStateOf would deadlock.
    std::lock_guard guard(table.lock);
    auto it = table.dialogs.find(HandleValue(dialog));
    if (it == table.dialogs.end()) return;
    state = std::move(it->second);
    table.dialogs.erase(it);
  }
  if (state->own_font && state->font) DeleteObject(state->font);
  state->font = nullptr;
  // A dialog destroyed while its loop runs (its owner died) ends the loop.
  if (state->loop) state->loop->End(state->result);
}

LRESULT CALLBACK dialog_class_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefDlgProcA(dialog, message, wparam, lparam);
}

// Registers the dialog class on first use. A class of that name that already exists is taken as it
// is. The outcome is kept, so a failed registration is not tried again.
bool ensure_dialog_class() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSA info;
    if (GetClassInfoA(nullptr, kDialogClassName, &info)) {
      registered = true;
      return;
    }
    // DLGWINDOWEXTRA reserves the window bytes behind DWLP_MSGRESULT and DWLP_DLGPROC, which
    // DefDlgProcA and CreateDialogFromTemplate write.
    WNDCLASSA dialog_class{CS_DBLCLKS | CS_GLOBALCLASS, dialog_class_procedure, 0, DLGWINDOWEXTRA, nullptr, nullptr,
                           nullptr, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1)), nullptr,
                           kDialogClassName};
    registered = RegisterClassA(&dialog_class) != 0;
  });
  return registered;
}

// A snapshot of the direct children. Its order is the order in which Tab and the arrow keys walk
// the dialog.
std::vector<HWND> children_of(HWND dialog) {
  std::vector<HWND> out;
  for (std::uint32_t child : WindowDirectory::Current().Children(HandleValue(dialog))) out.push_back(WindowHandle(child));
  return out;
}

bool takes_focus(HWND control) { return IsWindowVisible(control) && IsWindowEnabled(control); }

// Asks a control which keys it wants for itself. Passing the message lets it answer for that one
// key; passing null asks in general. No control means no wishes, hence 0.
LRESULT dialog_code(HWND control, const MSG* message) {
  if (!control) return 0;
  return SendMessageA(control, WM_GETDLGCODE, message ? message->wParam : 0, reinterpret_cast<LPARAM>(message));
}

// Moves the focus to a control as the keyboard does: an edit's text is selected.
void focus_control(HWND control) {
  if (!control) return;
  SetFocus(control);
  if (dialog_code(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

// Null when the focus is outside the dialog, and also when it is on the dialog window itself,
// since IsChild does not count a window as its own child.
HWND focus_in(HWND dialog) {
  HWND focus = GetFocus();
  return focus && IsChild(dialog, focus) ? focus : nullptr;
}

// The child of the dialog that holds `window` (a control inside a control).
HWND control_of(HWND dialog, HWND window) {
  // Climbs parent by parent until the parent is the dialog. For an edit inside a combo box the
  // result is the combo box; for the dialog itself or a foreign window it is null.
  while (window && GetParent(window) != dialog) {
    if (!IsChild(dialog, window)) return nullptr;
    window = GetParent(window);
  }
  return window;
}

// A disabled button blocks the command, but a missing one does not: the dialog still gets
// WM_COMMAND with a null control, so Escape works without a Cancel button.
void press_command(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(id), BN_CLICKED)),
               reinterpret_cast<LPARAM>(button));
}

// Picks the button that Enter presses: a focused push button first, then the dialog's default id,
// then IDOK. The default is asked for by message, so the dialog procedure can supply its own.
int enter_target(HWND dialog) {
  HWND focus = focus_in(dialog);
  if (focus && (dialog_code(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return GetDlgCtrlID(focus);
  LRESULT current = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  if (HIWORD(static_cast<DWORD_PTR>(current)) == DC_HASDEFID) return LOWORD(static_cast<DWORD_PTR>(current));
  return IDOK;
}

// WM_HELP for a control (the focus for F1, the clicked one in context-help mode).
void send_help(HWND dialog, HWND control) {
  HWND focus = control ? control : focus_in(dialog);
  // Without a control, the id is 0 and the dialog's own handle stands in as the item.
  HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, focus ? GetDlgCtrlID(focus) : 0,
                focus ? static_cast<HANDLE>(focus) : static_cast<HANDLE>(dialog), 0, {}};
  GetCursorPos(&info.MousePos);
  SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

// Moves the default look from the old button to the new one. Styles change only on controls that
// report themselves as push buttons of the matching kind, so naming another control as default
// leaves its style alone. The id is recorded even if no control has it.
void set_default_button(HWND dialog, DialogState& state, int id) {
  if (state.default_id && state.default_id != id) {
    HWND old = GetDlgItem(dialog, state.default_id);
    if (old && (dialog_code(old, nullptr) & DLGC_DEFPUSHBUTTON)) SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  state.default_id = id;
  HWND button = GetDlgItem(dialog, id);
  if (button && (dialog_code(button, nullptr) & DLGC_UNDEFPUSHBUTTON))
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Messages whose answer a dialog procedure returns directly rather than through DWLP_MSGRESULT.
bool returns_directly(UINT message) {
  return message == WM_INITDIALOG || (message >= 0x0132 && message <= 0x0138) /* WM_CTLCOLOR... */ ||
         message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */ ||
         message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */;
}

// What a dialog does when its procedure has not handled a message. The state is null for messages
// that arrive before the table entry exists or after it is removed, so the cases test it. A break
// goes on to DefWindowProcA; a return ends the matter.
LRESULT default_dialog_handling(HWND dialog, DialogState* state, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE: {
      // Closing is turned into a Cancel command and destroys nothing here; the dialog procedure
      // decides what follows. A disabled Cancel button makes the close request do nothing.
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(MAKELONG(IDCANCEL, BN_CLICKED)),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      // The id goes in the low word and the DC_HASDEFID mark in the high word, which is how
      // enter_target tells an id from a plain 0.
      if (state && state->default_id) return MAKELONG(static_cast<WORD>(state->default_id), DC_HASDEFID);
      return 0;
    case DM_SETDEFID:
      if (state) set_default_button(dialog, *state, static_cast<int>(wparam));
      return TRUE;
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case WM_NEXTDLGCTL: {
      // lparam decides what wparam means: a control handle if lparam is nonzero, otherwise a
      // direction, with nonzero going backwards.
      HWND target = lparam ? reinterpret_cast<HWND>(wparam)
                           : GetNextDlgTabItem(dialog, focus_in(dialog), wparam ? TRUE : FALSE);
      focus_control(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (!state) break;
      // Losing activation records the focused control; regaining it restores that control, or the
      // first tab stop if it is no longer a child. A focus already inside the dialog is left where
      // it is.
      if (LOWORD(wparam) == WA_INACTIVE) {
        if (HWND focus = focus_in(dialog)) state->saved_focus = focus;
      } else if (!focus_in(dialog)) {
        HWND target = state->saved_focus && IsChild(dialog, state->saved_focus) ? state->saved_focus
                                                                                : GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target) SetFocus(target);
        else SetFocus(dialog);
      }
      return 0;
    case WM_SETFOCUS: {
      if (!state) break;
      // Focus that lands on the dialog window is passed on to a control. With no suitable control
      // it stays on the dialog.
      HWND target = state->saved_focus && IsChild(dialog, state->saved_focus) ? state->saved_focus
                                                                              : GetNextDlgTabItem(dialog, nullptr, FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND value are used by the system, so they are masked off
      // before comparing. The mode set here lasts until the next left click, which
      // IsDialogMessageA turns into a help request.
      if ((wparam & 0xFFF0) == SC_CONTEXTHELP && state) {
        state->help_mode = true;
        return 0;
      }
      break;
    case WM_NCDESTROY:
      forget_dialog(dialog);
      break;
    default:
      break;
  }
  return DefWindowProcA(dialog, message, wparam, lparam);
}

// Turns a template position and size into a client rectangle. With a base of 8 by 16, x 10 and cx
// 50 give left 20 and right 120. The size is scaled apart from the position, so controls of equal
// size stay equal in pixels wherever they sit.
RECT dialog_units_to_pixels(const DialogState& state, int x, int y, int cx, int cy) {
  int left = MulDiv(x, state.base_x, 4);
  int top = MulDiv(y, state.base_y, 8);
  return RECT{left, top, left + MulDiv(cx, state.base_x, 4), top + MulDiv(cy, state.base_y, 8)};
}

// Bounds for a template given by pointer: the resource of the module that holds it, else the caller's word.
std::span<const std::uint8_t> template_bytes(HINSTANCE instance, const DLGTEMPLATE* dialog_template) {
  const auto* start = reinterpret_cast<const std::uint8_t*>(dialog_template);
  for (HINSTANCE module : {instance, static_cast<HINSTANCE>(nullptr)}) {
    const internal::ResourceTable* table = internal::ModuleResources(module);
    if (!table) continue;
    for (const auto& resource : table->resources()) {
      const std::uint8_t* begin = resource.data.data();
      // The pointer may lie inside a resource, not just at its start, and the span ends where the
      // resource ends: 20 bytes into a 100-byte resource leaves 80.
      if (start >= begin && start < begin + resource.data.size())
        return std::span<const std::uint8_t>(start, static_cast<std::size_t>(begin + resource.data.size() - start));
    }
  }
  // A template the caller built in memory: no size travels with it, so it is read as far as its
  // own counts say (a whole template is never larger than 64 KiB of items and texts per item).
  return std::span<const std::uint8_t>(start, 0x7FFFFFFF);
}

// The template from the module, else from the program: a language library
// that lacks a dialog leaves it to the program's own.
std::optional<std::span<const std::uint8_t>> find_template(HINSTANCE instance, LPCSTR name, int& template_id) {
  // Only an integer name yields an id; a string name leaves 0.
  template_id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : 0;
  HRSRC found = FindResourceA(instance, name, RT_DIALOG);
  if (!found && instance) {
    // Saved because the second search can overwrite it; if both fail, the caller sees the error
    // for the module it asked about.
    DWORD error = GetLastError();
    // Loading and sizing below must use the module in which the resource was found, so instance is
    // switched along with the search.
    instance = nullptr;
    found = FindResourceA(nullptr, name, RT_DIALOG);
    if (!found) SetLastError(error);
  }
  if (!found) return std::nullopt;
  auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(instance, found)));
  DWORD size = SizeofResource(instance, found);
  if (!data) return std::nullopt;
  return std::span<const std::uint8_t>(data, size);
}

}  // namespace

// Hands out shared ownership, so the caller may keep using the state after the dialog is
// destroyed. Null means the window has no dialog entry.
std::shared_ptr<DialogState> DialogStateOf(HWND dialog) {
  auto& table = dialog_table();
  std::lock_guard guard(table.lock);
  auto it = table.dialogs.find(HandleValue(dialog));
  return it == table.dialogs.end() ? nullptr : it->second;
}

int DialogTemplateId(HWND dialog) {
  auto state = DialogStateOf(dialog);
  return state ? state->template_id : 0;
}

// Builds modal and modeless dialogs alike. The font comes first because its cell sets the size of
// a dialog unit; then the window, its table entry, the controls, WM_INITDIALOG and the initial
// focus. A modal dialog is returned still hidden, for RunModalDialog to show.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC procedure, LPARAM init,
                              int template_id, bool modal) {
  if (!ensure_dialog_class()) return nullptr;
  auto state = std::make_shared<DialogState>();
  state->procedure = procedure;
  state->template_id = template_id;
  state->modal = modal;
  bool set_font = (t.style & DS_SETFONT) != 0;
  if (set_font) {
    LOGFONTA font{};
    // Points to pixels at 96 per inch: 9 points give -12. The negative sign asks for character
    // height rather than cell height.
    font.lfHeight = -MulDiv(t.point_size, 96, 72);
    font.lfWeight = t.weight ? t.weight : 400;
    font.lfItalic = t.italic ? 1 : 0;
    // The structure was zeroed, so copying at most LF_FACESIZE - 1 characters leaves the name
    // terminated.
    std::strncpy(font.lfFaceName, t.face.c_str(), LF_FACESIZE - 1);
    state->font = CreateFontIndirectA(&font);
    state->own_font = state->font != nullptr;
    FontCell cell = CellOf(font);
    state->base_x = cell.advance;
    state->base_y = cell.height;
  }
  // The window is created hidden, so the user does not see it while controls are added and the
  // procedure initializes them.
  DWORD style = t.style & ~WS_VISIBLE;
  DWORD ex_style = t.ex_style;
  if (style & DS_MODALFRAME) ex_style |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTEXTHELP) ex_style |= WS_EX_CONTEXTHELP;
  RECT rect = dialog_units_to_pixels(*state, t.x, t.y, t.cx, t.cy);
  // The template's size is that of the client area; this adds the frame and caption around it.
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  if (style & WS_CHILD) {
    if (!owner) return platform::Fail(ERROR_TLW_WITH_WSCHILD), nullptr;
  } else if (style & DS_CENTER) {
    RECT area{};
    if (owner) GetWindowRect(owner, &area);
    else SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Halves the spare room on both sides: an area 800 wide and a dialog 300 wide put the left
    // edge 250 in from the area's edge.
    rect.left = area.left + (area.right - area.left - width) / 2;
    rect.top = area.top + (area.bottom - area.top - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
  } else if (owner && !(style & DS_ABSALIGN)) {
    // The template's position is relative to the owner's client area, but a popup is placed in
    // screen coordinates. A child dialog skips this step, since its position already counts from
    // its parent.
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    rect.left += origin.x;
    rect.right += origin.x;
    rect.top += origin.y;
    rect.bottom += origin.y;
  }
  const char* class_name = t.window_class.text.empty() ? kDialogClassName : t.window_class.text.c_str();
  HWND dialog = CreateWindowExA(ex_style, class_name, t.title.c_str(), style, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, owner, nullptr, instance, nullptr);
  if (!dialog) {
    if (state->own_font) DeleteObject(state->font);
    return nullptr;
  }
  {
    auto& table = dialog_table();
    std::lock_guard guard(table.lock);
    // Messages sent while the window was being created found no entry, so the dialog procedure did
    // not see them. From here on it does.
    table.dialogs[HandleValue(dialog)] = state;
  }
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  if (set_font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  for (const DialogItem& item : t.items) {
    RECT place = dialog_units_to_pixels(*state, item.x, item.y, item.cx, item.cy);
    // A title given as a number is passed on as text, such as "#12" for ordinal 12.
    std::string title = item.title.is_ordinal ? "#" + std::to_string(item.title.ordinal) : item.title.text;
    HWND control = CreateWindowExA(item.ex_style | WS_EX_NOPARENTNOTIFY, item.class_name.c_str(), title.c_str(),
                                   item.style | WS_CHILD, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)), instance,
                                   item.creation_data.empty() ? nullptr : const_cast<std::uint8_t*>(item.creation_data.data()));
    if (!control) {
      // One control that cannot be created fails the whole dialog. The error is read before
      // DestroyWindow, which may change it; destroying the dialog also drops its table entry
      // through WM_NCDESTROY.
      DWORD error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (set_font) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // The first default push button in the template wins; later ones do not replace it. Class
    // names ignore case, hence strcasecmp.
    if (!state->default_id && strcasecmp(item.class_name.c_str(), "Button") == 0 &&
        (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      state->default_id = item.id;
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  // A nonzero answer asks for the focus to go to the first tab stop; zero means the procedure has
  // placed the focus itself.
  LRESULT set_focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  // The procedure may have destroyed the dialog during WM_INITDIALOG, in which case the handle
  // must not be returned.
  if (!IsWindow(dialog)) return nullptr;
  if (set_focus && first) focus_control(first);
  // Gives WM_ACTIVATE and WM_SETFOCUS a control to return to before the dialog has been
  // deactivated for the first time.
  state->saved_focus = focus_in(dialog) ? focus_in(dialog) : first;
  // A dialog already ended during WM_INITDIALOG stays hidden.
  if (!modal && (t.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

// Shows a created dialog, runs its loop and destroys it. It returns the value given to EndDialog,
// 0 if the loop stopped without that call, or -1 if the window has no dialog state. The state held
// here outlives the window, so the result can still be read if the dialog is destroyed during the
// loop.
INT_PTR RunModalDialog(HWND dialog, HWND owner, ModalEvent& event,
                       const std::function<void(ModalEvent&)>& unanswered) {
  auto state = DialogStateOf(dialog);
  if (!state) return -1;
  // EndDialog was called during WM_INITDIALOG, before there was a loop to end, so the dialog goes
  // away without being shown.
  if (state->ended) {
    INT_PTR result = state->result;
    DestroyWindow(dialog);
    return result;
  }
  ShowWindow(dialog, SW_SHOWNORMAL);
  // The owner may be a control inside a window; the loop is given the top-level window that holds
  // it.
  HWND top_owner = owner ? WindowHandle(TopLevelOf(HandleValue(owner))) : nullptr;
  ModalLoop loop(top_owner);
  // Points to a local object, through which EndDialog and forget_dialog stop the loop. It has to
  // be cleared before this function returns.
  state->loop = &loop;
  // Gives the dialog its keyboard handling. The window is tested first because it can be destroyed
  // while the loop still runs.
  loop.SetMessageFilter([dialog](MSG& message) { return IsWindow(dialog) && IsDialogMessageA(dialog, &message); });
  event.window = dialog;
  event.owner = owner;
  if (event.kind == ModalKind::dialog) event.template_id = state->template_id;
  char caption[256];
  GetWindowTextA(dialog, caption, sizeof caption);
  event.caption = caption;
  // A finish function set by the caller is kept. The default goes through EndDialog, so an answer
  // from elsewhere ends the dialog the same way a button would.
  if (!event.finish) event.finish = [dialog](INT_PTR result, const std::string*) { EndDialog(dialog, result); };
  RunModalEvent(loop, event, unanswered);
  state->loop = nullptr;
  INT_PTR result = state->ended ? state->result : 0;
  // The dialog may already be gone, for instance destroyed along with its owner.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

HWND CreateDialogFromBytes(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner, DLGPROC procedure,
                           LPARAM init, int template_id) {
  auto parsed = ReadDialogTemplate(bytes, GetACP());
  if (!parsed) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return CreateDialogFromTemplate(instance, *parsed, owner, procedure, init, template_id, false);
}

// The modal counterpart of CreateDialogFromBytes: it creates the dialog hidden, then blocks in
// RunModalDialog. Here -1 reports a template that could not be read or a dialog that could not be
// created.
INT_PTR DialogBoxFromBytes(HINSTANCE instance, std::span<const std::uint8_t> bytes, HWND owner, DLGPROC procedure,
                           LPARAM init, int template_id) {
  auto parsed = ReadDialogTemplate(bytes, GetACP());
  if (!parsed) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  HWND dialog = CreateDialogFromTemplate(instance, *parsed, owner, procedure, init, template_id, true);
  if (!dialog) return -1;
  ModalEvent event;
  event.kind = ModalKind::dialog;
  return RunModalDialog(dialog, owner, event, nullptr);
}

}  // namespace platform::ui

using namespace platform::ui;

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM init) {
  int id = 0;
  auto bytes = find_template(instance, name, id);
  if (!bytes) return nullptr;
  return CreateDialogFromBytes(instance, *bytes, owner, procedure, init, id);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init) {
  if (!dialog_template) return platform::Fail(ERROR_INVALID_PARAMETER), nullptr;
  // A template passed by pointer carries no resource id, so 0 is recorded.
  return CreateDialogFromBytes(instance, template_bytes(instance, dialog_template), owner, procedure, init, 0);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM init) {
  int id = 0;
  auto bytes = find_template(instance, name, id);
  if (!bytes) return -1;
  return DialogBoxFromBytes(instance, *bytes, owner, procedure, init, id);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init) {
  if (!dialog_template) return platform::Fail(ERROR_INVALID_PARAMETER), -1;
  return DialogBoxFromBytes(instance, template_bytes(instance, dialog_template), owner, procedure, init, 0);
}

// Only marks the dialog as ended, stops its loop and hides it; RunModalDialog destroys the window
// afterwards. The result is stored first because there may be no loop yet. A modeless dialog has
// no loop, so it is hidden but continues to exist.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto state = DialogStateOf(dialog);
  if (!state) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  state->ended = true;
  state->result = result;
  if (state->loop) state->loop->End(result);
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Offers each message to the dialog procedure first and applies the defaults if it declines. The
// local shared pointer keeps the state alive even if the procedure destroys the dialog.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto state = DialogStateOf(dialog);
  if (state && state->procedure) {
    // Cleared so that a procedure which handles a message without setting a result returns 0, not
    // one left from an earlier message. A nested message to the same dialog clears it too, so a
    // procedure should set its result last.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    INT_PTR handled = state->procedure(dialog, message, wparam, lparam);
    // The default step runs whatever the procedure answered, because it removes the table entry.
    if (message == WM_NCDESTROY) return default_dialog_handling(dialog, state.get(), message, wparam, lparam);
    // A nonzero return normally means "handled", with the real answer in DWLP_MSGRESULT. For a few
    // messages, such as the color requests that return a brush, the return value is the answer.
    if (handled) return returns_directly(message) ? handled : GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
    if (message == WM_INITDIALOG) return 0;
  }
  // With no procedure to place the focus, TRUE lets CreateDialogFromTemplate put it on the first
  // tab stop.
  if (message == WM_INITDIALOG) return TRUE;
  return default_dialog_handling(dialog, state.get(), message, wparam, lparam);
}

// TRUE means the message has been dealt with, either as a dialog key or by dispatching it here, so
// the caller must not dispatch it again. FALSE comes back for null arguments and for messages to
// windows outside the dialog.
BOOL IsDialogMessageA(HWND dialog, LPMSG message) {
  if (!message || !dialog || !message->hwnd) return FALSE;
  if (message->hwnd != dialog && !IsChild(dialog, message->hwnd)) return FALSE;
  switch (message->message) {
    case WM_KEYDOWN: {
      LRESULT code = dialog_code(message->hwnd, message);
      // A control that wants this key gets it as ordinary input: the break leads to the translate
      // and dispatch at the end.
      if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
      HWND focus = focus_in(dialog);
      switch (static_cast<int>(message->wParam)) {
        case VK_TAB:
          // This break leaves only the inner switch; the one after it leaves the outer, and the
          // Tab reaches the control.
          if (code & DLGC_WANTTAB) break;
          focus_control(GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          if (focus) {
            bool previous = message->wParam == static_cast<WPARAM>(VK_LEFT) || message->wParam == static_cast<WPARAM>(VK_UP);
            HWND next = GetNextDlgGroupItem(dialog, focus, previous ? TRUE : FALSE);
            if (next && next != focus) {
              focus_control(next);
              // Arrowing onto a radio button also clicks it, so the selection follows the focus.
              if (dialog_code(next, nullptr) & DLGC_RADIOBUTTON) SendMessageA(next, BM_CLICK, 0, 0);
            }
          }
          return TRUE;
        case VK_RETURN:
          press_command(dialog, enter_target(dialog));
          return TRUE;
        case VK_ESCAPE:
          press_command(dialog, IDCANCEL);
          return TRUE;
        case VK_F1:
          send_help(dialog, nullptr);
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // In context-help mode a click on a control asks for its help instead.
      auto state = DialogStateOf(dialog);
      if (!state) break;
      // The press is consumed, so its release must be too; otherwise the control would get a
      // button-up without a button-down.
      if (message->message == WM_LBUTTONDOWN && state->help_mode) {
        state->help_mode = false;
        state->swallow_button_up = true;
        send_help(dialog, message->hwnd == dialog ? nullptr : control_of(dialog, message->hwnd));
        return TRUE;
      }
      if (message->message == WM_LBUTTONUP && state->swallow_button_up) {
        state->swallow_button_up = false;
        return TRUE;
      }
      break;
    }
    case WM_CHAR: {
      // The characters of the keys the dialog took are not typed into the control.
      WPARAM c = message->wParam;
      LRESULT code = dialog_code(message->hwnd, message);
      if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
      if (c == '\t' && !(code & DLGC_WANTTAB)) return TRUE;
      if (c == '\r' || c == 0x1B) return TRUE;
      break;
    }
    default:
      break;
  }
  TranslateMessage(message);
  DispatchMessageA(message);
  return TRUE;
}

// Walks the direct children in a circle from the given control and returns the next visible,
// enabled one with WS_TABSTOP. The last step lands on the starting control, so a lone tab stop
// finds itself.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> children = children_of(dialog);
  if (children.empty()) return nullptr;
  HWND start = control_of(dialog, control);
  std::size_t count = children.size();
  std::size_t index = count;
  for (std::size_t i = 0; i < count; ++i)
    if (children[i] == start) index = i;
  for (std::size_t step = 1; step <= count; ++step) {
    std::size_t at;
    // Without a starting control, going forward begins at the first child and going back at the
    // last.
    if (index == count) at = previous ? count - step : step - 1;
    else at = previous ? (index + count - step) % count : (index + step) % count;
    HWND candidate = children[at];
    if ((GetWindowLongA(candidate, GWL_STYLE) & WS_TABSTOP) && takes_focus(candidate)) return candidate;
  }
  // Reached when no tab stop can take the focus; the starting control is kept if it still can,
  // even without WS_TABSTOP.
  return start && takes_focus(start) ? start : nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> children = children_of(dialog);
  HWND start = control_of(dialog, control);
  std::size_t count = children.size(), index = count;
  for (std::size_t i = 0; i < count; ++i)
    if (children[i] == start) index = i;
  // The control is not in this dialog, so there is no group to search and the tab order decides.
  if (index == count) return GetNextDlgTabItem(dialog, nullptr, previous);
  // The group: from the WS_GROUP control at or before this one to the next WS_GROUP control.
  std::size_t first = index;
  while (first > 0 && !(GetWindowLongA(children[first], GWL_STYLE) & WS_GROUP)) --first;
  // One past the end of the group. The search starts after the control itself, whose own WS_GROUP
  // would otherwise end the group at once.
  std::size_t last = index + 1;
  while (last < count && !(GetWindowLongA(children[last], GWL_STYLE) & WS_GROUP)) ++last;
  std::size_t size = last - first;
  for (std::size_t step = 1; step < size; ++step) {
    // Wraps within the group only. For a group at 2 to 4, one step back from 2 is 2 + (0 + 3 - 1)
    // % 3 = 4.
    std::size_t at = first + (previous ? (index - first + size - step) % size : (index - first + step) % size);
    if (takes_focus(children[at])) return children[at];
  }
  // No other member can take the focus, so the answer is the control itself, which
  // IsDialogMessageA treats as no move.
  return start;
}
