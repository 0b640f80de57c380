// CAboutDlg: the About box of the queue window's system menu. Its caption and
// two lines of text are strings of the window's resource module.
#pragma once

#include "platform/framework/dialog.h"

namespace jobkeep {

class CAboutDlg : public CDialog {
 public:
  CAboutDlg(HMODULE resources, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  HMODULE resources_;
};

}  // namespace jobkeep
