// The client's reply reader: a thread that moves every entry the router puts
// into the client's queue into a private list and signals the reply-ready
// event, so that the worker takes replies without touching the shared queue.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "common/routerqueue/request_queue.h"
#include "platform/framework/sync_objects.h"
#include "queue/reply_list.h"

namespace wardex {

inline constexpr char kReplyReadyEventName[] = "QUARN_KLRR_KLRRREPLYREADY";

class ReplyReader {
 public:
  // Opens queue client_id and starts the thread (when the queue is valid).
  ReplyReader(DWORD client_id, const char* reply_ready_name);
  // Stops the thread, frees the chains of replies nobody took and closes the queue.
  virtual ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  bool valid() const { return queue_.valid(); }
  BOOL IsEmpty() { return list_.IsEmpty(); }
  // Only after IsEmpty answered FALSE: it waits for the list's event.
  BOOL Take(QueueEntry& entry);
  // Called by the thread after every append.
  virtual void Notify();

 protected:
  // Derived readers that override Notify stop the thread in their own destructor first.
  void Stop();

 private:
  void Run();

  RequestQueue queue_;
  CMutex mutex_;
  ReplyList list_;
  std::unique_ptr<CEvent> reply_ready_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace wardex
