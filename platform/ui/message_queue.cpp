// Thread queues, posting and retrieval in the order the window system keeps.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/endpoint.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_directory.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_shot.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Keeps one message queue per thread and moves posts, input, sends and quit requests through it.
// They enter under the lock of State() and are followed by Wake, which changes the queue's signal
// word. Retrieval reads that word first, runs waiting sends, looks for a message, and sleeps only
// if the word has not changed since; that order keeps a wake-up from being lost. CurrentQueue
// creates the calling thread's queue on first use, and QueueOwner takes it apart when the thread
// ends. Windows of other processes are reached through WindowDirectory and RemotePost.
void ThreadQueue::Wake() {
  // The change must come before the look at waiting. BlockOnQueue raises waiting before it sleeps
  // with the value it saw, so either the sleeper meets the new value or this finds it waiting.
  signal.fetch_add(1);
  if (waiting.load() > 0) WakeWord(&signal, false);
  // A poller raised `polling` before its last look at signal, so either it
  // sees the change or this sees it polling.
  if (polling.load() > 0) {
    // The eventfd adds the number to its counter and stays readable until BlockOnQueue reads it.
    // The result can be ignored: a write that fails because the counter is full leaves it readable
    // anyway.
    std::uint64_t one = 1;
    (void)!write(wake_fd.load(std::memory_order_relaxed), &one, sizeof one);
  }
}

// Does nothing for a queue without a shared count, whose quota is checked by the length of posts
// instead.
void ThreadQueue::GivePostRoomBack(std::uint32_t taken) {
  if (std::uint32_t* count = shared_posts.load(); count && taken) WindowDirectory::GivePostRoomBack(*count, taken);
}

// The descriptor is closed here and not at thread end, because another thread may still hold the
// queue from QueueOf and be about to call Wake.
ThreadQueue::~ThreadQueue() {
  int fd = wake_fd.load();
  if (fd >= 0) close(fd);
}

UiState& State() {
  static auto* state = new UiState();  // never freed: threads may still end after exit starts
  return *state;
}

namespace {

// Ends the queue with its thread: pending sends get 0, its channels close,
// the thread's windows go.
struct QueueOwner {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::deque<std::shared_ptr<IncomingSend>> sends;
    std::vector<std::shared_ptr<AttachedChannel>> channels;
    {
      // Marking the queue dead and emptying it under one lock leaves no gap: the functions that
      // add posts, input, sends or channels test dead under the same lock, so nothing can slip in
      // after the swap. The replies and the closing of channels then run without the lock.
      std::lock_guard guard(State().lock);
      queue->dead = true;
      sends.swap(queue->sends);
      channels.swap(queue->channels);
      queue->channel_count.store(0);
      State().queues.erase(queue->thread_id);
    }
    for (auto& send : sends) send->Reply(0, ERROR_INVALID_WINDOW_HANDLE);
    channels.clear();  // their senders see them close
    DropWindowsOfThread(queue->thread_id, *queue->directory);
    queue->directory->UnregisterThread(queue->thread_id);
  }
};

thread_local QueueOwner t_queue;

}  // namespace

