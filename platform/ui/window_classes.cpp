// Window classes of this process, found by name without regard to case or by atom.
#include <strings.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/ui/controls/control_state.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/internal/window_internals.h"
#include "platform/ui/window.h"

namespace platform::ui {

// With the state locked.
std::shared_ptr<WindowClassRecord> FindClassLocked(LPCSTR name) {
  // An atom arrives as a small integer in the pointer, so it must be recognised before the name is
  // read as text. The result shares ownership, so the record outlives its removal from the list
  // while a caller holds it.
  for (auto& record : State().classes) {
    if (IS_INTRESOURCE(name) ? record->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name))
                             : strcasecmp(record->name.c_str(), name) == 0)
      return record;
  }
  return nullptr;
}

}  // namespace platform::ui

using namespace platform::ui;

ATOM RegisterClassExA(const WNDCLASSEXA* c) {
  // The size test uses >= so that the name and its terminating zero both fit in kClassNameCapacity
  // bytes. The first failing test ends the chain, so strlen only sees a real string.
  if (!c || !c->lpszClassName || IS_INTRESOURCE(c->lpszClassName) || c->cbSize != sizeof(WNDCLASSEXA) ||
      c->cbClsExtra < 0 || c->cbWndExtra < 0 || c->cbWndExtra > 4096 ||
      std::strlen(c->lpszClassName) >= kClassNameCapacity || !c->lpfnWndProc) {
    platform::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(State().lock);
  // Names that differ only in case collide here. The lock is held from this search to the push, so
  // two threads cannot both add the same name.
  if (FindClassLocked(c->lpszClassName)) {
    platform::Fail(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto record = std::make_shared<WindowClassRecord>();
  record->name = c->lpszClassName;
  record->atom = State().next_atom++;
  record->style = c->style;
  record->procedure = c->lpfnWndProc;
  record->class_extra = c->cbClsExtra;
  record->window_extra = c->cbWndExtra;
  record->instance = c->hInstance;
  record->icon = c->hIcon;
  record->small_icon = c->hIconSm;
  record->cursor = c->hCursor;
  record->background = c->hbrBackground;
  // A menu given as a resource number is not kept; only a textual name is.
  if (c->lpszMenuName && !IS_INTRESOURCE(c->lpszMenuName)) record->menu_name = c->lpszMenuName;
  State().classes.push_back(record);
  return record->atom;
}

ATOM RegisterClassA(const WNDCLASSA* c) {
  if (!c) {
    platform::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance,
                 c->hIcon, c->hCursor, c->hbrBackground, c->lpszMenuName, c->lpszClassName, nullptr};
  return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  if (!name) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard guard(State().lock);
  auto record = FindClassLocked(name);
  if (!record) return platform::Fail(ERROR_CLASS_DOES_NOT_EXIST);
  // Windows share the record itself, so comparing pointers finds each window of this class in the
  // process.
  for (auto& [hwnd, window] : State().windows)
    if (window->window_class == record) return platform::Fail(ERROR_CLASS_HAS_WINDOWS);
  std::erase(State().classes, record);
  return TRUE;
}

// The returned class name points into the class record and is not a copy, so a caller that needs
// it beyond the class's lifetime must copy it. The menu name comes back as null.
BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* out) {
  if (!name || !out) return platform::Fail(ERROR_INVALID_PARAMETER);
  EnsureControlClasses();
  std::lock_guard guard(State().lock);
  auto record = FindClassLocked(name);
  if (!record) return platform::Fail(ERROR_CLASS_DOES_NOT_EXIST);
  *out = WNDCLASSA{record->style, record->procedure, record->class_extra, record->window_extra, record->instance,
                   record->icon, record->cursor, record->background, nullptr, record->name.c_str()};
  return TRUE;
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
  WindowEntry entry;
  if (!WindowDirectory::Current().Read(HandleValue(window), entry)) return platform::Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (!buffer || size <= 0) return platform::Fail(ERROR_INSUFFICIENT_BUFFER);
  // One byte is kept for the terminator: "Button" with size 4 gives "But" and returns 3.
  int length = static_cast<int>(std::min<std::size_t>(std::strlen(entry.class_name), static_cast<std::size_t>(size - 1)));
  std::memcpy(buffer, entry.class_name, static_cast<std::size_t>(length));
  buffer[length] = 0;
  return length;
}
