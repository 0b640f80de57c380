/*
 * Creates one mutex and one event on first use, lends them out through a single shared state and
 * destroys them on request. g_state_lock covers creation and teardown, but the reference from
 * Transport() is used outside it, so CloseTransport must come after the last user is done.
 */
#include "transport_lock.h"

#include <mutex>

#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace pagepipe {
namespace {
std::mutex g_state_lock;
TransportState* g_state = nullptr;
}  // namespace

TransportState& Transport() {
  std::lock_guard guard(g_state_lock);
  if (!g_state) {
    platform::PreserveLastError keep;
    g_state = new TransportState();
    g_state->lock = CreateMutexA(nullptr, FALSE, nullptr);
    g_state->data_consumed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
  return *g_state;
}

void CloseTransport() {
  std::lock_guard guard(g_state_lock);
  if (!g_state) return;
  if (g_state->lock) CloseHandle(g_state->lock);
  if (g_state->data_consumed) CloseHandle(g_state->data_consumed);
  delete g_state;
  g_state = nullptr;
}

LockedScope::LockedScope() {
  HANDLE lock = Transport().lock;
  if (!lock) return;
  platform::PreserveLastError keep;
  DWORD result = WaitForSingleObject(lock, INFINITE);
  // An abandoned mutex still passes to the waiter, so it counts as held; otherwise the destructor
  // would skip ReleaseMutex and leave it locked.
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

LockedScope::~LockedScope() {
  if (!held_) return;
  platform::PreserveLastError keep;
  ReleaseMutex(Transport().lock);
}

void SignalDataConsumed() {
  platform::PreserveLastError keep;
  if (HANDLE event = Transport().data_consumed) SetEvent(event);
}

}  // namespace pagepipe
