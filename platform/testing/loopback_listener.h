// A listening TCP socket on 127.0.0.1 for the tests' stand-in printers.
#pragma once

#include <cstdint>

namespace platform::testing {

// Listens on 127.0.0.1 at `port` (0: any free port, which `port` then holds)
// with the given backlog; a receive buffer above 0 is set before listening,
// so the accepted connections take it over. SO_REUSEADDR is set when asked,
// for a listener that closes and opens again on the same port. Returns the
// socket, or -1 when it cannot listen.
int ListenOnLoopback(std::uint16_t& port, int backlog, int receive_buffer = 0, bool reuse_address = false);

}  // namespace platform::testing
