// Looking windows up, and their text and data.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Answers lookups from the window directory, which covers the windows of all processes under the
// root, and keeps to the local record for what only the owning process has: procedure, instance,
// user data and extra bytes. Local fields are read and written under the state lock. Enumerations
// first collect handles and then run the callbacks, so a callback may destroy windows that are
// still to come; those are skipped. Text of a local window travels by message, while text of a
// foreign one is read from its directory entry.
constexpr std::uint32_t kDesktop = 0x00010000;  // low word 0: never a window of the directory

// Sets the last error itself, so callers just return their zero value.
bool read(HWND window, WindowEntry& entry) {
  if (WindowDirectory::Current().Read(HandleValue(window), entry)) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// Window data at a byte offset of the extra bytes.
template <typename T>
bool extra_slot(WindowRecord& record, int index, T*& slot) {
  // The whole value must fit: with 8 extra bytes a 4-byte LONG at index 4 passes (4 + 4 = 8), at
  // index 5 it fails. Negative indexes that no case handled end here too.
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(T) > record.extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  slot = reinterpret_cast<T*>(record.extra.data() + index);
  return true;
}

// Works in two stages: values held in the directory are answered for a window of any process, the
// rest need the local record. The pointer flag matters only for the extra bytes, where it selects
// an access of LONG_PTR or LONG width.
LONG_PTR get_long(HWND window, int index, bool pointer) {
  WindowEntry entry;
  if (!read(window, entry)) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(entry.style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(entry.ex_style);
    case GWL_ID:
      return static_cast<LONG_PTR>(entry.id);
    case GWLP_HWNDPARENT:
      // A child reports its parent; a window without one reports its owner, the same choice
      // GetParent makes.
      return static_cast<LONG_PTR>(entry.parent ? entry.parent : entry.owner);
    default:
      break;
  }
  auto record = LocalWindow(entry.hwnd);
  if (!record) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard guard(State().lock);
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(record->procedure);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(record->instance);
    case GWLP_USERDATA:
      return record->user_data;
    default:
      break;
  }
  if (pointer) {
    LONG_PTR* slot;
    if (!extra_slot(*record, index, slot)) return 0;
    LONG_PTR value;
    // Copied bytewise because the index is any byte offset and the slot may not be aligned for its
    // type.
    std::memcpy(&value, slot, sizeof value);
    return value;
  }
  LONG* slot;
  if (!extra_slot(*record, index, slot)) return 0;
  LONG value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

LONG_PTR set_long(HWND window, int index, LONG_PTR value, bool pointer) {
  WindowEntry entry;
  if (!read(window, entry)) return 0;
  if (index == GWL_STYLE || index == GWL_EXSTYLE || index == GWL_ID) {
    LONG_PTR previous = 0;
    // The old value is taken inside the same update that stores the new one, so the returned value
    // is the one actually replaced. The style is replaced whole, not merged, and no message is
    // sent.
    WindowDirectory::Current().Update(entry.hwnd, [&](WindowEntry& e) {
      if (index == GWL_STYLE) {
        previous = static_cast<LONG>(e.style);
        e.style = static_cast<std::uint32_t>(value);
      } else if (index == GWL_EXSTYLE) {
        previous = static_cast<LONG>(e.ex_style);
        e.ex_style = static_cast<std::uint32_t>(value);
      } else {
        previous = static_cast<LONG_PTR>(e.id);
        e.id = value;
      }
    });
    return previous;
  }
  auto record = LocalWindow(entry.hwnd);
  if (!record) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard guard(State().lock);
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A window must keep a procedure, so null is refused before anything changes.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(record->procedure);
      record->procedure = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(record->instance);
      record->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWLP_USERDATA:
      previous = record->user_data;
      record->user_data = value;
      return previous;
    default:
      break;
  }
  if (pointer) {
    LONG_PTR* slot;
    if (!extra_slot(*record, index, slot)) return 0;
    std::memcpy(&previous, slot, sizeof previous);
    std::memcpy(slot, &value, sizeof value);
    return previous;
  }
  LONG* slot;
  if (!extra_slot(*record, index, slot)) return 0;
  // Only the low LONG of the value is stored, which leaves the bytes after the slot untouched.
  LONG old_value, new_value = static_cast<LONG>(value);
  std::memcpy(&old_value, slot, sizeof old_value);
  std::memcpy(slot, &new_value, sizeof new_value);
  return old_value;
}

