// Internal to the window system: the endpoint through which the processes of
// a machine root post and send to each other's windows and threads. Each
// process listens on a Unix-domain socket named from the root's token and its
// pid (in the abstract namespace, so nothing is left behind) and accepts only
// peers of its own user. Frames are described in frame_codec.h.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

namespace platform::ui {

constexpr std::uint32_t kNoProcessSlot = 0xFFFFFFFFu;

// Starts this process's endpoint for the current machine root, once.
void EnsureEndpoint();
// Posts to a window (hwnd) of thread thread_id, or to a thread (hwnd 0), of
// another process, without ever waiting: false with ERROR_NOT_ENOUGH_QUOTA
// when the thread's queue has no room (see WindowDirectory::ReservePost) or
// the connection holds all it can while the process does not read. A post
// to a window may name the owner's entry in the directory's process table,
// found alive while the connection `connection` (from RemoteConnection, read
// before the liveness probe) was already open: the connection then vouches
// for that process from now on.
bool RemotePost(std::int32_t pid, std::uint32_t hwnd, std::uint32_t thread_id, UINT message, WPARAM wparam,
                LPARAM lparam, DWORD& error, std::uint32_t process_slot = kNoProcessSlot,
                std::uint64_t connection = 0);
// The serial number of the open connection to a process, 0 when there is none.
std::uint64_t RemoteConnection(std::int32_t pid);
// Posts to a window of another process only over an open, unbroken
// connection that vouches for the window's process (its entry in the process
// table was found alive while this connection was open, and a connection
// breaks when its process ends): true when the frame went out. Otherwise
// nothing is sent: error is set when the post is refused as RemotePost's
// would be, and left alone when the caller should take the full path.
bool RemotePostIfConnected(std::int32_t pid, std::uint32_t process_slot, std::uint32_t hwnd, std::uint32_t thread_id,
                           UINT message, WPARAM wparam, LPARAM lparam, DWORD& error);
// Sends to a window of another process (owned by its thread thread_id),
// handling sends to the calling thread while it waits. False with
// ERROR_TIMEOUT when timeout_ms passed first. process_slot and connection
// vouch as for RemotePost.
bool RemoteSend(std::int32_t pid, std::uint32_t thread_id, std::uint32_t hwnd, UINT message, WPARAM wparam,
                LPARAM lparam, DWORD timeout_ms, LRESULT& result, DWORD& error,
                std::uint32_t process_slot = kNoProcessSlot, std::uint64_t connection = 0);
// RemoteSend over a connection that vouches for the window's process (as
// RemotePostIfConnected): false with nothing sent when there is none or it
// broke; otherwise true, with answered, result and error as RemoteSend's.
bool RemoteSendIfConnected(std::int32_t pid, std::uint32_t thread_id, std::uint32_t process_slot, std::uint32_t hwnd,
                           UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, LRESULT& result,
                           DWORD& error, bool& answered);

}  // namespace platform::ui
