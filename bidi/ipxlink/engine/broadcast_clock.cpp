/*
 * Holds one optional send time behind a mutex, so that threads share a single value.
 */
#include "engine/broadcast_clock.h"

#include <mutex>

namespace ipxlink {
namespace {

std::mutex g_lock;
// Empty means no broadcast yet; 0 is a valid time.
std::optional<std::int32_t> g_last_broadcast_send;

}  // namespace

std::optional<std::int32_t> LastBroadcastSend() {
  std::lock_guard held(g_lock);
  return g_last_broadcast_send;
}

void RecordBroadcastSend(std::int32_t time) {
  std::lock_guard held(g_lock);
  g_last_broadcast_send = time;
}

void ForgetBroadcastSend() {
  std::lock_guard held(g_lock);
  g_last_broadcast_send.reset();
}

}  // namespace ipxlink