// The queue is put in t_queue before EnsureEndpoint runs, so a nested call from there would find
// it and not create a second one. Only threads that have come through here can be found by
// QueueOf.
ThreadQueue& CurrentQueue() {
  if (t_queue.queue) return *t_queue.queue;
  auto queue = std::make_shared<ThreadQueue>();
  queue->thread_id = GetCurrentThreadId();
  queue->directory = &WindowDirectory::Current();
  {
    std::lock_guard guard(State().lock);
    State().queues[queue->thread_id] = queue;
  }
  queue->shared_posts.store(queue->directory->RegisterThread(queue->thread_id));
  t_queue.queue = queue;
  EnsureEndpoint();
  return *queue;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD thread_id) {
  std::lock_guard guard(State().lock);
  auto it = State().queues.find(thread_id);
  return it == State().queues.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> LocalWindow(std::uint32_t hwnd) {
  std::lock_guard guard(State().lock);
  auto it = State().windows.find(hwnd);
  return it == State().windows.end() ? nullptr : it->second;
}

// On failure error holds the reason and nothing is queued. The message gets the cursor position of
// the moment it is posted, not of its retrieval.
bool PostToQueue(ThreadQueue& queue, const MSG& message, DWORD& error) {
  {
    std::lock_guard guard(State().lock);
    if (queue.dead) {
      error = ERROR_INVALID_THREAD_ID;
      return false;
    }
    std::uint32_t* counted = queue.shared_posts.load();
    // With a shared count, room is taken from the count, which also covers posts still on their
    // way from other processes; without one the local length is the measure. Room taken here is
    // given back when take_message removes or drops the post.
    if (counted ? !WindowDirectory::TakePostRoom(*counted, kPostQuota) : queue.posts.size() >= kPostQuota) {
      error = ERROR_NOT_ENOUGH_QUOTA;
      return false;
    }
    queue.posts.push_back(message);
    queue.posts.back().pt = State().cursor;
  }
  queue.Wake();
  return true;
}

void PostBatchToQueue(ThreadQueue& queue, const std::vector<MSG>& messages) {
  {
    std::lock_guard guard(State().lock);
    if (queue.dead) return;
    // Their posters took room for them; posts of a thread without a count
    // are dropped beyond the quota.
    std::uint32_t kept = 0;
    for (const MSG& message : messages) {
      if (queue.posts.size() >= kPostQuota) break;
      queue.posts.push_back(message);
      queue.posts.back().pt = State().cursor;
      ++kept;
    }
    // Returns the room of messages that did not fit: of 10 messages with space for 4, kept is 4
    // and 6 places go back. The 4 keep theirs until they are retrieved.
    queue.GivePostRoomBack(static_cast<std::uint32_t>(messages.size()) - kept);
  }
  queue.Wake();
}

// Input has a list of its own without a quota, searched after the posts. Input for a thread that
// has ended is dropped silently.
void PostInput(ThreadQueue& queue, const MSG& message) {
  {
    std::lock_guard guard(State().lock);
    if (queue.dead) return;
    queue.input.push_back(message);
    queue.input.back().pt = State().cursor;
  }
  queue.Wake();
}

// The send is either queued or answered with an error, so its sender is not left waiting.
void QueueSend(ThreadQueue& queue, std::shared_ptr<IncomingSend> send) {
  DWORD refusal = ERROR_INVALID_WINDOW_HANDLE;
  {
    std::lock_guard guard(State().lock);
    // Sends waiting at once are bounded like posts, so that a peer sending
    // without waiting for replies cannot exhaust memory.
    if (!queue.dead && queue.sends.size() >= kPostQuota) {
      refusal = ERROR_NOT_ENOUGH_QUOTA;
    } else if (!queue.dead) {
      queue.sends.push_back(send);
      // Clearing the local pointer marks the send as accepted; one still set after the block was
      // refused and is answered outside the lock.
      send = nullptr;
    }
  }
  if (send) {
    send->Reply(0, refusal);
    return;
  }
  queue.Wake();
}

namespace {

// The send whose window procedure is running now, the innermost when they nest. It is borrowed:
// HandleIncomingSends holds the shared pointer for as long as it is set.
thread_local IncomingSend* t_current_send = nullptr;

// Drops a channel that closed or went bad.
void drop_channel(ThreadQueue& queue, const std::shared_ptr<AttachedChannel>& channel) {
  std::lock_guard guard(State().lock);
  std::erase(queue.channels, channel);
  // channel_count mirrors the list's size so that the queue's thread can skip the lock and the
  // poll when it has no channels. Each change of the list must store it again.
  queue.channel_count.store(static_cast<int>(queue.channels.size()));
}

// Takes what the queue's channels hold now, without waiting: sends come
// before posts in every retrieval, waiting or not.
void read_channels(ThreadQueue& queue) {
  if (queue.channel_count.load(std::memory_order_relaxed) == 0) return;
  std::vector<std::shared_ptr<AttachedChannel>> channels;
  {
    std::lock_guard guard(State().lock);
    // Works on a copy, which keeps the channels alive while Read runs without the lock, even if
    // one is detached meanwhile.
    channels = queue.channels;
  }
  std::vector<pollfd> fds;
  for (auto& channel : channels) fds.push_back({channel->fd(), POLLIN, 0});
  // A timeout of 0 only looks. poll also reports hang-ups and errors, so a closed channel reaches
  // Read below and is dropped when that fails.
  if (poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < channels.size(); ++i)
    if (fds[i].revents && !channels[i]->Read()) drop_channel(queue, channels[i]);
}

}  // namespace

// Runs the waiting sends in arrival order until none is left. Each is taken off the queue before
// its procedure runs, so a procedure that itself retrieves messages or waits goes on with the
// following ones and does not run the same send twice.
void HandleIncomingSends(ThreadQueue& queue) {
  read_channels(queue);
  for (;;) {
    std::shared_ptr<IncomingSend> send;
    {
      std::lock_guard guard(State().lock);
      if (queue.sends.empty()) return;
      send = queue.sends.front();
      queue.sends.pop_front();
    }
    // A procedure may handle further sends while it runs; saving the outer one lets InSendMessage
    // and ReplyMessage be right again once the inner one is done.
    IncomingSend* outer = t_current_send;
    t_current_send = send.get();
    auto record = LocalWindow(send->hwnd);
    LRESULT result = 0;
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    // The window may have been destroyed since the send was queued; the sender then gets 0 with an
    // error, not a procedure's result.
    if (record && record->thread_id == queue.thread_id) {
      result = CallLocalProcedure(send->hwnd, send->message, send->wparam, send->lparam);
      error = 0;
    }
    t_current_send = outer;
    send->Reply(result, error);
  }
}

namespace {

// Blocks the thread until its queue changes or the deadline passes. A queue
// with channels of its own (or a wait that also watches extra_fd) polls them
// and the queue's eventfd; any other waits on the queue's word. True when
// extra_fd has something to read.
bool BlockOnQueue(ThreadQueue& queue, std::uint32_t seen, const WaitDeadline& deadline, int extra_fd = -1) {
  std::vector<std::shared_ptr<AttachedChannel>> channels;
  if (queue.channel_count.load() > 0) {
    std::lock_guard guard(State().lock);
    channels = queue.channels;
  }
  if (channels.empty() && extra_fd < 0) {
    std::vector<WaitWord> words{{&queue.signal, seen, false}};
    queue.waiting.fetch_add(1);
    deadline.Block(words);
    queue.waiting.fetch_sub(1);
    return false;
  }
  // Fixed places: 0 is the queue's eventfd, 1 the extra descriptor, and channel i sits at i + 2.
  std::vector<pollfd> fds;
  fds.push_back({queue.wake_fd.load(), POLLIN, 0});
  fds.push_back({extra_fd, POLLIN, 0});  // ignored when negative
  for (auto& channel : channels) fds.push_back({channel->fd(), POLLIN, 0});
  queue.polling.fetch_add(1);
  // The second look at signal comes after polling is raised. If the word has moved on, the poll is
  // skipped, all revents stay 0 and the caller goes round its loop again.
  if (queue.signal.load() == seen) deadline.Poll(fds.data(), static_cast<unsigned>(fds.size()));
  queue.polling.fetch_sub(1);
  if (fds[0].revents) {
    // One read sets the counter back to 0 however many wakes were written; left unread, it would
    // make each later poll return at once.
    std::uint64_t count;
    (void)!read(fds[0].fd, &count, sizeof count);
  }
  for (std::size_t i = 0; i < channels.size(); ++i)
    if (fds[i + 2].revents && !channels[i]->Read()) drop_channel(queue, channels[i]);
  return fds[1].revents != 0;
}

}  // namespace

// Waits for done while still running sends from other threads, so two threads that send to each
// other do not block each other for good. done runs on this thread without the lock held, and is
// asked before the deadline, so a condition met at the last moment still counts and an expired
// wait has checked at least once.
bool WaitHandlingSends(ThreadQueue& queue, const std::function<bool()>& done, DWORD timeout_ms) {
  WaitDeadline deadline = WaitDeadline::After(timeout_ms);
  for (;;) {
    // Must be read before the sends and done are looked at: a change after this point then makes
    // BlockOnQueue return at once.
    std::uint32_t seen = queue.signal.load();
    HandleIncomingSends(queue);
    if (done()) return true;
    if (deadline.passed()) return false;
    bool idle;
    {
      // A send may have arrived while done ran; it is handled first instead of blocking.
      std::lock_guard guard(State().lock);
      idle = queue.sends.empty();
    }
    if (idle) BlockOnQueue(queue, seen, deadline);
  }
}

// Once made, the descriptor stays the same until the queue is destroyed, so calling this again
// costs only a load. False means that no eventfd could be created.
bool PrepareQueueForReading(ThreadQueue& queue) {
  if (queue.wake_fd.load() >= 0) return true;
  int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return false;
  int none = -1;
  if (!queue.wake_fd.compare_exchange_strong(none, made)) close(made);  // another thread made it first
  return true;
}

bool AttachChannel(ThreadQueue& queue, std::shared_ptr<AttachedChannel> channel) {
  if (!PrepareQueueForReading(queue)) return false;
  {
    std::lock_guard guard(State().lock);
    if (queue.dead) return false;
    queue.channels.push_back(std::move(channel));
    queue.channel_count.store(static_cast<int>(queue.channels.size()));
  }
  queue.Wake();  // a thread blocked on its word polls from now on
  return true;
}

// A blocked thread may keep the channel alive through its own copy of the list until the wake
// makes it start over.
void DetachChannel(ThreadQueue& queue, const AttachedChannel* channel) {
  {
    std::lock_guard guard(State().lock);
    std::erase_if(queue.channels, [&](const std::shared_ptr<AttachedChannel>& c) { return c.get() == channel; });
    queue.channel_count.store(static_cast<int>(queue.channels.size()));
  }
  queue.Wake();  // a thread polling the channel polls without it from now on
}

// Call PrepareQueueForReading first: poll ignores a negative descriptor, so without the eventfd a
// post would not end the sleep. readable runs for a hang-up or error on fd too, not only for data;
// it has to deal with that or make done true, or the loop calls it again at once.
bool WaitHandlingSendsAndReading(ThreadQueue& queue, int fd, const std::function<void()>& readable,
                                 const std::function<bool()>& done, DWORD timeout_ms) {
  WaitDeadline deadline = WaitDeadline::After(timeout_ms);
  for (;;) {
    std::uint32_t seen = queue.signal.load();
    HandleIncomingSends(queue);
    if (done()) return true;
    if (deadline.passed()) return false;
    {
      std::lock_guard guard(State().lock);
      if (!queue.sends.empty()) continue;
    }
    if (BlockOnQueue(queue, seen, deadline, fd)) readable();
  }
}

namespace {
std::atomic<std::int32_t> g_own_process_id{0};
}  // namespace

std::int32_t OwnProcessId() {
  std::int32_t pid = g_own_process_id.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static std::once_flag refresh_after_fork;
  // The fork handler is registered before the id is first stored, so there is never a stored id
  // that a forked child would inherit without refreshing it. 0 means not read yet.
  std::call_once(refresh_after_fork, [] {
    pthread_atfork(nullptr, nullptr, [] { g_own_process_id.store(getpid(), std::memory_order_relaxed); });
  });
  pid = getpid();
  g_own_process_id.store(pid, std::memory_order_relaxed);
  return pid;
}

// System messages below WM_USER can carry pointers that mean nothing in another process, so only
// listed ones pass. WM_SETTEXT, whose lparam points to text, is refused, and PostMessageA answers
// ERROR_INVALID_PARAMETER.
bool MessageCrossesProcesses(UINT message) {
  return message >= WM_USER || message == WM_NULL || message == WM_CLOSE || message == WM_COMMAND ||
         message == WM_SYSCOMMAND || message == WM_QUIT || message == WM_INKHOST_SHOT ||
         message == WM_INKHOST_CLICK || message == WM_INKHOST_KEY || message == WM_INKHOST_CHOOSE ||
         message == WM_INKHOST_ANSWER || message == WM_INKHOST_STATE || message == WM_INKHOST_DRAG ||
         message == WM_INKHOST_HOLD;
}

namespace {

constexpr std::uint32_t kThreadOnly = 0xFFFFFFFFu;  // window filter (HWND)-1

struct Filter {
  std::uint32_t window;  // 0: any
  UINT first;
  UINT last;
  std::vector<std::uint32_t> family;  // the filter window and its descendants
  // 0 and 0 together mean no limit; otherwise both ends are included.
  bool message_matches(UINT message) const { return (first == 0 && last == 0) || (message >= first && message <= last); }
};

void add_descendants(std::uint32_t hwnd, std::vector<std::uint32_t>& family) {
  family.push_back(hwnd);
  for (std::uint32_t child : WindowDirectory::Current().Children(hwnd)) add_descendants(child, family);
}

// The family is gathered once per retrieval, before the loop, so that take_message need not ask
// the directory about descendants while it holds the lock.
Filter make_filter(HWND window, UINT first, UINT last) {
  Filter filter{HandleValue(window), first, last, {}};
  if (filter.window && filter.window != kThreadOnly) add_descendants(filter.window, filter.family);
  return filter;
}

// Thread messages have hwnd 0 and match only the open filter and kThreadOnly, not a filter for a
// particular window.
bool window_matches(const Filter& filter, std::uint32_t hwnd) {
  if (filter.window == 0) return true;
  if (filter.window == kThreadOnly) return hwnd == 0;
  return std::find(filter.family.begin(), filter.family.end(), hwnd) != filter.family.end();
}

// Takes the next message in queue order; the caller has handled the sends.
bool take_message(ThreadQueue& queue, const Filter& filter, bool remove, MSG& out) {
  std::unique_lock guard(State().lock);
  auto& windows = State().windows;
  // Posts in order; those for windows destroyed meanwhile are dropped.
  for (auto it = queue.posts.begin(); it != queue.posts.end();) {
    std::uint32_t hwnd = HandleValue(it->hwnd);
    // Thread messages have no window and are kept. The dropping happens even when the caller only
    // peeks, and gives the post's room back like a removal.
    if (hwnd && !windows.count(hwnd)) {
      it = queue.posts.erase(it);
      queue.GivePostRoomBack(1);
      continue;
    }
    if (filter.message_matches(it->message) && window_matches(filter, hwnd)) {
      out = *it;
      if (remove) {
        queue.posts.erase(it);
        queue.GivePostRoomBack(1);
      }
      return true;
    }
    ++it;
  }
  for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
    std::uint32_t hwnd = HandleValue(it->hwnd);
    if (filter.message_matches(it->message) && window_matches(filter, hwnd)) {
      out = *it;
      if (remove) queue.input.erase(it);
      return true;
    }
  }
  // Quit is a flag, not a queued message, so it comes after the matching posts and input, and it
  // ignores the filter. Several PostQuitMessage calls before it is taken bring one WM_QUIT with
  // the last exit code.
  if (queue.quit) {
    out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, GetTickCount(), State().cursor};
    if (remove) queue.quit = false;
    return true;
  }
  if (filter.message_matches(WM_PAINT)) {
    // A list kept with the queue, so that its storage is reused from one search to the next.
    std::vector<std::uint32_t>& dirty = queue.paint_candidates;
    if (filter.window == 0) {
      dirty.assign(queue.dirty.begin(), queue.dirty.end());
    } else {
      dirty.clear();
      for (std::uint32_t hwnd : queue.dirty)
        if (window_matches(filter, hwnd)) dirty.push_back(hwnd);
    }
    POINT cursor = State().cursor;
    // The directory is asked without the lock, so the cursor is copied beforehand and the dirty
    // windows were gathered into a list of their own.
    guard.unlock();
    // Hidden windows keep their update areas; the directory is asked about
    // them all at once, as a dialog may hold many, and skips those the last
    // search found hidden while nothing has been shown or moved to another parent.
    if (std::uint32_t hwnd = dirty.empty() ? 0
                                           : WindowDirectory::Current().FirstVisibleWithAncestors(
                                                 dirty, queue.hidden_paint_candidates)) {
      // Retrieving WM_PAINT takes nothing out of queue.dirty, whatever remove says: it comes again
      // until the window is no longer dirty.
      out = MSG{WindowHandle(hwnd), WM_PAINT, 0, 0, GetTickCount(), cursor};
      return true;
    }
    guard.lock();
  }
  if (filter.message_matches(WM_TIMER) && !queue.timers.empty()) {
    std::uint64_t now = ClockMilliseconds();
    // The first due timer in list order is taken, not the one longest overdue.
    for (Timer& timer : queue.timers) {
      if (timer.due > now || !window_matches(filter, timer.hwnd)) continue;
      if (timer.hwnd && !windows.count(timer.hwnd)) continue;
      out = MSG{WindowHandle(timer.hwnd), WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure),
                static_cast<DWORD>(now), State().cursor};
      // Counted from now and not from the old due time: a 100 ms timer due at 1000 and taken at
      // 1350 is next due at 1450, and the ticks between are not made up.
      if (remove) timer.due = now + timer.interval;  // an overdue timer fires once
      return true;
    }
  }
  return false;
}

