/*
 * Runs modal and modeless dialogs as objects attached to windows of the dialog manager, and moves
 * values between controls and members. CreateFromTemplate parks the object as the pending
 * creation, AfxDlgProc attaches it to the new window, and WM_INITDIALOG then loads the controls
 * through UpdateData. DoModal disables the owner, runs the modal loop and restores the owner;
 * EndDialog stops that loop, or leaves its result for DoModal when the loop has not started. The
 * numeric and text helpers share one CDataExchange, which carries the direction, the last control
 * found and the failure flag.
 */
#include "platform/framework/dialog.h"

#include <cerrno>
#include <cstdlib>

#include "platform/framework/app.h"
#include "platform/framework/module_state.h"
#include "platform/resources.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/responder.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

// Data exchange.

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // last_control_ keeps the control found before this one, so a later Fail would put the focus
  // there.
  if (control == nullptr) {
    failed_ = TRUE;
    return nullptr;
  }
  last_control_ = control;
  return control;
}

void CDataExchange::Fail() {
  failed_ = TRUE;
  // When loading controls the flag alone is set. When saving, the whole text is also selected, so
  // that typing replaces the rejected entry.
  if (m_bSaveAndValidate && last_control_ != nullptr) {
    ::SetFocus(last_control_);
    ::SendMessageA(last_control_, EM_SETSEL, 0, -1);
  }
}

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
  HWND control = exchange->PrepareCtrl(id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else {
    ::SetWindowTextA(control, value);
  }
}

namespace {

// An unsigned or signed decimal number filling the whole text (blanks around it allowed).
bool ParseDecimal(const CString& text, bool is_signed, long long& value) {
  CString trimmed = text;
  trimmed.TrimLeft();
  trimmed.TrimRight();
  if (trimmed.IsEmpty()) return false;
  const char* start = trimmed;
  // strtoll takes a sign by itself, so the unsigned form has to refuse it first: "+5" reads as 5
  // for an int but fails for a UINT.
  if (!is_signed && (*start == '-' || *start == '+')) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would reject
  // a good number.
  errno = 0;
  value = std::strtoll(start, &end, 10);
  // "12x" stops at the x and fails on the last test; a lone "-" consumes nothing and fails on the
  // second.
  if (errno != 0 || end == start || *end != '\0') return false;
  // 4294967295 passes as unsigned and 4294967296 does not. The value is already written when the
  // range fails, so callers must go by the result.
  return is_signed ? (value >= INT32_MIN && value <= INT32_MAX) : (value >= 0 && value <= UINT32_MAX);
}

// Works in long long, which holds both the int and the UINT range. On failure the value is left
// alone, so the callers' cast back yields the member's old number.
void ExchangeNumber(CDataExchange* exchange, int id, long long& value, bool is_signed, LPCSTR prompt) {
  HWND control = exchange->PrepareCtrl(id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    CString text;
    CWnd::FromHandle(control)->GetWindowText(text);
    long long read = 0;
    if (!ParseDecimal(text, is_signed, read)) {
      // The box runs before Fail, so the focus moves to the control once the box has closed.
      AfxMessageBox(prompt, MB_OK | MB_ICONEXCLAMATION);
      exchange->Fail();
      return;
    }
    value = read;
  } else {
    CString text;
    text.Format("%lld", value);
    ::SetWindowTextA(control, text);
  }
}

}  // namespace

void DDX_Text(CDataExchange* exchange, int id, UINT& value) {
  long long wide = value;
  ExchangeNumber(exchange, id, wide, false, "Please enter a positive integer.");
  value = static_cast<UINT>(wide);
}

void DDX_Text(CDataExchange* exchange, int id, int& value) {
  long long wide = value;
  ExchangeNumber(exchange, id, wide, true, "Please enter an integer.");
  value = static_cast<int>(wide);
}

void DDX_Check(CDataExchange* exchange, int id, int& value) {
  HWND control = exchange->PrepareCtrl(id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
  } else {
    ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  // UpdateData runs the same exchange many times, in both directions; after the first attachment
  // the later passes have nothing to do.
  if (control.m_hWnd != nullptr) return;
  HWND window = exchange->PrepareCtrl(id);
  if (window != nullptr && !control.SubclassWindow(window)) exchange->Fail();
}

// The helpers report a failure through the flag and do not stop the exchange. Items after a failed
// one still run, so FALSE can come back with some members already changed.
BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange exchange(this, save_and_validate);
  DoDataExchange(&exchange);
  return !exchange.failed();
}

