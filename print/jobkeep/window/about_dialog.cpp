/*
 * Fills the caption and two text lines of a dialog when it opens, each with a string looked up by
 * id in the module given to the constructor.
 */
#include "window/about_dialog.h"

#include <string>

#include "platform/resources.h"
#include "window/queue_window_ids.h"

namespace jobkeep {

namespace {

std::string AboutText(HMODULE resources, UINT id) {
  // The terminator takes one byte, so a string longer than 511 characters arrives cut; a missing
  // one gives an empty string.
  char text[512];
  const int length = LoadStringA(resources, id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

CAboutDlg::CAboutDlg(HMODULE resources, CWnd* parent) : CDialog(kAboutDialogTemplate, parent), resources_(resources) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(AboutText(resources_, kAboutCaption).c_str());
  SetDlgItemText(kAboutProductLine, AboutText(resources_, kAboutProductName).c_str());
  SetDlgItemText(kAboutSecondLine, AboutText(resources_, kAboutSecondLineText).c_str());
  return TRUE;
}

}  // namespace jobkeep
