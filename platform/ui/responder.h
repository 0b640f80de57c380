// The responder: whoever stands in for the user when something modal waits
// for an answer. Each modal event (a dialog, a message box, a popup menu, a
// save dialog) reaches it at the event's first idle moment; it may act (click
// a control, type, press keys: real input through the queue) or answer.
//
// Who answers, in order: the process's responder (tests), else the rules of
// the file INKHOST_UI_SCRIPT names (child processes, see ui_script.h), else
// the default: a message box takes the INKHOST_MSGBOX policy, a save dialog
// cancels, a dialog or popup menu stays as it is (a user who does nothing).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

namespace platform::ui {

class ModalLoop;

enum class ModalKind { dialog, message_box, popup_menu, save_dialog, other };

struct ModalEvent {
  ModalKind kind = ModalKind::other;
  HWND window = nullptr;  // the dialog or box; the menu's owner for a popup menu
  HWND owner = nullptr;
  int template_id = 0;    // dialog template or menu resource id; 0 when none
  std::string caption;    // dialog or box caption; save dialog title
  std::string text;       // box text; save dialog: the proposed file name
  ModalLoop* loop = nullptr;

  // Ends the event: a dialog with this result, a box with this button id, a
  // popup menu with this command (0: nothing chosen), a save dialog with
  // IDCANCEL. False when the event has ended already, or refused the answer
  // and stays open (a popup menu's grayed or missing command).
  bool Answer(INT_PTR result);
  // Ends a save dialog with this Windows path.
  bool AnswerPath(const std::string& windows_path);
  bool answered() const { return answered_; }
  // Makes the event answerable again (a save dialog kept open after a declined overwrite).
  void Reopen() { answered_ = false; }

  // Set by the component running the event: how an answer ends it.
  std::function<void(INT_PTR result, const std::string* path)> finish;

 private:
  bool answered_ = false;
};

using Responder = std::function<void(ModalEvent& event)>;

// Installs the process's responder (empty: none); returns the previous one.
Responder SetResponder(Responder responder);
bool HasResponder();

// Runs a modal loop for an event: the event reaches the responder chain at
// the loop's first idle moment; when nobody in the chain acts, `unanswered`
// (if any) gives the default. The components with modal events call this.
INT_PTR RunModalEvent(ModalLoop& loop, ModalEvent& event, const std::function<void(ModalEvent&)>& unanswered);

// The event running on the calling thread for this window (dialog, box or
// save dialog; the owner of a popup menu), or nullptr.
ModalEvent* RunningModalEvent(HWND window);

// Hands an event to the responder chain now (the first idle moment has come);
// true when something answered or acted on it.
bool OfferModalEvent(ModalEvent& event);

const char* ModalKindName(ModalKind kind);

}  // namespace platform::ui
