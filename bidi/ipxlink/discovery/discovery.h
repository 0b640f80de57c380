// A discovery the router started: its result queue, its state (idle,
// registered, running) and the process-wide table of discoveries by id. The
// search itself runs on the discovery's own thread, driven by the start,
// turn and stop messages of its window; subclasses supply the search.
#pragma once

#include <cstdint>
#include <deque>

#include "discovery/discovery_result.h"
#include "engine/dg_request.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/object.h"
#include "platform/ui/messages.h"

namespace ipxlink {

constexpr UINT WM_DISCV_START = WM_USER + 101;
constexpr UINT WM_DISCV_TURN = WM_USER + 102;
constexpr UINT WM_DISCV_STOP = WM_USER + 103;

enum DiscoveryCode : int {
  DISCV_OK = 0,
  DISCV_BAD_ARGUMENT = 1,
  DISCV_EMPTY = 3,
  DISCV_FINISHED = 4,
  DISCV_WRONG_STATE = 5,
  DISCV_KEY_REJECTED = 6,
  DISCV_UNKNOWN_ID = 7,
};

class Discovery : public CObject {
  DECLARE_DYNCREATE(Discovery)

 public:
  enum State : int { kIdle = 0, kRegistered = 1, kRunning = 2 };

  Discovery() = default;
  ~Discovery() override;
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  virtual BOOL ParseKey(const char* key);
  virtual void Start() {}
  // TRUE when the search has finished; runs with the discovery lock held.
  virtual BOOL Turn(int argument);
  virtual void Stop() {}

  int Begin(HWND window, const char* key, std::uint32_t id, HANDLE event, const DGNotify* notify);
  void End();
  // A copy of the record with result flag 1, or for null the end marker (and
  // state registered); then the event and the notification. Lock held.
  void AddResult(const DiscoveryResult* record);
  int TakeResult(DiscoveryResult* out);
  int Halt();
  int OnStartMessage();
  int OnTurnMessage(int argument);
  void OnTimer();

  static BOOL Register(std::uint32_t id, Discovery* discovery);
  static BOOL Unregister(std::uint32_t id);
  // With lock_discovery the caller leaves the discovery's lock when done.
  static Discovery* Find(std::uint32_t id, BOOL lock_discovery);
  static int ReadResult(std::uint32_t id, DiscoveryResult* out);
  static int SendStart(std::uint32_t id);
  static int SendStop(std::uint32_t id, int end_discovery);
  static void DeleteAll();
  // The window procedure's work for the start, turn, stop and timer messages.
  static LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

  void Lock() { lock_.Lock(); }
  void Unlock() { lock_.Unlock(); }
  std::uint32_t id() const { return id_; }
  HWND window() const { return window_; }
  int state() const { return state_; }

 protected:
  const std::deque<DiscoveryResult>& queued_results() const { return queue_; }

  UINT_PTR timer_id_ = 0;
  int timer_argument_ = 0;

 private:
  void FreeQueue() { queue_.clear(); }

  std::uint32_t id_ = 0;
  HWND window_ = nullptr;
  DGNotify notify_{};
  int state_ = kIdle;
  std::deque<DiscoveryResult> queue_;
  CCriticalSection lock_;
  HANDLE event_ = nullptr;  // the router's; not owned
};

}  // namespace ipxlink
