/*
 * Shows a help guide as a modal dialog that steps through pages read from a resource. Run stores
 * the resource handle and starts the dialog; OnInitDialog then decodes the resource into guide_,
 * attaches the controls and shows page 0. OnNext and OnBack move current_page_ and call ShowPage,
 * which sets text, picture and buttons afresh from the page's record.
 */
#include "guide/guide_dialog.h"

#include "platform/framework/module_state.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace statwin {

namespace {
constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 120;
}  // namespace

BEGIN_MESSAGE_MAP(CGuideDialog, CDialog)
  ON_COMMAND(CGuideDialog::kNext, OnNext)
  ON_COMMAND(CGuideDialog::kBack, OnBack)
  ON_COMMAND(CGuideDialog::kClose, OnCloseButton)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CGuideDialog::CGuideDialog(CWnd* parent) : CDialog(kTemplate, parent) {}

int CGuideDialog::Run(HRSRC guide) {
  // Must be set before DoModal, which calls OnInitDialog, where the handle is read.
  resource_ = guide;
  return static_cast<int>(DoModal());
}

BOOL CGuideDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  current_page_ = 0;
  HMODULE module = AfxGetResourceHandle();
  HGLOBAL loaded = resource_ != nullptr ? LoadResource(module, resource_) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  // A guide whose pages or title run past its resource, or that has no page
  // to show, ends the dialog as one that cannot be loaded does.
  auto guide = bytes != nullptr ? ReadGuideResource(bytes, SizeofResource(module, resource_)) : std::nullopt;
  if (!guide || guide->pages.empty()) {
    EndDialog(IDOK);
    return TRUE;
  }
  // ShowPage reads guide_ and uses the attached controls, so both must be in place before it is
  // called.
  guide_ = std::move(*guide);
  picture_.SubclassDlgItem(kPicture, this);
  close_button_.SubclassDlgItem(kClose, this);
  back_button_.SubclassDlgItem(kBack, this);
  next_button_.SubclassDlgItem(kNext, this);
  ok_button_.SubclassDlgItem(IDOK, this);
  SetWindowText(guide_.title.c_str());
  picture_.SetSize(kPictureWidth, kPictureHeight);
  ShowPage();
  return TRUE;
}

void CGuideDialog::ShowPage() {
  // The index is valid because OnInitDialog turns away a guide without pages and OnNext and OnBack
  // stop at the ends.
  const GuidePage& page = guide_.pages[static_cast<std::size_t>(current_page_)];
  char text[1024] = {};
  if (LoadStringA(AfxGetResourceHandle(), page.text_id, text, sizeof text) <= 0) text[0] = '\0';
  SetDlgItemText(kText, text);

  if (page.bitmap_count != 0) {
    std::vector<UINT> ids(page.bitmap_count);
    // A page's pictures have consecutive ids: first_bitmap 500 with a count of 3 gives 500, 501
    // and 502.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = page.first_bitmap + static_cast<UINT>(i);
    picture_.SetFrames(static_cast<int>(ids.size()), ids.data());
    picture_.ShowWindow(SW_SHOW);
  } else {
    picture_.StopAnimation();
    picture_.ShowWindow(SW_HIDE);
  }

  if (page.flags & guide_flags::kCanClose) {
    close_button_.ShowWindow(SW_SHOWNORMAL);
    close_button_.EnableWindow(TRUE);
  } else {
    close_button_.ShowWindow(SW_HIDE);
  }
  back_button_.EnableWindow((page.flags & guide_flags::kHasBack) ? TRUE : FALSE);

  if (page.flags & guide_flags::kHasNext) {
    next_button_.ShowWindow(SW_SHOW);
    next_button_.EnableWindow(TRUE);
    ok_button_.ShowWindow(SW_HIDE);
  } else if (page.flags & guide_flags::kLastPage) {
    ok_button_.ShowWindow(SW_SHOW);
    ok_button_.EnableWindow(TRUE);
    next_button_.ShowWindow(SW_HIDE);
    ok_button_.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
    ok_button_.SetFocus();
  } else {
    // A page that has neither a next page nor the last-page flag keeps Next visible but disabled,
    // and OK hidden.
    next_button_.ShowWindow(SW_SHOW);
    next_button_.EnableWindow(FALSE);
    ok_button_.ShowWindow(SW_HIDE);
  }

  // Coming back to the first page must undo the default style and focus that a last page gave to
  // OK.
  if (current_page_ == 0) {
    close_button_.SetButtonStyle(BS_PUSHBUTTON, TRUE);
    back_button_.SetButtonStyle(BS_PUSHBUTTON, TRUE);
    ok_button_.SetButtonStyle(BS_PUSHBUTTON, TRUE);
    next_button_.SetButtonStyle(BS_DEFPUSHBUTTON, TRUE);
    next_button_.SetFocus();
  }
}

void CGuideDialog::OnNext() {
  if (current_page_ + 1 >= PageCount()) return;
  ++current_page_;
  ShowPage();
}

void CGuideDialog::OnBack() {
  if (current_page_ <= 0) return;
  --current_page_;
  ShowPage();
}

void CGuideDialog::OnOK() { CDialog::OnOK(); }

void CGuideDialog::OnCloseButton() { CDialog::OnOK(); }

void CGuideDialog::OnDestroy() {
  CDialog::OnDestroy();
  EndDialog(IDOK);
}

}  // namespace statwin
