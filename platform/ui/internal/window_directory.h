// Internal to the window system: the directory of windows shared by every
// process of a machine root.
//
// The directory is one file in the machine root's state folder ("windows"),
// mapped shared by each process that makes or looks up a window, and laid out
// like the named-object table: a process table whose entries prove they are
// alive by an open-file-description lock on one byte of the file, a thread
// table that maps thread ids with a message queue to their processes, the
// foreground window, and a fixed number of window slots. A window handle is
// the slot plus one in its low word and the slot's generation (1..32767) in
// bits 16-30, so it is never 0, never 0xFFFF and stays in 1..0x7FFFFFFF. The
// windows and threads of a process that died are taken out whenever a lookup
// meets one of them, and all at once when a process attaches. The liveness
// lock is taken on a description of the file that is never mapped, so that it
// is gone by the time the process can be reaped: a mapping's description lives
// as long as the process's memory, which a reader of that memory can keep a
// while.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/records.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

constexpr std::uint32_t kWindowCapacity = 4096;
constexpr std::size_t kClassNameCapacity = 128;
constexpr std::size_t kTitleCapacity = 256;

// One window as every process sees it. rect is in the parent's client
// coordinates (screen coordinates for a top-level window).
struct WindowEntry {
  std::uint32_t hwnd = 0;
  std::int32_t pid = 0;
  std::uint32_t thread_id = 0;
  std::uint32_t parent = 0;
  std::uint32_t owner = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::uint32_t class_style = 0;
  std::int64_t id = 0;
  RECT rect{};
  RECT normal_rect{};
  std::uint64_t serial = 0;  // creation order, shared by all processes
  std::uint64_t z = 0;       // higher is nearer the top among siblings
  std::int32_t menu_height = 0;  // the menu bar's band below the caption; 0 without a bar
  char class_name[kClassNameCapacity] = {};
  char title[kTitleCapacity] = {};
};

class WindowDirectory {
 public:
  // The directory of the current machine root (attached on first use).
  static WindowDirectory& Current();

  // Adds a window owned by this process; fills entry.hwnd and entry.serial.
  // False when every slot is taken.
  bool Add(WindowEntry& entry);
  void Remove(std::uint32_t hwnd);
  // Copies a live window's entry; false when the handle names no window
  // (stale, never made, or its process died).
  // process_slot, when given, receives the owning process's entry in the
  // process table.
  bool Read(std::uint32_t hwnd, WindowEntry& entry, std::uint32_t* process_slot = nullptr);
  // Counts the windows taken out of the directory (destroyed, or reaped with
  // their process): while it holds the same value, every window that was live
  // when it was read still is. Read without the lock.
  std::uint64_t Removals() const;
  // As Read, without asking whether the owning process still lives (a
  // system call): for callers that learn it from an open connection.
  bool ReadWithoutLivenessProbe(std::uint32_t hwnd, WindowEntry& entry, std::uint32_t& process_slot);
  // True when the window and each of its ancestors are live and carry
  // WS_VISIBLE, read under one hold of the directory lock.
  bool VisibleWithAncestors(std::uint32_t hwnd);
  // What one search of a list learnt: the windows at the front of the list
  // that VisibleWithAncestors refused. It holds while the directory's count
  // of visibility changes keeps the value read with it: a window that was not
  // visible with its ancestors becomes so only by a change of WS_VISIBLE or
  // of a parent, and each bumps the count.
  struct HiddenFront {
    const WindowDirectory* directory = nullptr;  // none yet
    std::uint64_t visibility_changes = 0;
    std::vector<std::uint32_t> windows;
  };
  // The first of windows, in their order, that VisibleWithAncestors accepts
  // (0: none), under one hold of the directory lock. hidden_front lets a
  // repeated search of a list that starts as the last one did skip the
  // windows already found hidden; it is brought up to date.
  std::uint32_t FirstVisibleWithAncestors(const std::vector<std::uint32_t>& windows, HiddenFront& hidden_front);
  // Applies change to a live window's entry under the directory lock.
  template <typename Change>
  bool Update(std::uint32_t hwnd, Change&& change) {
    Locked lock(*this);
    WindowEntry* entry = live_entry(hwnd);
    if (!entry) return false;
    const std::uint32_t visible_before = entry->style & WS_VISIBLE;
    const std::uint32_t parent_before = entry->parent;
    change(*entry);
    if ((entry->style & WS_VISIBLE) != visible_before || entry->parent != parent_before) count_visibility_change();
    return true;
  }
  // Lets look read a live window's entry in place under the directory lock,
  // for callers that need a few of its fields rather than a copy of it all.
  template <typename Look>
  bool Inspect(std::uint32_t hwnd, Look&& look) {
    Locked lock(*this);
    const WindowEntry* entry = live_entry(hwnd);
    if (!entry) return false;
    look(*entry);
    return true;
  }
  // First top-level window after `after` (0: from the start) whose class and
  // title match without regard to case; NULL class or title matches any.
  std::uint32_t FindTopLevel(const char* class_name, const char* title, std::uint32_t parent, std::uint32_t after);
  // Live windows in creation order, optionally only those of one thread or
  // those with the given parent.
  std::vector<WindowEntry> Snapshot();
  std::vector<std::uint32_t> ThreadWindows(std::uint32_t thread_id);
  std::vector<std::uint32_t> Children(std::uint32_t parent);
  std::vector<std::uint32_t> OwnedWindows(std::uint32_t owner);
  // Live windows that keep() accepts, in creation order.
  std::vector<std::uint32_t> Collect(const std::function<bool(const WindowEntry&)>& keep);
  // Every live child window with its parent, in no particular order: one
  // pass for callers that walk a whole tree of windows.
  struct ChildLink {
    std::uint32_t parent;
    std::uint64_t serial;
    std::uint32_t hwnd;
    std::int32_t pid;
  };
  std::vector<ChildLink> ChildLinks();

