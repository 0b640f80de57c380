// The toolbar class of both frame toolbars: a floating one has no close box.
#pragma once

#include "platform/framework/toolbar.h"

namespace peekview {

class CPreviewToolBar : public CToolBar {
 public:
  void OnWindowPosChanged(WINDOWPOS* position);
  DECLARE_MESSAGE_MAP()
};

}  // namespace peekview