// Looks at all of the thread's timers, whatever the filter; UINT64_MAX means there is none.
std::uint64_t next_timer_due(ThreadQueue& queue) {
  std::lock_guard guard(State().lock);
  std::uint64_t due = UINT64_MAX;
  for (const Timer& timer : queue.timers) due = std::min(due, timer.due);
  return due;
}

bool valid_window_filter(HWND window) {
  std::uint32_t value = HandleValue(window);
  return value == 0 || value == kThreadOnly || IsWindow(window);
}

// Retrieves a message, waiting when asked; false when none came (no wait).
bool retrieve(MSG* message, HWND window, UINT first, UINT last, bool remove, bool wait) {
  ThreadQueue& queue = CurrentQueue();
  Filter filter = make_filter(window, first, last);
  for (;;) {
    std::uint32_t seen = queue.signal.load();
    HandleIncomingSends(queue);
    MSG found{};
    if (take_message(queue, filter, remove, found)) {
      // Kept for GetMessageTime and GetMessagePos, also when the message is only peeked at.
      queue.last_time = found.time;
      queue.last_position = found.pt;
      *message = found;
      return true;
    }
    if (!wait) return false;
    std::uint64_t due = next_timer_due(queue);
    std::uint64_t now = ClockMilliseconds();
    // Sleeps until the next timer: due at 5000 with the clock at 4800 gives 200. The cap keeps a
    // distant due time from being cut by the cast or taken for INFINITE; after a capped sleep the
    // loop works out the rest.
    DWORD timeout = due == UINT64_MAX ? INFINITE : static_cast<DWORD>(std::min<std::uint64_t>(due > now ? due - now : 0, 0x7FFFFFFF));
    if (timeout == 0) continue;
    BlockOnQueue(queue, seen, WaitDeadline::After(timeout));
  }
}

}  // namespace

