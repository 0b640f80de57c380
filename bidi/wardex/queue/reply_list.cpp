/*
 * Guards a queue of entries with one mutex and changes its manual-reset event under that same
 * mutex, so the event and the list's state agree.
 */
#include "queue/reply_list.h"

namespace wardex {

ReplyList::ReplyList(bool owns_data) : owns_data_(owns_data) {}

ReplyList::~ReplyList() { Clear(); }

void ReplyList::Append(const QueueEntry& entry) {
  CSingleLock hold(&mutex_, TRUE);
  entries_.push_back(entry);
  not_empty_.SetEvent();
}

bool ReplyList::TakeHead(QueueEntry& entry) {
  CSingleLock hold(&mutex_, TRUE);
  if (entries_.empty()) return false;
  entry = entries_.front();
  entries_.pop_front();
  // Only the last entry's removal resets it; earlier ones leave it signalled.
  if (entries_.empty()) not_empty_.ResetEvent();
  return true;
}

bool ReplyList::IsEmpty() {
  CSingleLock hold(&mutex_, TRUE);
  return entries_.empty();
}

void ReplyList::Clear() {
  CSingleLock hold(&mutex_, TRUE);
  if (owns_data_) {
    for (const QueueEntry& entry : entries_) QueueEntry::ReleaseData(entry);
  }
  entries_.clear();
  not_empty_.ResetEvent();
}

}  // namespace wardex
