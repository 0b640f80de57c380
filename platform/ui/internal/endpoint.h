// Internal to the window system: the endpoint through which the processes of
// a machine root post and send to each other's windows and threads. Each
// process listens on a Unix-domain socket named from the root's token and its
// pid (in the abstract namespace, so nothing is left behind) and accepts only
// peers of its own user. Frames are described in frame_codec.h.
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

namespace platform::ui {

// Starts this process's endpoint for the current machine root, once.
void EnsureEndpoint();
// Posts to a window (hwnd) or a thread (hwnd 0) of another process.
bool RemotePost(std::int32_t pid, std::uint32_t hwnd, std::uint32_t thread_id, UINT message, WPARAM wparam,
                LPARAM lparam, DWORD& error);
// Sends to a window of another process, handling sends to the calling thread
// while it waits. False with ERROR_TIMEOUT when timeout_ms passed first.
bool RemoteSend(std::int32_t pid, std::uint32_t hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms,
                LRESULT& result, DWORD& error);

}  // namespace platform::ui
