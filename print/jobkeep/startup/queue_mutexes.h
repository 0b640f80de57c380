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
  std::string hand_over;       // "QuarnReplayHandOver" + version tag + port
};

// The port is the journal's output name without one trailing ":"; the version
// tag is the last 6 characters of the journal's header value.
QueueMutexNames MakeQueueMutexNames(const std::string& header_value, const std::string& output_name);

// The hand-over from a program that closes to one started for a journal
// spooled meanwhile. A program ends its queue when a rescan finds no journal,
// and releases its mutexes right after; a newcomer tries the instance guard
// once, with a time-out of 0. Both do so under the hand-over mutex of the
// guard: the program from each rescan until it has released its mutexes (or
// found journals to go on with), the newcomer around its one try. So the
// newcomer either finds the guard held by a program whose next rescan will
// see the newcomer's journal, or free.
class CQueueMutexes {
 public:
  CQueueMutexes() = default;
  ~CQueueMutexes() { Release(); }
  CQueueMutexes(const CQueueMutexes&) = delete;
  CQueueMutexes& operator=(const CQueueMutexes&) = delete;

  // Creates the instance guard and tries it once, without waiting, while
  // holding the hand-over mutex; false when either cannot be created or the
  // guard is taken. A mutex left by a program that died counts as taken over.
  bool TakeInstanceGuard(const std::string& name, const std::string& hand_over_name);
  // Creates the per-port mutex and waits for it without time-out.
  bool TakePortMutex(const std::string& name);
  // The hand-over mutex around a rescan that may end the queue; nothing
  // while the instance guard is not held.
  void HoldHandOver();
  void EndHandOver();
  // Releases each held mutex once for each time it was taken and closes it,
  // the hand-over mutex last; harmless when nothing is held.
  void Release();

  bool holds_instance_guard() const { return guard_.handle != nullptr; }
  // Whether the last TakeInstanceGuard found the guard held by another program.
  bool instance_guard_held_elsewhere() const { return guard_held_elsewhere_; }
  bool holds_port_mutex() const { return port_.handle != nullptr; }

 private:
  struct Held {
    HANDLE handle = nullptr;
    int taken = 0;  // creation with ownership and each successful wait
  };
  static bool Create(const std::string& name, bool owned, Held& held);
  static bool Wait(Held& held, DWORD timeout_ms);
  static void ReleaseHeld(Held& held);

  Held guard_;
  Held port_;
  Held hand_over_;
  bool guard_held_elsewhere_ = false;
};

}  // namespace jobkeep
