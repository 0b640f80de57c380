// CGuideDialog: the step-by-step troubleshooting guide, a modal dialog on
// template 103 of the current resource module whose pages, pictures, buttons
// and title come from one guide resource.
#pragma once

#include <vector>

#include "guide/guide_resource.h"
#include "picture/bmp256_ctrl.h"
#include "platform/framework/dialog.h"
#include "platform/resources.h"

namespace statwin {

class CGuideDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 103;
  static constexpr int kPicture = 230;
  static constexpr int kText = 231;
  static constexpr int kBack = 232;
  static constexpr int kNext = 233;
  static constexpr int kClose = 234;

  explicit CGuideDialog(CWnd* parent);
  // Runs the dialog on the guide resource of the current resource module: IDOK or IDCANCEL.
  int Run(HRSRC guide);

  int CurrentPage() const { return current_page_; }
  int PageCount() const { return static_cast<int>(guide_.pages.size()); }
  const CBmp256Ctrl& Picture() const { return picture_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnNext();
  void OnBack();
  void OnCloseButton();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowPage();

  CBmp256Ctrl picture_;
  CButton close_button_;
  CButton back_button_;
  CButton next_button_;
  CButton ok_button_;
  HRSRC resource_ = nullptr;
  GuideResource guide_;
  int current_page_ = 0;
};

}  // namespace statwin
