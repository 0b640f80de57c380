// Creating and destroying windows.
#include <unistd.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/threads.h"
#include "platform/ui/internal/menu_table.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform::ui {

std::shared_ptr<WindowClassRecord> FindClassLocked(LPCSTR name);

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// Keeps at most capacity - 1 bytes and ends them with a zero, so a capacity of 8 stores the first
// 7 bytes of a longer text. A null source gives an empty string. The capacity must be at least 1,
// since capacity - 1 would wrap around at 0.
void copy_text(char* to, std::size_t capacity, const char* from) {
  std::size_t length = from ? std::min(std::strlen(from), capacity - 1) : 0;
  if (length) std::memcpy(to, from, length);
  to[length] = 0;
}

// Removes a window from this process and the directory.
void forget(std::uint32_t hwnd, WindowDirectory& directory) {
  ForgetWindowInQueues(hwnd);
  ForgetWindowMenus(WindowHandle(hwnd));
  {
    // One lock covers the erase and the three resets, so code holding it never finds focus, active
    // or capture naming a window this call has just taken out of the table.
    std::lock_guard guard(State().lock);
    State().windows.erase(hwnd);
    if (State().focus == hwnd) State().focus = 0;
    if (State().active == hwnd) State().active = 0;
    if (State().capture == hwnd) State().capture = 0;
  }
  directory.Remove(hwnd);
}

void forget(std::uint32_t hwnd) { forget(hwnd, WindowDirectory::Current()); }

// Sends WM_DESTROY to parents before children. The child list is read after the parent's handler
// has run, so the walk follows the tree as that handler left it.
void send_destroy(std::uint32_t hwnd) {
  SendIfLocal(hwnd, WM_DESTROY, 0, 0);
  for (std::uint32_t child : WindowDirectory::Current().Children(hwnd)) send_destroy(child);
}

// Works from the leaves up: a window gets WM_NCDESTROY after its children are gone, and its record
// is dropped last because the message is still to be delivered to it.
void finish_destroy(std::uint32_t hwnd) {
  for (std::uint32_t child : WindowDirectory::Current().Children(hwnd)) finish_destroy(child);
  SendIfLocal(hwnd, WM_NCDESTROY, 0, 0);
  forget(hwnd);
}

// Flags the whole subtree so that DestroyWindow returns early for any local window in it, should a
// handler call it during the teardown. The guard ends before the recursion, which takes the same
// lock for each child.
void mark_destroying(std::uint32_t hwnd) {
  if (auto record = LocalWindow(hwnd)) {
    std::lock_guard guard(State().lock);
    record->destroying = true;
  }
  for (std::uint32_t child : WindowDirectory::Current().Children(hwnd)) mark_destroying(child);
}

}  // namespace

// Drops the thread's windows without sending them any message. The handles are gathered first
// because forget takes the lock itself and erases from the map being walked here.
void DropWindowsOfThread(DWORD thread_id, WindowDirectory& directory) {
  std::vector<std::uint32_t> mine;
  {
    std::lock_guard guard(State().lock);
    for (auto& [hwnd, record] : State().windows)
      if (record->thread_id == thread_id) mine.push_back(hwnd);
  }
  for (std::uint32_t hwnd : mine) forget(hwnd, directory);
}

// Gets rid of the windows whose class belongs to the module, then of the classes. Windows of the
// calling thread go through DestroyWindow and still get their messages; those of other threads are
// just dropped. The loop works on a copied list because both ways change the window table.
void ForgetModule(HINSTANCE module) {
  std::vector<std::uint32_t> doomed;
  {
    std::lock_guard guard(State().lock);
    for (auto& [hwnd, record] : State().windows)
      if (record->window_class && record->window_class->instance == module) doomed.push_back(hwnd);
  }
  DWORD self = GetCurrentThreadId();
  for (std::uint32_t hwnd : doomed) {
    auto record = LocalWindow(hwnd);
    if (!record) continue;  // went with a parent
    if (record->thread_id == self)
      DestroyWindow(WindowHandle(hwnd));
    else
      forget(hwnd);  // its procedure is about to go: no more calls into it
  }
  std::lock_guard guard(State().lock);
  std::erase_if(State().classes, [&](const std::shared_ptr<WindowClassRecord>& c) { return c->instance == module; });
}

}  // namespace platform::ui

using namespace platform::ui;