// Looks at the timers of all threads in the process; due_ms is left alone when there are none.
bool NextTimerDue(std::uint64_t& due_ms) {
  std::lock_guard guard(State().lock);
  std::uint64_t due = UINT64_MAX;
  for (auto& [thread, queue] : State().queues)
    for (const Timer& timer : queue->timers) due = std::min(due, timer.due);
  if (due == UINT64_MAX) return false;
  due_ms = due;
  return true;
}

bool AdvanceToNextTimer(VirtualClock& clock) {
  std::uint64_t due = 0;
  if (!NextTimerDue(due)) return false;
  std::uint64_t now = ClockMilliseconds();
  // A timer due at 1500 with the clock at 1200 moves it by 300. For one already overdue the clock
  // is moved by 0 and the answer is still true.
  clock.Advance(due > now ? due - now : 0);
  return true;
}

}  // namespace platform::ui

using namespace platform::ui;

// The answer has three values: 0 for WM_QUIT, -1 for a bad argument and TRUE otherwise. As -1 is
// not zero, a loop that tests only for zero does not stop on an error.
BOOL GetMessageA(LPMSG message, HWND window, UINT first, UINT last) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!valid_window_filter(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  retrieve(message, window, first, last, true, true);
  return message->message == WM_QUIT ? FALSE : TRUE;
}

