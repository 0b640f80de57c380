/*
 * Creates, takes and releases the named mutexes, counting in each Held how often it was taken so
 * that the releases match. The instance guard is tried once under the hand-over mutex, while the
 * port mutex is waited for without limit. A Win32 mutex belongs to the thread that took it, so
 * taking and releasing must happen on the same thread.
 */
#include "startup/queue_mutexes.h"

#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace jobkeep {

namespace {

constexpr const char* kInstanceGuardPrefix = "QuarnCreateReplayProcess";
constexpr const char* kPortMutexPrefix = "QuarnQueuewright";
constexpr const char* kHandOverPrefix = "QuarnReplayHandOver";
constexpr std::size_t kVersionTagLength = 6;

// An abandoned mutex, whose owner ended without releasing it, also passes to the waiter.
bool Taken(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

// Header value "ABC123456" and output "LPT1:" give tag "123456" and port "LPT1"; the port mutex
// name leaves out the tag.
QueueMutexNames MakeQueueMutexNames(const std::string& header_value, const std::string& output_name) {
  std::string port = output_name;
  if (!port.empty() && port.back() == ':') port.pop_back();
  const std::string tag =
      header_value.size() > kVersionTagLength ? header_value.substr(header_value.size() - kVersionTagLength)
                                              : header_value;
  return QueueMutexNames{kInstanceGuardPrefix + tag + port, kPortMutexPrefix + port, kHandOverPrefix + tag + port};
}

bool CQueueMutexes::Create(const std::string& name, bool owned, Held& held) {
  ReleaseHeld(held);
  SECURITY_ATTRIBUTES security{12, nullptr, TRUE};
  held.handle = CreateMutexA(&security, owned ? TRUE : FALSE, name.c_str());
  // The last error must be read before another call can change it.
  if (held.handle == nullptr) return false;
  // The initial ownership is granted only to the creator of a fresh mutex.
  held.taken = owned && GetLastError() != ERROR_ALREADY_EXISTS ? 1 : 0;
  return true;
}

bool CQueueMutexes::Wait(Held& held, DWORD timeout_ms) {
  if (!Taken(WaitForSingleObject(held.handle, timeout_ms))) return false;
  ++held.taken;
  return true;
}

void CQueueMutexes::ReleaseHeld(Held& held) {
  if (held.handle == nullptr) return;
  for (; held.taken > 0; --held.taken) ReleaseMutex(held.handle);
  CloseHandle(held.handle);
  held.handle = nullptr;
}

bool CQueueMutexes::TakeInstanceGuard(const std::string& name, const std::string& hand_over_name) {
  guard_held_elsewhere_ = false;
  if (!Create(hand_over_name, false, hand_over_) || !Wait(hand_over_, INFINITE)) {
    ReleaseHeld(hand_over_);
    return false;
  }
  const bool created = Create(name, true, guard_);
  // A freshly created guard is already owned; an existing one gets a single try without waiting.
  const bool taken = created && (guard_.taken > 0 || Wait(guard_, 0));
  guard_held_elsewhere_ = created && !taken;
  if (!taken) ReleaseHeld(guard_);
  // The hand-over mutex stays open for this program's rescans.
  EndHandOver();
  if (!taken) ReleaseHeld(hand_over_);
  return taken;
}

bool CQueueMutexes::TakePortMutex(const std::string& name) {
  // A fresh mutex is taken twice here, by creation and by the wait, which succeeds at once for its
  // owner. ReleaseHeld then releases it twice.
  if (Create(name, true, port_) && Wait(port_, INFINITE)) return true;
  ReleaseHeld(port_);
  return false;
}

void CQueueMutexes::HoldHandOver() {
  if (hand_over_.handle != nullptr) Wait(hand_over_, INFINITE);
}

void CQueueMutexes::EndHandOver() {
  if (hand_over_.handle == nullptr || hand_over_.taken == 0) return;
  ReleaseMutex(hand_over_.handle);
  --hand_over_.taken;
}

void CQueueMutexes::Release() {
  // The guard goes before the hand-over mutex, so a newcomer waiting for the latter finds the
  // guard free.
  ReleaseHeld(guard_);
  ReleaseHeld(port_);
  ReleaseHeld(hand_over_);
}

}  // namespace jobkeep
