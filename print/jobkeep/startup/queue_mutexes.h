// The two named mutexes of a job-queue program: the instance guard, one per
// program version and port, and the per-port mutex that programs of every
// version share and hold until their queue is empty.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace jobkeep {

struct QueueMutexNames {
  std::string instance_guard;  // "QuarnCreateReplayProcess" + version tag + port
  std::string per_port;        // "QuarnQueuewright" + port
};

// The port is the journal's output name without one trailing ":"; the version
// tag is the last 6 characters of the journal's header value.
QueueMutexNames MakeQueueMutexNames(const std::string& header_value, const std::string& output_name);

// A newcomer retries a taken instance guard for a little over one dispatcher
// period, so that a program whose last rescan missed the newcomer's journal
// has closed by the time it gives up.
constexpr DWORD kInstanceGuardRetryMilliseconds = 2500;

class CQueueMutexes {
 public:
  CQueueMutexes() = default;
  ~CQueueMutexes() { Release(); }
  CQueueMutexes(const CQueueMutexes&) = delete;
  CQueueMutexes& operator=(const CQueueMutexes&) = delete;

  // Creates the instance guard and takes it, retrying while another program
  // holds it; false when it cannot be created or stays taken. A mutex left
  // by a program that died counts as taken over.
  bool TakeInstanceGuard(const std::string& name, DWORD retry_milliseconds = kInstanceGuardRetryMilliseconds);
  // Creates the per-port mutex and waits for it without time-out.
  bool TakePortMutex(const std::string& name);
  // Releases each held mutex once for each time it was taken and closes it;
  // harmless when nothing is held.
  void Release();

  bool holds_instance_guard() const { return guard_.handle != nullptr; }
  bool holds_port_mutex() const { return port_.handle != nullptr; }

 private:
  struct Held {
    HANDLE handle = nullptr;
    int taken = 0;  // creation with ownership and each successful wait
  };
  static bool Create(const std::string& name, Held& held);
  static void ReleaseHeld(Held& held);

  Held guard_;
  Held port_;
};

}  // namespace jobkeep