// Checks the class and parent first, then adds the directory entry, then the local record, and
// only then sends messages. Each failure after the entry is added has to undo both tables.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if (!class_name) {
    platform::Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  EnsureControlClasses();
  std::shared_ptr<WindowClassRecord> window_class;
  {
    std::lock_guard guard(State().lock);
    window_class = FindClassLocked(class_name);
  }
  if (!window_class) {
    platform::Fail(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  std::uint32_t parent_value = HandleValue(parent);
  // HWND_MESSAGE is a marker, not a window to look up. It is treated as no parent, so combining it
  // with WS_CHILD ends in ERROR_TLW_WITH_WSCHILD below.
  if (parent == HWND_MESSAGE) parent_value = 0;
  WindowEntry parent_entry;
  if (parent_value && !WindowDirectory::Current().Read(parent_value, parent_entry)) {
    platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent_value) {
    platform::Fail(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  WindowEntry entry;
  entry.pid = getpid();
  entry.thread_id = GetCurrentThreadId();
  // For a child the menu parameter carries its numeric id instead of a menu handle.
  if (style & WS_CHILD) {
    entry.parent = parent_value;
    entry.id = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(menu));
  } else if (parent_value) {
    entry.owner = TopLevelOf(parent_value);  // a top-level window is owned, never a child
  }
  // The show bits stay out of the entry while the creation handlers run; ShowWindow applies them
  // at the end from the caller's style.
  entry.style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  if (!(style & (WS_CHILD | WS_POPUP))) entry.style |= WS_CLIPSIBLINGS | WS_CAPTION;
  entry.ex_style = ex_style;
  entry.class_style = window_class->style;
  // x alone decides for both coordinates and width for both sizes, whatever y and height hold.
  // With x = 10 and a default width, the rectangle runs from 10 to 650.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = kDefaultWidth;
    height = kDefaultHeight;
  }
  entry.rect = RECT{x, y, x + width, y + height};
  entry.normal_rect = entry.rect;
  copy_text(entry.class_name, kClassNameCapacity, window_class->name.c_str());
  copy_text(entry.title, kTitleCapacity, title);
  CurrentQueue();  // the window's messages need its thread's queue
  // The window's handle is taken from entry.hwnd after this call, so nothing that needs the handle
  // can move above it.
  if (!WindowDirectory::Current().Add(entry)) {
    platform::Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto record = std::make_shared<WindowRecord>();
  record->hwnd = entry.hwnd;
  record->thread_id = entry.thread_id;
  record->window_class = window_class;
  record->procedure = window_class->procedure;
  record->instance = instance;
  record->extra.assign(static_cast<std::size_t>(window_class->window_extra), 0);
  record->text = title ? title : "";
  {
    // The record must be in the table before WM_NCCREATE, whose handler may already call functions
    // that look the window up.
    std::lock_guard guard(State().lock);
    State().windows[entry.hwnd] = record;
  }
  HWND window = WindowHandle(entry.hwnd);
  // A top-level window's menu parameter is its menu bar, there from WM_NCCREATE on.
  if (!(style & WS_CHILD) && menu && IsMenu(menu)) AttachMenuBar(window, menu, false);
  // The structure lists height before width and y before x. It holds the caller's style with its
  // show bits, but the position and size after defaults were filled in.
  CREATESTRUCTA create{parameter, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                       title, class_name, ex_style};
  // A zero answer refuses the window: it gets WM_NCDESTROY but no WM_DESTROY. The error is set
  // last so that handlers can't overwrite it.
  if (!SendMessageA(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    forget(entry.hwnd);
    platform::Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The handler may have destroyed the window itself before answering -1, hence the test before
  // DestroyWindow.
  if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    if (IsWindow(window)) DestroyWindow(window);
    platform::Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A WM_CREATE handler can also destroy the window and still report success.
  if (!IsWindow(window)) {
    platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // WM_MOVE gives a child's position within its parent's client area. A client origin at screen
  // (110, 140) in a parent whose client area starts at (100, 100) is sent as (10, 40).
  if (parent_value && (style & WS_CHILD)) ScreenToClient(parent, &origin);
  SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
  SendMessageA(window, WM_MOVE, 0, MAKELONG(static_cast<WORD>(origin.x), static_cast<WORD>(origin.y)));
  if (style & WS_VISIBLE) {
    int command = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(window, command);
  }
  // Handlers run by the messages above may have destroyed the window, so the handle is tested once
  // more.
  return IsWindow(window) ? window : nullptr;
}

BOOL DestroyWindow(HWND window) {
  std::uint32_t hwnd = HandleValue(window);
  auto record = LocalWindow(hwnd);
  // A window that exists but has no record in this process is refused as access denied; an unknown
  // handle is reported as invalid.
  if (!record) return platform::Fail(IsWindow(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  if (record->thread_id != GetCurrentThreadId()) return platform::Fail(ERROR_ACCESS_DENIED);
  {
    std::lock_guard guard(State().lock);
    if (record->destroying) return TRUE;  // already on its way (a handler destroying it again)
  }
  // Owned windows of the same thread go first, each with a full teardown of its own; those of
  // other threads are left alone.
  for (std::uint32_t owned : WindowDirectory::Current().OwnedWindows(hwnd)) {
    auto owned_record = LocalWindow(owned);
    if (owned_record && owned_record->thread_id == record->thread_id) DestroyWindow(WindowHandle(owned));
  }
  // A handler of an owned window may have destroyed this one in the meantime.
  if (!IsWindow(window)) return TRUE;
  // Must come before the first message below, or a handler calling DestroyWindow could start a
  // second teardown of the same tree.
  mark_destroying(hwnd);
  WindowDirectory::Current().Update(hwnd, [](WindowEntry& e) { e.style &= ~WS_VISIBLE; });
  bool was_active;
  {
    std::lock_guard guard(State().lock);
    was_active = State().active == hwnd;
  }
  // Activation passes to the owner while this window still exists, and only if the owner has a
  // record in this process.
  if (was_active) {
    WindowEntry entry;
    if (WindowDirectory::Current().Read(hwnd, entry) && entry.owner && LocalWindow(entry.owner))
      Activate(entry.owner, true);
  }
  // Two full passes over the tree. For a window A with a child B the order is WM_DESTROY to A,
  // then B, then WM_NCDESTROY to B, then A.
  send_destroy(hwnd);
  finish_destroy(hwnd);
  return TRUE;
}
