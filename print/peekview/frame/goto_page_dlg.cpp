/*
 * Lets the button and the Enter key end in the same check, which reads the field through the data
 * exchange and closes with IDOK only for a page already received, so that m_page is then a valid
 * page number.
 */
#include "frame/goto_page_dlg.h"

#include "app/preview_app.h"

namespace peekview {

BEGIN_MESSAGE_MAP(CGoToPageDlg, CDialog)
  ON_BN_CLICKED(IDC_GO_TO, OnGoTo)
END_MESSAGE_MAP()

BOOL CGoToPageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  GotoDlgCtrl(GetDlgItem(IDC_PAGE_NUMBER));
  return FALSE;  // the focus is set
}

void CGoToPageDlg::DoDataExchange(CDataExchange* exchange) {
  if (exchange->m_bSaveAndValidate) {
    // Text that is not a number reads as 0, which no page has.
    BOOL translated = FALSE;
    m_page = GetDlgItemInt(IDC_PAGE_NUMBER, &translated, FALSE);
    if (!translated) m_page = 0;
  } else if (m_page != 0) {
    SetDlgItemInt(IDC_PAGE_NUMBER, m_page, FALSE);
  }
}

void CGoToPageDlg::OnOK() { OnGoTo(); }

void CGoToPageDlg::OnGoTo() {
  UpdateData(TRUE);
  const UINT received = static_cast<UINT>(PreviewApp().PagesReceived());
  if (m_page >= 1 && m_page <= received) {
    UpdateData(TRUE);
    EndDialog(IDOK);
    return;
  }
  CWnd* edit = GetDlgItem(IDC_PAGE_NUMBER);
  if (edit == nullptr) return;
  // With 3 pages received, 7 lands here: the whole text is selected so that typing replaces it.
  edit->SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(-1));
  edit->SendMessage(EM_SCROLLCARET);
  GotoDlgCtrl(edit);
}

}  // namespace peekview
