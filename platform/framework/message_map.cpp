/*
 * Finds and calls the handlers of commands, notifications and command-UI updates. OnCmdMsg splits
 * the code into message and notification code, searches the maps from the object's own class
 * towards the root, and passes the entry found to DispatchCmdMsg, which calls the handler with the
 * arguments its signature asks for. A FALSE result means that the target didn't take the command,
 * so a router can try the next one. CCmdUI::DoUpdate uses the same path twice: first to run an
 * update handler, then to ask whether the command itself has a handler.
 */
#include "platform/framework/message_map.h"

#include "platform/framework/window.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {

// The root of every chain: CCmdTarget's map has no entries of its own.
const AFX_MSGMAP_ENTRY command_target_entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
const AFX_MSGMAP command_target_map = {nullptr, &command_target_entries[0]};

}  // namespace

// Having no base map, this one ends the search.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return &command_target_map; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return &command_target_map; }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  // Derived classes come before their bases and the first match wins, so a derived entry overrides
  // an inherited one. Within a map, earlier entries win.
  for (; map != nullptr; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nSig != AfxSig_end; ++entry) {
      // An entry covers a range of ids with both ends included; a single command has nID equal to
      // nLastID.
      if (entry->nMessage == message && entry->nCode == code && id >= entry->nID && id <= entry->nLastID) {
        return entry;
      }
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  // The message rides in the high word of the code, except for
  // CN_UPDATE_COMMAND_UI (-1), which is a WM_COMMAND code of its own.
  UINT message = code == CN_UPDATE_COMMAND_UI ? 0 : static_cast<UINT>(code) >> 16;
  // A plain command has nothing in its high word. A code of 0x004E0005, by contrast, splits into
  // message 0x004E (WM_NOTIFY) and low code 5.
  if (message == 0) message = WM_COMMAND;
  // For CN_UPDATE_COMMAND_UI this leaves 0xFFFF, which is the value compared with the entry's
  // code.
  UINT low_code = static_cast<UINT>(code) & 0xFFFF;
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message, low_code, id);
  if (entry == nullptr) return FALSE;
  // With handler_info the call is only a query: it reports who would handle the command and runs
  // nothing.
  if (handler_info != nullptr) {
    handler_info->pTarget = this;
    handler_info->pmf = entry->pfn;
    return TRUE;
  }
  return DispatchCmdMsg(id, code, entry, extra);
}

// The stored pointer has a generic type, so nSig must match the handler's real parameters; each
// case casts back to that type before calling. The update and notify cases also need a non-null
// extra of the matching kind.
BOOL CCmdTarget::DispatchCmdMsg(UINT id, int code, const AFX_MSGMAP_ENTRY* entry, void* extra) {
  AFX_PMSG handler = entry->pfn;
  switch (entry->nSig) {
    case AfxSig_vv:
      (this->*handler)();
      return TRUE;
    case AfxSig_vw:
      (this->*AfxHandlerCast<void (CCmdTarget::*)(UINT)>(handler))(id);
      return TRUE;
    case AfxSig_cmdui:
    case AfxSig_cmduiw: {
      auto* ui = static_cast<CCmdUI*>(extra);
      // Cleared before the call, so that only this handler can ask for routing to go on; it does
      // so by setting the flag, which makes the result FALSE.
      ui->m_bContinueRouting = FALSE;
      (this->*AfxHandlerCast<void (CCmdTarget::*)(CCmdUI*)>(handler))(ui);
      return !ui->m_bContinueRouting;
    }
    case AfxSig_notify: {
      auto* notify = static_cast<AFX_NOTIFY*>(extra);
      (this->*AfxHandlerCast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(handler))(notify->pNMHDR, notify->pResult);
      return TRUE;
    }
    case AfxSig_notifyw: {
      auto* notify = static_cast<AFX_NOTIFY*>(extra);
      (this->*AfxHandlerCast<void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(handler))(id, notify->pNMHDR,
                                                                                         notify->pResult);
      return TRUE;
    }
    // Here the handler itself decides: returning FALSE lets the notification travel on.
    case AfxSig_notifyex: {
      auto* notify = static_cast<AFX_NOTIFY*>(extra);
      return (this->*AfxHandlerCast<BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(handler))(id, notify->pNMHDR,
                                                                                             notify->pResult);
    }
    default:
      return FALSE;
  }
}

// Records that a handler made the choice; derived classes add the visible effect.
void CCmdUI::Enable(BOOL on) { m_bEnableChanged = TRUE; }
void CCmdUI::SetCheck(int check) {}
// Goes through the virtual SetCheck, so a class that overrides only that one supports radio items
// too.
void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }
void CCmdUI::SetText(LPCSTR text) {}

// Runs the update handler for m_nID. If none took it and nothing called Enable, the item is
// enabled exactly when a command handler exists, provided the caller asked for that.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disable_if_no_handler) {
  if (m_nID == 0 || target == nullptr) return TRUE;
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disable_if_no_handler && !m_bEnableChanged) {
    // A command without a handler is offered only when it would do something.
    AFX_CMDHANDLERINFO info{nullptr, nullptr};
    // Passing info makes this a query, so the command isn't carried out.
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}
