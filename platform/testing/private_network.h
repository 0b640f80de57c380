// Test support for cases that send datagrams between machine roots: a network
// of the test's own, so that they meet no other program's sockets on this host.
#pragma once

namespace platform::testing {

// Moves this process, and the children it starts afterwards, into a network
// namespace of its own (in a user namespace that keeps its user and group)
// with only lo up. False, with nothing changed, where the host refuses
// namespaces or the process already runs threads; the cases then stay on
// loopback addresses of the host.
bool EnterPrivateNetwork();

}  // namespace platform::testing
