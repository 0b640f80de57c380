// Internal to the window system: the state one process keeps of its own
// windows, classes and thread queues. One process-wide lock guards all of it;
// it is never held while a window procedure, timer procedure or hook runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/internal/window_directory.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

struct WindowClassRecord {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  int class_extra = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON small_icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menu_name;
};

// One of a window's own scroll bars (horizontal or vertical).
struct ScrollBarState {
  int minimum = 0;
  int maximum = 0;
  UINT page = 0;
  int position = 0;
  int track_position = 0;
  bool disabled = false;
};

// A window of this process. Handlers hold a reference while they run, so the
// record outlives a handler that destroys its own window.
struct WindowRecord {
  std::uint32_t hwnd = 0;
  DWORD thread_id = 0;
  std::shared_ptr<const WindowClassRecord> window_class;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR user_data = 0;
  std::vector<unsigned char> extra;
  std::string text;
  bool destroying = false;
  // Painting.
  bool has_update = false;
  bool erase = false;
  RECT update{};
  // Placement.
  UINT show_command = SW_SHOWNORMAL;
  POINT min_position{-1, -1};
  POINT max_position{-1, -1};
  // Window scroll bars: [SB_HORZ] and [SB_VERT].
  ScrollBarState scroll_bars[2];
  // WM_SETICON.
  HICON big_icon = nullptr;
  HICON small_icon = nullptr;
};

// A send waiting in its receiver's queue; reply is called exactly once.
struct IncomingSend {
  std::uint32_t hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::function<void(LRESULT result, DWORD error)> reply;
  bool replied = false;
  void Reply(LRESULT result, DWORD error) {
    if (replied) return;
    replied = true;
    if (reply) reply(result, error);
  }
};

struct ThreadQueue;

// A connection on which one sending thread of another process sends to this
// thread's windows: the thread reads it itself while it waits (made by the
// endpoint, internal/endpoint.h), so a send needs no reader thread between.
class AttachedChannel {
 public:
  virtual ~AttachedChannel() = default;
  virtual int fd() const = 0;
  // Takes what arrived and hands it on (sends to the queue); false once the
  // connection closed or went bad: the queue then drops it.
  virtual bool Read() = 0;
};

struct Timer {
  std::uint32_t hwnd;
  UINT_PTR id;
  std::uint64_t interval;
  std::uint64_t due;
  TIMERPROC procedure;
};

// The message queue of one thread.
struct ThreadQueue {
  DWORD thread_id = 0;
  WindowDirectory* directory = nullptr;  // of the root the queue was made in
  std::atomic<std::uint32_t> signal{0};  // changes whenever something arrives
  std::deque<std::shared_ptr<IncomingSend>> sends;
  std::deque<MSG> posts;
  std::deque<MSG> input;
  bool quit = false;
  int quit_code = 0;
  std::vector<std::uint32_t> dirty;  // windows with an update region, in order of invalidation
  // The owner thread's search for a window to paint: the windows it asks the
  // directory about, and what the last search learnt of the hidden ones.
  std::vector<std::uint32_t> paint_candidates;
  WindowDirectory::HiddenFront hidden_paint_candidates;
  std::vector<Timer> timers;
  UINT_PTR next_thread_timer = 0x7FFF;
  // Last retrieved message's time and cursor position.
  DWORD last_time = 0;
  POINT last_position{};
  bool dead = false;
  std::atomic<int> waiting{0};  // threads blocked on signal
  // Waits that watch a socket too poll an eventfd (made by the owner thread
  // on first need) instead of blocking on signal; Wake writes it while any do.
  std::atomic<int> wake_fd{-1};
  std::atomic<int> polling{0};
  // Under the process lock; added by the endpoint's reader, read and dropped
  // by the owner thread.
  std::vector<std::shared_ptr<AttachedChannel>> channels;
  std::atomic<int> channel_count{0};  // channels.size(), read without the lock
  // The thread's count of posted messages in the window directory (see
  // WindowDirectory::ReservePost); null when the directory had no room.
  std::atomic<std::uint32_t*> shared_posts{nullptr};
  // Gives back the room of posts taken out of the queue or dropped.
  void GivePostRoomBack(std::uint32_t taken);
  void Wake();
  ThreadQueue() = default;
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
  ~ThreadQueue();
};

constexpr std::size_t kPostQuota = 10000;

// Process-wide state of the window system.
struct UiState {
  std::mutex lock;
  std::unordered_map<std::uint32_t, std::shared_ptr<WindowRecord>> windows;
  std::vector<std::shared_ptr<WindowClassRecord>> classes;
  ATOM next_atom = 0xC000;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::uint32_t focus = 0;
  std::uint32_t active = 0;
  std::uint32_t capture = 0;
  POINT cursor{};
};

UiState& State();
// The calling thread's queue, made on first need.
ThreadQueue& CurrentQueue();
// Queue of a thread of this process, or nullptr.
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread_id);
std::shared_ptr<WindowRecord> LocalWindow(std::uint32_t hwnd);

// Posting with the quota; false with the error when refused.
bool PostToQueue(ThreadQueue& queue, const MSG& message, DWORD& error);
// Posts that arrived together from another process: one wake for all; those
// beyond the quota are dropped.
void PostBatchToQueue(ThreadQueue& queue, const std::vector<MSG>& messages);
void PostInput(ThreadQueue& queue, const MSG& message);
// Queues a send for the receiving thread.
void QueueSend(ThreadQueue& queue, std::shared_ptr<IncomingSend> send);

// Runs the sends waiting in the calling thread's queue, taking first what
// its channels hold.
void HandleIncomingSends(ThreadQueue& queue);
// Waits, handling incoming sends, until done() or the deadline (INFINITE or
// a clock moment) passes; false on time-out.
bool WaitHandlingSends(ThreadQueue& queue, const std::function<bool()>& done, DWORD timeout_ms);
// Makes the queue's eventfd for the waits that poll (once); false when no
// descriptor was left.
bool PrepareQueueForReading(ThreadQueue& queue);
// Hands a channel to a thread that reads it from then on; false (nothing
// kept) when the queue has ended or cannot poll.
bool AttachChannel(ThreadQueue& queue, std::shared_ptr<AttachedChannel> channel);
// Takes a channel from the queue (from any thread); the owner thread stops
// polling it at its next wait.
void DetachChannel(ThreadQueue& queue, const AttachedChannel* channel);
// The same wait (the queue prepared as above) that also wakes when fd has something to read, and calls
// readable() then (on the calling thread, which owns the queue).
bool WaitHandlingSendsAndReading(ThreadQueue& queue, int fd, const std::function<void()>& readable,
                                 const std::function<bool()>& done, DWORD timeout_ms);

// Calls a window's procedure on the calling thread; 0 when the window is gone.
LRESULT CallLocalProcedure(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// This process's id without a system call per message (read again in a
// forked child).
std::int32_t OwnProcessId();

// Messages whose parameters are plain values, the only ones that cross processes.
bool MessageCrossesProcesses(UINT message);

// Window of this process destroyed without messages (its thread ended).
void DropWindowsOfThread(DWORD thread_id, WindowDirectory& directory);

}  // namespace platform::ui