// Windows listed while the directory's removal count held `removals`, all of
// this process (whose windows only leave the directory when destroyed).
struct ListedWindows {
  std::vector<std::uint32_t> windows;
  std::uint64_t removals = 0;
  bool all_own = false;
};

// Stopping early is not a failure: the result is TRUE even when the callback returns FALSE.
BOOL enumerate(const std::vector<std::uint32_t>& windows, WNDENUMPROC callback, LPARAM lparam) {
  if (!callback) return platform::Fail(ERROR_INVALID_PARAMETER);
  for (std::uint32_t hwnd : windows) {
    if (!IsWindow(WindowHandle(hwnd))) continue;  // destroyed by an earlier callback
    if (!callback(WindowHandle(hwnd), lparam)) break;
  }
  return TRUE;
}

// As above; a window is looked at only once some window left the directory
// after the list was made, since none can have been destroyed before.
BOOL enumerate(const ListedWindows& listed, WNDENUMPROC callback, LPARAM lparam) {
  if (!callback) return platform::Fail(ERROR_INVALID_PARAMETER);
  WindowDirectory& directory = WindowDirectory::Current();
  for (std::uint32_t hwnd : listed.windows) {
    // The count is read again before each window, since the callback just run may have destroyed
    // some. With five windows listed at count 7, if the second callback destroys one, the count no
    // longer matches and the remaining three are each checked with IsWindow.
    const bool surely_live = listed.all_own && directory.Removals() == listed.removals;
    if (!surely_live && !IsWindow(WindowHandle(hwnd))) continue;  // destroyed by an earlier callback
    if (!callback(WindowHandle(hwnd), lparam)) break;
  }
  return TRUE;
}

// Every window below `hwnd`, depth first, each window's children in the order
// they were made. One pass over the directory finds them all: asking each
// window for its children would scan the directory once per window.
void descendants(std::uint32_t hwnd, ListedWindows& listed) {
  std::vector<std::uint32_t>& out = listed.windows;
  // Read before the links, so that a window removed between the two calls already makes the counts
  // differ and forces the checks.
  listed.removals = WindowDirectory::Current().Removals();
  std::vector<WindowDirectory::ChildLink> links = WindowDirectory::Current().ChildLinks();
  // Each parent's children together, in the order they were made.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
    // Grouping by parent is what lets push_children find a family by binary search; the serial
    // then puts siblings in creation order.
    return a.parent != b.parent ? a.parent < b.parent : a.serial < b.serial;
  });
  const std::int32_t own_process = getpid();
  listed.all_own = true;
  // Children are pushed last first, so that each comes off the stack in order.
  std::vector<const WindowDirectory::ChildLink*> pending;
  auto push_children = [&](std::uint32_t parent) {
    auto first = std::lower_bound(links.begin(), links.end(), parent,
                                  [](const auto& link, std::uint32_t value) { return link.parent < value; });
    auto last = first;
    while (last != links.end() && last->parent == parent) ++last;
    for (auto it = last; it != first;) pending.push_back(&*--it);
  };
  // If the window has children A and B, and A has a child C, B and A are pushed, A comes off and
  // pushes C, and the result is A, C, B.
  push_children(hwnd);
  // In a proper tree each link is visited at most once, so the size test ends only a walk whose
  // parent links form a loop.
  while (!pending.empty() && out.size() <= links.size()) {
    const WindowDirectory::ChildLink* next = pending.back();
    pending.pop_back();
    out.push_back(next->hwnd);
    if (next->pid != own_process) listed.all_own = false;
    push_children(next->hwnd);
  }
}

}  // namespace

