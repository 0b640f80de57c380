// The go-to-page dialog (template 165): accepts 1 to the number of pages
// received; anything else keeps it open with the text selected.
#pragma once

#include "platform/framework/dialog.h"

namespace peekview {

constexpr UINT IDD_GOTO_PAGE = 165;
constexpr int IDC_PAGE_NUMBER = 1007;
constexpr int IDC_GO_TO = 1008;

class CGoToPageDlg : public CDialog {
 public:
  explicit CGoToPageDlg(CWnd* parent) : CDialog(IDD_GOTO_PAGE, parent) {}

  UINT m_page = 0;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* exchange) override;
  void OnGoTo();
  DECLARE_MESSAGE_MAP()
};

}  // namespace peekview
