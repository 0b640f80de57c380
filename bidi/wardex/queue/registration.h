// A client's registration with the request router: under the machine-wide
// "INITILAIZEMUTEXKLAPI" it puts a kind-1 entry into queue 0 and takes the
// router's answer, the client id, from queue 1; the client then reads its
// replies from the queue of that number. Unregistering puts {2, id} into
// queue 0.
//
// The wait for the answer is bounded (60 s, or the owner's stop event): the
// registration mutex is held meanwhile, and a router that died before
// answering would otherwise block every client of the machine.
#pragma once

#include <memory>

#include "common/routerqueue/data_buffer_area.h"
#include "common/routerqueue/request_queue.h"
#include "common/tracekit/tracekit.h"
#include "queue/reply_reader.h"

namespace wardex {

inline constexpr DWORD kRegistrationAnswerTimeoutMs = 60000;

class RouterClient {
 public:
  // stop: the owner's stop event, which ends a registration wait (may be null).
  RouterClient(const tracekit::TraceBinding& trace, HANDLE stop);
  ~RouterClient();
  RouterClient(const RouterClient&) = delete;
  RouterClient& operator=(const RouterClient&) = delete;

  // TRUE when the client id was obtained and the reply queue is ready.
  BOOL Register(DWORD answer_timeout_ms = kRegistrationAnswerTimeoutMs);
  // Tells the router that the client leaves; frees the reader and the queues.
  void Unregister();

  bool registered() const { return registered_; }
  DWORD client_id() const { return client_id_; }
  // Queue 0, open from Register to Unregister (null otherwise).
  RequestQueue* request_queue() { return request_queue_.get(); }
  ReplyReader* reply_reader() { return reply_reader_.get(); }
  // The data-buffer area, kept open like queue 0 from Register to Unregister
  // so that each request's data does not map and unmap it again (null otherwise).
  DataBufferArea* area() { return area_.get(); }

 private:
  const tracekit::TraceBinding& trace_;
  HANDLE stop_;
  std::unique_ptr<RequestQueue> request_queue_;
  std::unique_ptr<DataBufferArea> area_;
  std::unique_ptr<ReplyReader> reply_reader_;
  DWORD client_id_ = 0;
  bool registered_ = false;
};

}  // namespace wardex