// Follows parents, not owners, so an owned window counts as its own top level. A handle the
// directory cannot read comes back unchanged, and callers that care must check it.
std::uint32_t TopLevelOf(std::uint32_t hwnd) {
  WindowEntry entry;
  while (WindowDirectory::Current().Read(hwnd, entry) && entry.parent) hwnd = entry.parent;
  return hwnd;
}

std::vector<WindowSummary> ListWindows() {
  std::vector<WindowSummary> windows;
  for (const WindowEntry& entry : WindowDirectory::Current().Snapshot())
    windows.push_back(WindowSummary{WindowHandle(entry.hwnd), static_cast<DWORD>(entry.pid), entry.thread_id,
                                    WindowHandle(entry.parent), entry.style, entry.id, entry.class_name, entry.title});
  return windows;
}

// Returns 0 without sending when the window is gone or belongs to another process, so callers may
// pass a handle that has since died.
LRESULT SendIfLocal(std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!LocalWindow(hwnd)) return 0;
  return SendMessageA(WindowHandle(hwnd), message, wparam, lparam);
}

}  // namespace platform::ui

using namespace platform::ui;

HWND FindWindowA(LPCSTR class_name, LPCSTR title) { return FindWindowExA(nullptr, nullptr, class_name, title); }

HWND FindWindowExA(HWND parent, HWND after, LPCSTR class_name, LPCSTR title) {
  std::string class_text;
  // Atoms are known only to this process's class list, while the directory is searched by name, so
  // an atom is turned into its name first. The name is copied because the class info only points
  // at the record's string.
  if (class_name && IS_INTRESOURCE(class_name)) {
    WNDCLASSA info;
    if (!GetClassInfoA(nullptr, class_name, &info)) return nullptr;
    class_text = info.lpszClassName;
    class_name = class_text.c_str();
  }
  std::uint32_t found =
      WindowDirectory::Current().FindTopLevel(class_name, title, HandleValue(parent), HandleValue(after));
  if (!found) SetLastError(ERROR_FILE_NOT_FOUND);
  return WindowHandle(found);
}

BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC callback, LPARAM lparam) {
  std::vector<std::uint32_t> top;
  for (std::uint32_t hwnd : WindowDirectory::Current().ThreadWindows(thread_id)) {
    WindowEntry entry;
    // Child windows of the thread are dropped, as are windows destroyed since the list was taken.
    if (WindowDirectory::Current().Read(hwnd, entry) && !entry.parent) top.push_back(hwnd);
  }
  // A thread without top-level windows gives FALSE, and the callback is not looked at.
  if (top.empty()) return FALSE;
  return enumerate(top, callback, lparam);
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lparam) {
  // Parent 0 stands for the top level.
  return enumerate(WindowDirectory::Current().Children(0), callback, lparam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lparam) {
  ListedWindows all;
  descendants(HandleValue(parent), all);
  return enumerate(all, callback, lparam);
}

BOOL IsWindow(HWND window) {
  WindowEntry entry;
  return WindowDirectory::Current().Read(HandleValue(window), entry) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND window) {
  std::uint32_t hwnd = HandleValue(window);
  std::uint32_t up = 0;
  // The walk begins with the window's parent, so a window is not its own child. It ends at a
  // window without a parent or at a handle that is no longer found.
  while (WindowDirectory::Current().Inspect(hwnd, [&](const WindowEntry& entry) { up = entry.parent; }) && up) {
    if (up == HandleValue(parent)) return TRUE;
    hwnd = up;
  }
  return FALSE;
}

BOOL IsWindowVisible(HWND window) {
  return WindowDirectory::Current().VisibleWithAncestors(HandleValue(window)) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  WindowEntry entry;
  // Looks at the window's own style only; a disabled parent does not change the answer.
  return read(window, entry) && !(entry.style & WS_DISABLED);
}

BOOL IsIconic(HWND window) {
  WindowEntry entry;
  return read(window, entry) && (entry.style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND window) {
  WindowEntry entry;
  return read(window, entry) && (entry.style & WS_MAXIMIZE);
}

HWND GetParent(HWND window) {
  std::uint32_t parent = 0;
  if (!WindowDirectory::Current().Inspect(HandleValue(window), [&](const WindowEntry& entry) {
        // A window with neither parent nor owner gives NULL without setting the last error, which
        // tells it apart from a bad handle.
        parent = entry.parent ? entry.parent : entry.owner;
      })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return WindowHandle(parent);
}

HWND SetParent(HWND window, HWND new_parent) {
  WindowEntry entry;
  if (!read(window, entry)) return nullptr;
  if (entry.pid != getpid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The desktop has no directory entry, so its handle is turned into 0, the mark of a top-level
  // window.
  std::uint32_t parent_value = new_parent == GetDesktopWindow() ? 0 : HandleValue(new_parent);
  // The new parent must exist and must not be the window or one of its children.
  for (std::uint32_t up = parent_value; up != 0;) {
    WindowEntry above;
    if (!WindowDirectory::Current().Read(up, above) || up == entry.hwnd) {
      SetLastError(up == entry.hwnd ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    up = above.parent;
  }
  std::uint32_t previous = entry.parent;
  WindowDirectory::Current().Update(entry.hwnd, [parent_value](WindowEntry& changed) {
    changed.parent = parent_value;
    // A window that gains a parent gives up its owner; one that returns to the top level keeps the
    // owner field as it was.
    if (parent_value != 0) changed.owner = 0;
  });
  // A former top-level window reports the desktop, which leaves NULL to mean failure.
  return previous ? WindowHandle(previous) : GetDesktopWindow();
}

HWND GetDesktopWindow() { return WindowHandle(platform::ui::kDesktop); }

HWND GetDlgItem(HWND dialog, int id) {
  const std::uint32_t parent = HandleValue(dialog);
  // Only direct children match, not deeper ones. If several share the id, the first one collected
  // is returned.
  const auto found = WindowDirectory::Current().Collect(
      [&](const WindowEntry& entry) { return entry.parent == parent && entry.id == id; });
  if (!found.empty()) return WindowHandle(found.front());
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND window) {
  int id = 0;
  if (!WindowDirectory::Current().Inspect(HandleValue(window),
                                          [&](const WindowEntry& entry) { id = static_cast<int>(entry.id); })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return id;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id) {
  WindowEntry entry;
  if (!read(window, entry)) return 0;
  if (process_id) *process_id = static_cast<DWORD>(entry.pid);
  return entry.thread_id;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied before the lookup, so a bad handle still leaves the caller with a terminated string.
  buffer[0] = 0;
  WindowEntry entry;
  if (!read(window, entry)) return 0;
  // The window's own procedure answers for a local window, so it may supply text other than the
  // stored title.
  if (LocalWindow(entry.hwnd))
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
  // The title "Notes" with size 4 yields "Not" and returns 3.
  int length = static_cast<int>(std::min<std::size_t>(std::strlen(entry.title), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, entry.title, static_cast<std::size_t>(length));
  buffer[length] = 0;
  return length;
}

int GetWindowTextLengthA(HWND window) {
  WindowEntry entry;
  if (!read(window, entry)) return 0;
  if (LocalWindow(entry.hwnd)) return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  return static_cast<int>(std::strlen(entry.title));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  WindowEntry entry;
  if (!read(window, entry)) return FALSE;
  // The message would carry an address that means nothing in another process, so such windows are
  // refused.
  if (!LocalWindow(entry.hwnd)) return platform::Fail(ERROR_INVALID_PARAMETER);  // carries a pointer
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

// The plain forms cut the result to a LONG; procedures, instances and user data of pointer size
// need the LongPtr forms.
LONG GetWindowLongA(HWND window, int index) { return static_cast<LONG>(get_long(window, index, false)); }
LONG SetWindowLongA(HWND window, int index, LONG value) { return static_cast<LONG>(set_long(window, index, value, false)); }
LONG_PTR GetWindowLongPtrA(HWND window, int index) { return get_long(window, index, true); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) { return set_long(window, index, value, true); }
