/*
 * Carries a modal event from its loop to whoever answers it. RunModalEvent lists the event as
 * running, and the loop's first idle moment offers it to the installed responder, else to the
 * script rules, else to the caller's default. One mutex guards the responder and the running list,
 * which threads share.
 */
#include "platform/ui/responder.h"

#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "platform/ui/internal/ui_script_rules.h"
#include "platform/ui/modal_loop.h"

namespace platform::ui {
namespace {

struct RunningEvent {
  DWORD thread_id;
  ModalEvent* event;
};

struct ResponderState {
  std::mutex lock;
  Responder responder;
  std::vector<RunningEvent> running;
};

ResponderState& responder_state() {
  static auto* state = new ResponderState();
  return *state;
}

}  // namespace

bool ModalEvent::Answer(INT_PTR result) {
  if (answered_ || !finish) return false;
  // Set before finish runs, so a nested Answer from inside it returns false instead of ending the
  // event twice.
  answered_ = true;
  finish(result, nullptr);
  return answered_;  // an answer the event refuses reopens it
}

bool ModalEvent::AnswerPath(const std::string& windows_path) {
  if (answered_ || !finish || kind != ModalKind::save_dialog) return false;
  answered_ = true;
  finish(1, &windows_path);
  return true;
}

Responder SetResponder(Responder next) {
  auto& state = responder_state();
  std::lock_guard guard(state.lock);
  Responder previous = std::move(state.responder);
  state.responder = std::move(next);
  return previous;
}

bool HasResponder() {
  auto& state = responder_state();
  std::lock_guard guard(state.lock);
  return static_cast<bool>(state.responder);
}

bool OfferModalEvent(ModalEvent& event) {
  Responder responder;
  {
    auto& state = responder_state();
    std::lock_guard guard(state.lock);
    // Copied so the call below runs unlocked: a responder may itself call SetResponder or
    // RunningModalEvent, which take this non-recursive mutex.
    responder = state.responder;
  }
  if (responder) {
    responder(event);
    // An installed responder counts as acting even if it did nothing, so neither the script rules
    // nor the default follows.
    return true;
  }
  return ApplyUiScriptRules(event);
}

INT_PTR RunModalEvent(ModalLoop& loop, ModalEvent& event, const std::function<void(ModalEvent&)>& unanswered) {
  event.loop = &loop;
  auto& state = responder_state();
  DWORD thread = GetCurrentThreadId();
  {
    std::lock_guard guard(state.lock);
    state.running.push_back(RunningEvent{thread, &event});
  }
  loop.SetFirstIdle([&event, &unanswered](ModalLoop&) {
    if (!OfferModalEvent(event) && unanswered) unanswered(event);
  });
  INT_PTR result = loop.Run();
  {
    std::lock_guard guard(state.lock);
    // Matched by address, since other threads may have added entries after this one.
    std::erase_if(state.running, [&](const RunningEvent& r) { return r.event == &event; });
  }
  return result;
}

ModalEvent* RunningModalEvent(HWND window) {
  auto& state = responder_state();
  std::lock_guard guard(state.lock);
  DWORD thread = GetCurrentThreadId();
  // Newest first: a popup menu opened over a dialog that owns it shares the dialog's window, and
  // the menu is found.
  for (auto it = state.running.rbegin(); it != state.running.rend(); ++it)
    if (it->thread_id == thread && it->event->window == window) return it->event;
  return nullptr;
}

const char* ModalKindName(ModalKind kind) {
  switch (kind) {
    case ModalKind::dialog: return "dialog";
    case ModalKind::message_box: return "box";
    case ModalKind::popup_menu: return "menu";
    case ModalKind::save_dialog: return "save";
    default: return "modal";
  }
}

}  // namespace platform::ui