  // Threads with a message queue. Registering gives the thread's count of
  // posted messages (see ReservePost), or null when the table is full.
  std::uint32_t* RegisterThread(std::uint32_t thread_id);
  void UnregisterThread(std::uint32_t thread_id);
  // The process of a thread with a queue, or 0.
  std::int32_t ThreadProcess(std::uint32_t thread_id);

  // A thread's queue holds at most `limit` posted messages, counting those on
  // their way to it, whichever process posts them: a poster takes room before
  // it sends and the thread gives it back as it takes them out or drops them.
  struct PostRoom {
    static constexpr std::uint32_t kUncounted = ~0u;
    bool full = false;
    std::uint32_t slot = kUncounted;  // the thread's entry whose count was taken
  };
  // Takes room for one post to the thread's queue; full when there is none;
  // uncounted when the thread has no entry.
  PostRoom ReservePost(std::uint32_t thread_id, std::uint32_t limit);
  // Gives back room taken for a post that was not sent after all.
  void CancelPost(std::uint32_t thread_id, const PostRoom& room);
  // On a thread's own count: take room for one post (false when there is
  // none) or give back room for posts taken out or dropped.
  static bool TakePostRoom(std::uint32_t& count, std::uint32_t limit);
  static void GivePostRoomBack(std::uint32_t& count, std::uint32_t taken);

  // A value above every z of the directory.
  std::uint64_t NextSerial();

  std::uint32_t Foreground();
  void SetForeground(std::uint32_t hwnd);

  // Implementation, public for the lock helper.
  struct Table;
  struct Locked {
    explicit Locked(WindowDirectory& directory);
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    WindowDirectory& directory;
  };

 private:
  friend struct Attacher;
  WindowEntry* live_entry(std::uint32_t hwnd);
  bool visible_with_ancestors(std::uint32_t hwnd);
  void count_visibility_change();
  bool process_alive(std::uint32_t process) const;
  void reap_process(std::uint32_t process);
  void reap_dead_processes();

  std::string root_key_;
  int fd_ = -1;
  // A second description of the file, never mapped, that carries this
  // process's liveness lock.
  int liveness_fd_ = -1;
  Table* table_ = nullptr;
  std::uint32_t self_ = 0;
};

}  // namespace platform::ui
