/*
 * Whenever the toolbar's window position changes, clears WS_SYSMENU on its grandparent window if
 * that is a floating mini frame, which removes the close box; a docked bar is left alone.
 */
#include "frame/preview_toolbar.h"

#include "platform/framework/control_bars.h"

namespace peekview {

BEGIN_MESSAGE_MAP(CPreviewToolBar, CToolBar)
  ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

void CPreviewToolBar::OnWindowPosChanged(WINDOWPOS* position) {
  CToolBar::OnWindowPosChanged(position);
  CWnd* dock_bar = GetParent();
  CWnd* mini_frame = dock_bar != nullptr ? dock_bar->GetParent() : nullptr;
  if (mini_frame != nullptr && mini_frame->IsKindOf(RUNTIME_CLASS(CMiniDockFrameWnd)) &&
      (mini_frame->GetStyle() & WS_SYSMENU) != 0) {
    mini_frame->ModifyStyle(WS_SYSMENU, 0);
  }
}

}  // namespace peekview
