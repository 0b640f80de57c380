/*
 * Registers a client with the router by a kind-1 entry in queue 0 and an answer from queue 1,
 * whose value becomes both the client id and the number of the reply queue. Joining and leaving
 * hold the same registration mutex, so two clients cannot take each other's answer.
 */
#include "queue/registration.h"

#include "platform/framework/sync_objects.h"

namespace wardex {
namespace {

constexpr int kTraceLevel = 128;

}  // namespace

RouterClient::RouterClient(const tracekit::TraceBinding& trace, HANDLE stop) : trace_(trace), stop_(stop) {}

RouterClient::~RouterClient() {
  if (request_queue_ || reply_reader_) Unregister();
}

BOOL RouterClient::Register(DWORD answer_timeout_ms) {
  CMutex registration(FALSE, kRegistrationMutexName);
  CSingleLock hold(&registration, TRUE);
  request_queue_ = std::make_unique<RequestQueue>(0);
  RequestQueue answers(1);
  QueueEntry ask;
  ask.kind = kKindRegister;
  if (request_queue_->SetQueueData(ask) < 0) return FALSE;
  QueueEntry answer;
  if (answers.GetQueueData(answer, answer_timeout_ms, stop_) < 0) {
    KLTRACE(trace_, kTraceLevel, "Wardex??.exe, GRpからDLLﾊﾝﾄﾞﾙ取得失敗。");
    return FALSE;
  }
  // Zero cannot be a client id, since queue 0 carries the requests.
  if (answer.value == 0) return FALSE;
  // Kept in a local until it proves valid; a failed attempt leaves client_id_ and registered_
  // unchanged.
  auto reader = std::make_unique<ReplyReader>(static_cast<DWORD>(answer.value), kReplyReadyEventName);
  if (!reader->valid()) {
    KLTRACE(trace_, kTraceLevel, "Wardex??.exe, DLL回答ｷｭｰ作成失敗。");
    return FALSE;
  }
  client_id_ = static_cast<DWORD>(answer.value);
  reply_reader_ = std::move(reader);
  KLTRACE(trace_, kTraceLevel, "Wardex??.exe, DLL回答ｷｭｰ[%X]", client_id_);
  registered_ = true;
  return TRUE;
}

void RouterClient::Unregister() {
  CMutex registration(FALSE, kRegistrationMutexName);
  CSingleLock hold(&registration, TRUE);
  if (request_queue_) {
    QueueEntry leave;
    leave.kind = kKindUnregister;
    leave.value = static_cast<std::int32_t>(client_id_);
    request_queue_->SetQueueData(leave);
  }
  // Destroying the reader joins its thread and frees replies nobody took.
  reply_reader_.reset();
  request_queue_.reset();
  registered_ = false;
}

}  // namespace wardex
