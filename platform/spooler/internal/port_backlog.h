// What a port took but has not passed on yet. A pipe takes more only once its
// reader emptied a whole page of it, so the bytes it takes stand still for
// seconds while a slow reader reads; its unread bytes falling show that it moves.
#pragma once

#include <cstdint>

namespace platform::spool {

// Bytes written to the descriptor that its far side has not taken yet: a
// pipe's unread bytes, a terminal's output queue; 0 for a port that tells
// neither (a regular file, another device), which is judged by the bytes it takes.
std::int64_t PortBacklog(int fd);

}  // namespace platform::spool