// Runs waiting sends even when it finds no message. Only the PM_REMOVE bit of remove is looked at.
BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove) {
  if (!message) return platform::Fail(ERROR_INVALID_PARAMETER);
  if (!valid_window_filter(window)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  return retrieve(message, window, first, last, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  ThreadQueue& queue = CurrentQueue();
  MSG ignored;
  for (;;) {
    std::uint32_t seen = queue.signal.load();
    // Only peeks, so the message that ends the wait is still there for the caller to retrieve.
    if (retrieve(&ignored, nullptr, 0, 0, false, false)) return TRUE;
    std::uint64_t due = next_timer_due(queue);
    std::uint64_t now = platform::ClockMilliseconds();
    DWORD timeout = due == UINT64_MAX ? INFINITE : static_cast<DWORD>(due > now ? due - now : 0);
    if (timeout == 0) continue;
    BlockOnQueue(queue, seen, platform::WaitDeadline::After(timeout));
  }
}

BOOL TranslateMessage(const MSG* message) {
  // Injected keys come with their character messages already (input.h).
  return message && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN);
}

LRESULT DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_TIMER && message->lParam) {
    // Only a procedure of one of this thread's timers is called.
    auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
    bool known = false;
    {
      ThreadQueue& queue = CurrentQueue();
      std::lock_guard guard(State().lock);
      for (const Timer& timer : queue.timers)
        known |= timer.procedure == procedure && timer.id == message->wParam;
    }
    if (!known) return 0;
    // Called after the lock is released, so the procedure can work with timers and queues itself.
    // Its return leaves nothing for a window procedure to do.
    procedure(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
    return 0;
  }
  if (!message->hwnd) return 0;
  auto record = LocalWindow(HandleValue(message->hwnd));
  if (!record) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (record->thread_id != GetCurrentThreadId()) return platform::Fail(ERROR_ACCESS_DENIED);
  return CallLocalProcedure(record->hwnd, message->message, message->wParam, message->lParam);
}

