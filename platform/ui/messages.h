// Message queues: one per thread, made on first need. A thread's waits
// (GetMessage, PeekMessage, a send awaiting its reply, modal loops) handle the
// messages other threads and processes send it; then messages come in this
// order: posts in order, input, WM_QUIT of PostQuitMessage (whatever the
// filter), WM_PAINT for windows with an update region, WM_TIMER (one per due
// timer). Between processes only plain-value messages travel (WM_USER and up,
// WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_QUIT); any other fails
// with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/ui/ui_types.h"

// TRUE for a message, FALSE for WM_QUIT, -1 with the last error for an invalid window filter.
BOOL GetMessageA(LPMSG message, HWND window, UINT first, UINT last);
BOOL PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
// Waits until a message is in the queue (sends are handled meanwhile).
BOOL WaitMessage();

// FALSE with ERROR_INVALID_WINDOW_HANDLE, ERROR_NOT_ENOUGH_QUOTA (10,000
// posts wait already) or ERROR_INVALID_PARAMETER (a pointer message to
// another process). A NULL window posts to the calling thread.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// ERROR_INVALID_THREAD_ID for a thread without a queue.
BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// 0 when the window is or becomes destroyed, or its thread or process ends.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// 0 with ERROR_TIMEOUT when no reply came in time; a late reply is dropped.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            PDWORD_PTR result);
// TRUE while the calling thread handles a message sent by another thread.
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT result);

DWORD GetMessagePos();
LONG GetMessageTime();

// Timers fire only while their thread pumps messages; intervals below 10 ms
// become 10 ms. A window timer of the same id is replaced; a thread timer
// (NULL window) gets a new id, returned, and calls its procedure from
// DispatchMessage.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse_ms, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

inline BOOL GetMessage(LPMSG m, HWND w, UINT f, UINT l) { return GetMessageA(m, w, f, l); }
inline BOOL PeekMessage(LPMSG m, HWND w, UINT f, UINT l, UINT r) { return PeekMessageA(m, w, f, l, r); }
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageA(m); }
inline BOOL PostMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PostMessageA(w, m, wp, lp); }
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM wp, LPARAM lp) { return PostThreadMessageA(t, m, wp, lp); }
inline LRESULT SendMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return SendMessageA(w, m, wp, lp); }
inline LRESULT SendMessageTimeout(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT f, UINT t, PDWORD_PTR r) {
  return SendMessageTimeoutA(w, m, wp, lp, f, t, r);
}

namespace platform {
class VirtualClock;
namespace ui {
// The earliest due time of any timer of this process on the process clock,
// or false when there is none.
bool NextTimerDue(std::uint64_t& due_ms);
// Advances a virtual clock to exactly the next timer tick of this process;
// false when no timer is set.
bool AdvanceToNextTimer(VirtualClock& clock);
}  // namespace ui
}  // namespace platform
