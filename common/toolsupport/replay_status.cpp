/*
 * Turns a replay status number into a line of text; a code without a case keeps the default words,
 * so 7 gives "status 7 (unknown status)".
 */
#include "common/toolsupport/replay_status.h"

namespace toolsupport {

std::string ReplayStatusWords(int status) {
  const char* words = "unknown status";
  switch (status) {
    case 0: words = "success: the last call succeeded"; break;
    case 2: words = "out of memory: a block the engine needed was refused"; break;
    case 5: words = "invalid argument: a value the engine was given is not valid"; break;
    case 100: words = "invalid handle: a library, event or file could not be opened"; break;
    case 404: words = "failure: any other fault (a bad record, a library call that failed)"; break;
  }
  return "status " + std::to_string(status) + " (" + words + ")";
}

}  // namespace toolsupport
