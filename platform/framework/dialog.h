// Dialogs: a framework window over a dialog of the dialog manager. The
// template comes from the current resource module, else from the module's
// own; a modal dialog runs the framework's modal loop (so its
// PreTranslateMessage sees every message) and is announced to the
// responder like any modal dialog. Data exchange moves values between
// controls and members in both directions.
#pragma once

#include "platform/framework/window.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save_and_validate) : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  CWnd* m_pDlgWnd;
  // The control of an id (NULL, and the exchange failed, when there is none).
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Marks the exchange failed: the focus goes to the last control prepared.
  void Fail();
  BOOL failed() const { return failed_; }

 private:
  HWND last_control_ = nullptr;
  BOOL failed_ = FALSE;
};

void DDX_Text(CDataExchange* exchange, int id, CString& value);
// Unsigned decimal numbers; text that is not one fails the exchange with a
// message box and keeps the member as it was.
void DDX_Text(CDataExchange* exchange, int id, UINT& value);
void DDX_Text(CDataExchange* exchange, int id, int& value);
void DDX_Check(CDataExchange* exchange, int id, int& value);
// Attaches the control to `control` (once) by subclassing it.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

// Each class's Create takes its own arguments and hides the window's general
// Create on purpose: callers name a control's own form, and a zero id or menu
// must never pick the general one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR template_name, CWnd* parent = nullptr);

  // Runs modally: IDOK, IDCANCEL or the EndDialog result; -1 when the
  // dialog could not be made or its window went away without an end.
  virtual INT_PTR DoModal();
  // A modeless dialog.
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  BOOL Create(LPCSTR template_name, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }
  // Tooltips for the dialog's controls: the dialog answers TTN_NEEDTEXT
  // for each of them (the tool is the control's window).
  BOOL EnableToolTips(BOOL enable = TRUE);

  LPCSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

  LRESULT HandleInitDialog(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()

 protected:
  // The owner of a modal run: the parent's top-level window, else the main window.
  HWND ModalOwner() const;
  HWND CreateFromTemplate(HWND owner);

 private:
  bool end_requested_ = false;
  int end_result_ = -1;
  HWND tooltip_ = nullptr;
};

// The dialog procedure of framework dialogs: it attaches the dialog to its
// object at the first message and leaves the rest to the object's map.
INT_PTR CALLBACK AfxDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

#pragma GCC diagnostic pop
