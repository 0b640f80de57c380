// CIconButton: an owner-drawn push button that shows an icon of the current
// resource module beside its text.
#pragma once

#include <string>

#include "platform/framework/controls.h"

namespace statwin {

class CIconButton : public CButton {
 public:
  CIconButton() = default;
  ~CIconButton() override;

  // The icon at width x height with `margin` pixels to the button's edge;
  // none when name is NULL.
  void SetIcon(LPCSTR name, int width, int height, int margin);
  void LoadText(UINT id);
  void DrawItem(LPDRAWITEMSTRUCT draw_item) override;

  const std::string& Text() const { return text_; }
  HICON Icon() const { return icon_; }

 protected:
  void OnSetFocus(CWnd* old_window);
  void OnKillFocus(CWnd* new_window);
  DECLARE_MESSAGE_MAP()

 private:
  void RepaintParent();

  int margin_ = 0;
  int icon_height_ = 0;
  int icon_width_ = 0;
  HICON icon_ = nullptr;
  std::string text_;
};

}  // namespace statwin