// The dialog procedure.

INT_PTR CALLBACK AfxDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (CWnd::FromHandlePermanent(dialog) != nullptr) return FALSE;  // the object's map had its turn
  CWnd* pending = framework::PendingCreation();
  // With no object waiting, or one that already has its window, this dialog is not the one being
  // created.
  if (pending == nullptr || pending->m_hWnd != nullptr) return FALSE;
  // Emptied before attaching, so that another window made from here on cannot claim the same
  // object.
  framework::SetPendingCreation(nullptr);
  pending->SubclassWindow(dialog);
  // From here every message comes through the object; the first one is
  // routed here when it is WM_INITDIALOG itself.
  if (message == WM_INITDIALOG) return AfxCallWndProc(pending, dialog, message, wparam, lparam);
  return FALSE;
}

// Dialogs.

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(static_cast<WORD>(template_id))), m_nIDHelp(template_id),
      m_pParentWnd(parent) {}

CDialog::CDialog(LPCSTR template_name, CWnd* parent) : m_lpszTemplateName(template_name), m_pParentWnd(parent) {}

// Climbs from a child to its top-level window, because disabling just the child would leave the
// rest of that window usable. A parent object without a window counts as no parent, and the result
// may be NULL.
HWND CDialog::ModalOwner() const {
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  if (owner == nullptr) {
    CWnd* main = AfxGetMainWnd();
    owner = main != nullptr ? main->m_hWnd : nullptr;
  }
  while (owner != nullptr && (::GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
  return owner;
}

HWND CDialog::CreateFromTemplate(HWND owner) {
  // Creation can nest, so the outer object waiting for its window is put back afterwards, whether
  // or not this dialog was made.
  CWnd* outer = framework::PendingCreation();
  framework::SetPendingCreation(this);
  // The current resource module (a language library) first; a template it
  // lacks comes from the module's own resources, then the program's.
  HINSTANCE resource = AfxGetResourceHandle();
  HWND dialog = nullptr;
  if (::FindResourceA(resource, m_lpszTemplateName, RT_DIALOG) != nullptr || resource == AfxGetInstanceHandle()) {
    dialog = ::CreateDialogParamA(resource, m_lpszTemplateName, owner, &AfxDlgProc, reinterpret_cast<LPARAM>(this));
  } else {
    dialog = ::CreateDialogParamA(AfxGetInstanceHandle(), m_lpszTemplateName, owner, &AfxDlgProc,
                                  reinterpret_cast<LPARAM>(this));
  }
  framework::SetPendingCreation(outer);
  return dialog;
}

INT_PTR CDialog::DoModal() {
  HWND owner = ModalOwner();
  // An owner that was already disabled, say by an outer modal dialog, must stay so afterwards;
  // hence it is enabled again only if this call disabled it.
  bool owner_was_enabled = owner != nullptr && ::IsWindowEnabled(owner);
  if (owner_was_enabled) ::EnableWindow(owner, FALSE);
  // Reset before creation, because OnInitDialog runs inside CreateFromTemplate and may already
  // call EndDialog.
  end_requested_ = false;
  end_result_ = -1;
  HWND dialog = CreateFromTemplate(owner);
  int result = -1;
  if (dialog != nullptr && m_hWnd == dialog) {
    if (end_requested_) {
      result = end_result_;  // ended in WM_INITDIALOG: never shown
    } else {
      platform::ui::ModalLoop loop(nullptr);
      platform::ui::ModalEvent event;
      event.kind = platform::ui::ModalKind::dialog;
      event.window = dialog;
      event.owner = owner;
      event.template_id = IS_INTRESOURCE(m_lpszTemplateName)
                              ? static_cast<int>(reinterpret_cast<std::uintptr_t>(m_lpszTemplateName))
                              : 0;
      CString caption;
      GetWindowText(caption);
      event.caption = caption.str();
      // Captures the handle and not the object: an answer arriving after the window has gone finds
      // no object and does nothing.
      event.finish = [dialog](INT_PTR answer, const std::string*) {
        CWnd* object = CWnd::FromHandlePermanent(dialog);
        if (object != nullptr) static_cast<CDialog*>(object)->EndDialog(static_cast<int>(answer));
      };
      result = RunModalLoopWith(loop, MLF_SHOWONIDLE, [&event](platform::ui::ModalLoop& running) {
        platform::ui::RunModalEvent(running, event, nullptr);  // unanswered, it stays as a user who does nothing
      });
    }
  }
  // The owner comes back before the dialog goes, so that it can take the
  // activation; an owner that died meanwhile is left alone.
  if (owner_was_enabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  // The window came from CreateDialogParam, so the dialog manager's EndDialog hides it but does
  // not destroy it; that is done here.
  if (dialog != nullptr && ::IsWindow(dialog)) {
    ::SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    ::DestroyWindow(dialog);
  }
  if (owner != nullptr && ::IsWindow(owner)) ::SetActiveWindow(owner);
  return result;
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  return Create(MAKEINTRESOURCEA(static_cast<WORD>(template_id)), parent);
}

BOOL CDialog::Create(LPCSTR template_name, CWnd* parent) {
  m_lpszTemplateName = template_name;
  // A null parent keeps the one given to the constructor.
  if (parent != nullptr) m_pParentWnd = parent;
  return CreateFromTemplate(m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr) != nullptr;
}

// EndDialog(IDCANCEL) inside OnInitDialog finds no loop running, so 2 is stored and DoModal
// returns it without entering the loop.
void CDialog::EndDialog(int result) {
  if (ContinueModal()) {
    EndModalLoop(result);
  } else {
    end_requested_ = true;
    end_result_ = result;
  }
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  // Members into controls; a failed exchange leaves the dialog as it is.
  UpdateData(FALSE);
  // TRUE lets the dialog manager set the default focus; an override that has set the focus itself
  // returns FALSE.
  return TRUE;
}

void CDialog::OnOK() {
  // A failed exchange keeps the dialog open for the user to correct the entry.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (tooltip_ != nullptr && msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) {
    ::SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
  }
  // IsDialogMessage handles the dialog keys such as Tab, Enter and Esc; a message it took must not
  // be dispatched again.
  return m_hWnd != nullptr && ::IsDialogMessageA(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  // Commands the dialog does not handle go to the application (ID_HELP).
  if ((code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) || id == 0 || id >= 0xF000) return FALSE;
  CWinThread* thread = AfxGetThread();
  return thread != nullptr && thread->OnCmdMsg(id, code, extra, handler_info);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
  // WM_NEXTDLGCTL, unlike a bare SetFocus, also keeps the default button's border right. TRUE says
  // that the parameter is a window handle.
  if (control != nullptr) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

namespace {

struct ToolsOfDialog {
  HWND tooltip;
  HWND dialog;
};

BOOL CALLBACK AddControlTool(HWND control, LPARAM context) {
  auto* tools = reinterpret_cast<ToolsOfDialog*>(context);
  HWND dialog = tools->dialog;
  // The enumeration also visits children of children; TRUE skips them and goes on.
  if (::GetParent(control) != dialog) return TRUE;
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;  // mouse input reaches the tooltip through PreTranslateMessage
  tool.hwnd = dialog;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  ::SendMessageA(tools->tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  return TRUE;
}

}  // namespace

BOOL CDialog::EnableToolTips(BOOL enable) {
  if (!enable) {
    if (tooltip_ != nullptr) ::DestroyWindow(tooltip_);
    tooltip_ = nullptr;
    return TRUE;
  }
  // Controls created after this point get no tool until tooltips are switched off and on again,
  // since the children are enumerated just once.
  if (tooltip_ != nullptr) return TRUE;
  tooltip_ = ::CreateWindowExA(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd, nullptr,
                               AfxGetInstanceHandle(), nullptr);
  if (tooltip_ == nullptr) return FALSE;
  ToolsOfDialog tools{tooltip_, m_hWnd};
  ::EnumChildWindows(m_hWnd, &AddControlTool, reinterpret_cast<LPARAM>(&tools));
  ::SendMessageA(tooltip_, TTM_ACTIVATE, TRUE, 0);
  return TRUE;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()
