// The close confirmation (template 159): "Sim" answers IDOK, "Não", Escape
// and the close box IDCANCEL.
#pragma once

#include "platform/framework/dialog.h"

namespace peekview {

constexpr UINT IDD_CLOSE_CONFIRM = 159;

class CCloseConfirmDlg : public CDialog {
 public:
  explicit CCloseConfirmDlg(CWnd* parent) : CDialog(IDD_CLOSE_CONFIRM, parent) {}
};

}  // namespace peekview
