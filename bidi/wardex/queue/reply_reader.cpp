/*
 * Runs a thread that reads the client's queue and appends what it gets to the list, while the
 * worker takes entries from there. mutex_ covers append, notification and taking.
 */
#include "queue/reply_reader.h"

#include "common/opensecurity/opensecurity.h"

namespace wardex {

ReplyReader::ReplyReader(DWORD client_id, const char* reply_ready_name) : queue_(client_id) {
  if (reply_ready_name) {
    reply_ready_ = std::make_unique<CEvent>(FALSE, FALSE, reply_ready_name, OpenSecurityAttributes().Get());
  }
  if (queue_.valid()) thread_ = std::thread([this] { Run(); });
}

ReplyReader::~ReplyReader() {
  Stop();
  list_.Clear();
}

void ReplyReader::Stop() {
  if (!thread_.joinable()) return;
  {
    // Run calls Notify under this mutex, so the event cannot vanish while the thread signals it.
    CSingleLock hold(&mutex_, TRUE);
    reply_ready_.reset();
  }
  // Set before Wake, so the woken thread sees it and returns.
  stop_ = true;
  queue_.Wake();
  thread_.join();
}

void ReplyReader::Run() {
  for (;;) {
    QueueEntry entry;
    std::int32_t taken = queue_.GetQueueData(entry);
    if (stop_) {
      // Taken after the stop: nobody will read it, so its chain goes back to the area.
      if (taken >= 0) QueueEntry::ReleaseData(entry);
      return;
    }
    if (taken < 0) continue;
    CSingleLock hold(&mutex_, TRUE);
    list_.Append(entry);
    Notify();
  }
}

BOOL ReplyReader::Take(QueueEntry& entry) {
  CSingleLock hold(&mutex_, TRUE);
  // Run cannot append during this wait, hence the need for a non-empty list.
  CSingleLock wait(&list_.not_empty(), TRUE);
  return list_.TakeHead(entry);
}

void ReplyReader::Notify() {
  if (reply_ready_) reply_ready_->SetEvent();
}

}  // namespace wardex