// A NULL window posts to the calling thread, a window of this process to its thread's queue, and
// any other goes through the directory to its process. In each case a failure sets the last error.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::uint32_t hwnd = HandleValue(window);
  MSG posted{window, message, wparam, lparam, GetTickCount(), {}};
  DWORD error = 0;
  if (hwnd == 0) return PostToQueue(CurrentQueue(), posted, error) ? TRUE : platform::Fail(error);
  if (auto record = LocalWindow(hwnd)) {
    auto queue = QueueOf(record->thread_id);
    if (!queue) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return PostToQueue(*queue, posted, error) ? TRUE : platform::Fail(error);
  }
  WindowEntry entry;
  WindowDirectory& directory = WindowDirectory::Current();
  std::uint32_t process_slot = kNoProcessSlot;
  // A window of a process this one already posts to: the open connection
  // vouches for the process, which spares the directory's liveness probe.
  // Anything else (no connection, a broken one) takes the full path below.
  std::uint64_t connection = 0;
  if (MessageCrossesProcesses(message) && directory.ReadWithoutLivenessProbe(hwnd, entry, process_slot) &&
      entry.pid != OwnProcessId()) {
    // Three outcomes: posted; refused with an error, which is final; or false with error still 0,
    // which means there was no usable connection and the full path follows.
    if (RemotePostIfConnected(entry.pid, process_slot, hwnd, entry.thread_id, message, wparam, lparam, error))
      return TRUE;
    if (error) return platform::Fail(error);
    connection = RemoteConnection(entry.pid);
  }
  // LocalWindow has already failed, so an entry that names this process is a window that is gone.
  // This test comes before the message test, so an unknown window gives the handle error for any
  // message.
  if (!directory.Read(hwnd, entry, &process_slot) || entry.pid == OwnProcessId())
    return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (!MessageCrossesProcesses(message)) return platform::Fail(ERROR_INVALID_PARAMETER);
  return RemotePost(entry.pid, hwnd, entry.thread_id, message, wparam, lparam, error, process_slot, connection)
             ? TRUE
             : platform::Fail(error);
}

