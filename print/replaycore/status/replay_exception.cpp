/*
 * Keeps a failure's text and code and sets the thread's status on construction; a null message
 * becomes empty.
 */
#include "status/replay_exception.h"

#include "status/thread_status.h"

namespace replaycore::ReplayException {

RepExp::RepExp(const char* message, int status) : message_(message ? message : ""), status_(status) {
  SetLastStatus(status);
}

RepExp::~RepExp() = default;

const char* RepExp::message() const { return message_.c_str(); }

}  // namespace replaycore::ReplayException
