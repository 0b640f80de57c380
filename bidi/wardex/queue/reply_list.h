// The replies the reader thread has taken from the client's queue, waiting
// for the worker, in arrival order. Its event is signalled while the list is
// not empty. An owning list frees the data chains of the entries still in it
// when it is cleared.
#pragma once

#include <deque>

#include "common/routerqueue/queue_entry.h"
#include "platform/framework/sync_objects.h"

namespace wardex {

class ReplyList {
 public:
  explicit ReplyList(bool owns_data = true);
  ~ReplyList();
  ReplyList(const ReplyList&) = delete;
  ReplyList& operator=(const ReplyList&) = delete;

  void Append(const QueueEntry& entry);
  // Moves the head entry out; false when the list is empty.
  bool TakeHead(QueueEntry& entry);
  bool IsEmpty();
  void Clear();
  CEvent& not_empty() { return not_empty_; }

 private:
  std::deque<QueueEntry> entries_;
  bool owns_data_;
  CMutex mutex_;
  CEvent not_empty_{FALSE, TRUE};
};

}  // namespace wardex
