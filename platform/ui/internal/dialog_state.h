// Internal to the dialog manager: what a dialog keeps beside its window, and
// the creation path the message box and save dialog share.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/dialog_template.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal_loop.h"
#include "platform/ui/responder.h"

namespace platform::ui {

struct DialogState {
  DLGPROC procedure = nullptr;
  HFONT font = nullptr;
  bool own_font = false;
  int base_x = 8;  // dialog base units of the font
  int base_y = 16;
  int template_id = 0;
  bool modal = false;
  ModalLoop* loop = nullptr;  // while the modal loop runs
  bool ended = false;
  INT_PTR result = 0;
  int default_id = 0;  // 0: none set
  HWND saved_focus = nullptr;
  bool help_mode = false;       // after the context-help button: the next click asks for help
  bool swallow_button_up = false;
};

// The state of a dialog of this process, or nullptr.
std::shared_ptr<DialogState> DialogStateOf(HWND dialog);

// Makes the dialog (not yet shown for a modal one); NULL with the last error
// set when the template or a control cannot be made.
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& dialog_template, HWND owner,
                              DLGPROC procedure, LPARAM init, int template_id, bool modal);
// Runs a dialog made for modal use until EndDialog; destroys it and returns
// the result. The event (kind and text set by the caller; window, owner,
// caption and an EndDialog finish filled in here) reaches the responder
// chain at the first idle moment; `unanswered` gives the default.
INT_PTR RunModalDialog(HWND dialog, HWND owner, ModalEvent& event,
                       const std::function<void(ModalEvent&)>& unanswered);

}  // namespace platform::ui
