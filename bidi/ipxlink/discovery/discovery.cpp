/*
 * Runs a search as a state machine driven by window messages and hands its results to a reader
 * through a locked queue. Begin enters the discovery in the table, a start message sets it running
 * and posts the first turn, and a turn that returns TRUE posts the stop. Halt then queues the end
 * marker, which ReadResult reports as DISCV_FINISHED. Methods that hold lock_ call others that
 * take it again, so the lock has to be recursive.
 */
#include "discovery/discovery.h"

#include <map>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/window.h"

namespace ipxlink {
namespace {

struct DiscoveryTable {
  CCriticalSection lock;
  std::map<std::uint32_t, Discovery*> entries;
};

DiscoveryTable& Table() {
  static DiscoveryTable table;
  return table;
}

}  // namespace

IMPLEMENT_DYNCREATE(Discovery, CObject)

Discovery::~Discovery() {
  if (id_ != 0) End();
}

BOOL Discovery::ParseKey(const char*) { return TRUE; }

// Finished at once: without an override, a discovery stops after its first turn.
BOOL Discovery::Turn(int) { return TRUE; }

int Discovery::Begin(HWND window, const char* key, std::uint32_t id, HANDLE event, const DGNotify* notify) {
  CriticalSectionHold guard(lock_);
  if (key == nullptr || !IsWindow(window)) return DISCV_BAD_ARGUMENT;
  if (id == 0) return DISCV_UNKNOWN_ID;
  if (!ParseKey(key)) return DISCV_KEY_REJECTED;
  // The state is tested before Register, so a refused call leaves the table and the fields of a
  // discovery in use as they were.
  if (state_ != kIdle) return DISCV_WRONG_STATE;
  if (!Register(id, this)) return DISCV_UNKNOWN_ID;
  id_ = id;
  window_ = window;
  event_ = event;
  notify_ = notify ? *notify : DGNotify{};
  FreeQueue();
  state_ = kRegistered;
  return DISCV_OK;
}

void Discovery::End() {
  CriticalSectionHold guard(lock_);
  // Halt leaves the state at kRegistered, so the next test then holds and a running discovery is
  // unregistered in the same call. The end marker Halt queued is dropped with the rest of the
  // queue.
  if (state_ == kRunning) Halt();
  if (state_ == kRegistered) {
    Unregister(id_);
    FreeQueue();
    state_ = kIdle;
  }
}

void Discovery::AddResult(const DiscoveryResult* record) {
  if (record) {
    queue_.push_back(*record);
    queue_.back().result_flag = 1;
  } else {
    queue_.push_back(DiscoveryResult{});
    state_ = kRegistered;
  }
  if (event_) SetEvent(event_);
  // The id takes the place of the wparam in the caller's DGNotify, so one window can tell several
  // discoveries apart.
  if (notify_.window) PostMessageA(notify_.window, notify_.message, id_, notify_.lparam);
}

int Discovery::TakeResult(DiscoveryResult* out) {
  if (out == nullptr) return DISCV_BAD_ARGUMENT;
  CriticalSectionHold guard(lock_);
  if (state_ == kIdle) return DISCV_WRONG_STATE;
  if (queue_.empty()) return DISCV_EMPTY;
  DiscoveryResult oldest = std::move(queue_.front());
  queue_.pop_front();
  // The marker is taken off the queue but not copied, so *out keeps its old content.
  if (oldest.result_flag == 0) return DISCV_FINISHED;
  *out = std::move(oldest);
  if (queue_.empty() && event_) ResetEvent(event_);
  return DISCV_OK;
}

int Discovery::Halt() {
  CriticalSectionHold guard(lock_);
  if (state_ == kIdle) return DISCV_WRONG_STATE;
  if (state_ == kRegistered) return DISCV_OK;
  if (timer_id_ != 0) {
    KillTimer(window_, timer_id_);
    timer_id_ = 0;
  }
  Stop();
  AddResult(nullptr);
  return DISCV_OK;
}

int Discovery::OnStartMessage() {
  CriticalSectionHold guard(lock_);
  if (state_ != kRegistered) return DISCV_WRONG_STATE;
  FreeQueue();
  // Set before Start and before the turn is posted, because OnTurnMessage refuses a turn in any
  // other state.
  state_ = kRunning;
  Start();
  PostMessageA(window_, WM_DISCV_TURN, id_, 0);
  return DISCV_OK;
}

int Discovery::OnTurnMessage(int argument) {
  CriticalSectionHold guard(lock_);
  if (state_ != kRunning) return DISCV_WRONG_STATE;
  // After FALSE nothing more is posted here. The subclass brings about the next turn, for which
  // timer_id_ and timer_argument_ serve through OnTimer.
  if (Turn(argument)) PostMessageA(window_, WM_DISCV_STOP, id_, 0);
  return DISCV_OK;
}

void Discovery::OnTimer() {
  CriticalSectionHold guard(lock_);
  // A timer fires once: it is stopped before the turn, so that Turn can set a new one.
  if (timer_id_ != 0) KillTimer(window_, timer_id_);
  timer_id_ = 0;
  OnTurnMessage(timer_argument_);
}

BOOL Discovery::Register(std::uint32_t id, Discovery* discovery) {
  DiscoveryTable& table = Table();
  CriticalSectionHold guard(table.lock);
  if (id == 0 || table.entries.contains(id)) return FALSE;
  table.entries.emplace(id, discovery);
  return TRUE;
}

BOOL Discovery::Unregister(std::uint32_t id) {
  DiscoveryTable& table = Table();
  CriticalSectionHold guard(table.lock);
  return table.entries.erase(id) != 0;
}

Discovery* Discovery::Find(std::uint32_t id, BOOL lock_discovery) {
  DiscoveryTable& table = Table();
  CriticalSectionHold guard(table.lock);
  const auto found = table.entries.find(id);
  if (found == table.entries.end()) return nullptr;
  // Taken while the table is still locked, so no other thread can unregister the discovery between
  // the lookup and the lock.
  if (lock_discovery) found->second->Lock();
  return found->second;
}

int Discovery::ReadResult(std::uint32_t id, DiscoveryResult* out) {
  Discovery* discovery = Find(id, TRUE);
  if (discovery == nullptr) return DISCV_UNKNOWN_ID;
  const int code = discovery->TakeResult(out);
  discovery->Unlock();
  return code;
}

namespace {

int SendToWindow(std::uint32_t id, UINT message, LPARAM lparam) {
  Discovery* discovery = Discovery::Find(id, TRUE);
  if (discovery == nullptr) return DISCV_UNKNOWN_ID;
  const HWND window = discovery->window();
  // Released before SendMessageA, which waits for the window's thread: the handler there takes the
  // same lock and would otherwise never return.
  discovery->Unlock();
  if (!IsWindow(window)) return DISCV_BAD_ARGUMENT;
  return static_cast<int>(SendMessageA(window, message, id, lparam));
}

}  // namespace

int Discovery::SendStart(std::uint32_t id) { return SendToWindow(id, WM_DISCV_START, 0); }

int Discovery::SendStop(std::uint32_t id, int end_discovery) { return SendToWindow(id, WM_DISCV_STOP, end_discovery); }

void Discovery::DeleteAll() {
  DiscoveryTable& table = Table();
  // Each destructor calls Unregister, which takes this lock again on the same thread.
  CriticalSectionHold guard(table.lock);
  // Each destructor leaves the table, so take them out one at a time.
  while (!table.entries.empty()) delete table.entries.begin()->second;
}

LRESULT Discovery::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  const auto id = static_cast<std::uint32_t>(wparam);
  Discovery* discovery = Find(id, FALSE);
  switch (message) {
    case WM_DISCV_START:
      return discovery ? discovery->OnStartMessage() : DISCV_BAD_ARGUMENT;
    case WM_DISCV_TURN:
      return discovery ? discovery->OnTurnMessage(static_cast<int>(lparam)) : DISCV_BAD_ARGUMENT;
    case WM_DISCV_STOP: {
      if (discovery == nullptr) return DISCV_UNKNOWN_ID;
      discovery->Lock();
      // Halted before the delete, while a subclass's Stop can still be reached; a destructor would
      // call the base one.
      const int code = discovery->Halt();
      discovery->Unlock();
      if (lparam != 0) {
        delete discovery;
        PostMessageA(window, WM_CLOSE, 0, 0);
        PostQuitMessage(0);  // the handler runs on the discovery's own thread
      }
      return code == DISCV_WRONG_STATE ? DISCV_OK : code;
    }
    // Here wparam is the timer's id, so the discovery is found only if its timer was created with
    // the discovery's own id.
    case WM_TIMER:
      if (discovery) discovery->OnTimer();
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace ipxlink