// Reaches a thread of this process only once it has a queue; before that the answer is
// ERROR_INVALID_THREAD_ID.
BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG posted{nullptr, message, wparam, lparam, GetTickCount(), {}};
  DWORD error = 0;
  if (auto queue = QueueOf(thread_id)) return PostToQueue(*queue, posted, error) ? TRUE : platform::Fail(error);
  std::int32_t pid = WindowDirectory::Current().ThreadProcess(thread_id);
  if (pid == 0 || pid == OwnProcessId()) return platform::Fail(ERROR_INVALID_THREAD_ID);
  if (!MessageCrossesProcesses(message)) return platform::Fail(ERROR_INVALID_PARAMETER);
  return RemotePost(pid, 0, thread_id, message, wparam, lparam, error) ? TRUE : platform::Fail(error);
}

void PostQuitMessage(int exit_code) {
  ThreadQueue& queue = CurrentQueue();
  {
    std::lock_guard guard(State().lock);
    queue.quit = true;
    queue.quit_code = exit_code;
  }
  queue.Wake();
}

BOOL InSendMessage() { return platform::ui::t_current_send != nullptr; }

// Lets the sender go on with this result while the procedure is still running. HandleIncomingSends
// calls Reply once more when the procedure returns, so Reply has to cope with a second call.
BOOL ReplyMessage(LRESULT result) {
  if (!platform::ui::t_current_send) return FALSE;
  platform::ui::t_current_send->Reply(result, 0);
  return TRUE;
}

DWORD GetMessagePos() {
  ThreadQueue& queue = CurrentQueue();
  // x goes in the low word and y in the high one: (100, 200) gives 0x00C80064. A negative
  // coordinate keeps its low 16 bits, -1 becoming 0xFFFF, so callers must read the words as
  // signed.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(queue.last_position.x), static_cast<WORD>(queue.last_position.y)));
}

LONG GetMessageTime() { return static_cast<LONG>(CurrentQueue().last_time); }
