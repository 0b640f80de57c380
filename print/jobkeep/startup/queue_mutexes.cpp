#include "startup/queue_mutexes.h"

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace jobkeep {

namespace {

constexpr const char* kInstanceGuardPrefix = "QuarnCreateReplayProcess";
constexpr const char* kPortMutexPrefix = "QuarnQueuewright";
constexpr std::size_t kVersionTagLength = 6;
constexpr DWORD kGuardPollMilliseconds = 100;

bool Taken(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

QueueMutexNames MakeQueueMutexNames(const std::string& header_value, const std::string& output_name) {
  std::string port = output_name;
  if (!port.empty() && port.back() == ':') port.pop_back();
  const std::string tag =
      header_value.size() > kVersionTagLength ? header_value.substr(header_value.size() - kVersionTagLength)
                                              : header_value;
  return QueueMutexNames{kInstanceGuardPrefix + tag + port, kPortMutexPrefix + port};
}

bool CQueueMutexes::Create(const std::string& name, Held& held) {
  ReleaseHeld(held);
  SECURITY_ATTRIBUTES security{12, nullptr, TRUE};
  held.handle = CreateMutexA(&security, TRUE, name.c_str());
  if (held.handle == nullptr) return false;
  // The initial ownership is granted only to the creator of a fresh mutex.
  held.taken = GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1;
  return true;
}

void CQueueMutexes::ReleaseHeld(Held& held) {
  if (held.handle == nullptr) return;
  for (; held.taken > 0; --held.taken) ReleaseMutex(held.handle);
  CloseHandle(held.handle);
  held.handle = nullptr;
}

bool CQueueMutexes::TakeInstanceGuard(const std::string& name, DWORD retry_milliseconds) {
  if (!Create(name, guard_)) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD wait = WaitForSingleObject(guard_.handle, 0);
    if (Taken(wait)) {
      ++guard_.taken;
      return true;
    }
    if (wait != WAIT_TIMEOUT || GetTickCount() - start >= retry_milliseconds) break;
    Sleep(kGuardPollMilliseconds);
  }
  ReleaseHeld(guard_);
  return false;
}

bool CQueueMutexes::TakePortMutex(const std::string& name) {
  if (!Create(name, port_)) return false;
  if (Taken(WaitForSingleObject(port_.handle, INFINITE))) {
    ++port_.taken;
    return true;
  }
  ReleaseHeld(port_);
  return false;
}

void CQueueMutexes::Release() {
  ReleaseHeld(guard_);
  ReleaseHeld(port_);
}

}  // namespace jobkeep
