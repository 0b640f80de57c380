// Addresses as the machine settings and the host table hold them: a stored
// value that no machine can have is read as no address.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ScopedMachineRoot;

// Writes a root's settings file as a hand or an older tool might have left it.
void StoreOwnAddress(const std::filesystem::path& root, const std::string& address) {
  std::filesystem::create_directories(root / "state");
  std::ofstream(root / "state" / "machine.ini", std::ios::trunc) << "[Network]\r\nAddress=" << address << "\r\n";
}

TEST(StoredAddresses, ThoseOfNoMachineAreReadAsNone) {
  const struct {
    const char* address;
    bool machine;
  } cases[] = {
      {"127.0.0.7", true},  {"192.0.2.7", true},  {"0.0.0.0", false},   {"0.255.0.1", false},
      {"224.0.0.1", false}, {"239.1.1.1", false}, {"240.0.0.0", false}, {"255.255.255.255", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ScopedMachineRoot server;  // sets the same address for itself as its entry gives
    ScopedMachineRoot relayed;  // sets one of its own; its entry gives the address under test
    ScopedMachineRoot own;
    StoreOwnAddress(own.path(), c.address);
    StoreOwnAddress(server.path(), c.address);
    StoreOwnAddress(relayed.path(), "127.0.0.5");
    std::ofstream(own.path() / "state" / "hosts", std::ios::trunc)
        << "SERVER\t" << std::filesystem::canonical(server.path()).string() << '\t' << c.address << "\n"
        << "RELAYED\t" << std::filesystem::canonical(relayed.path()).string() << '\t' << c.address << "\n";

    const std::string none = "none";
    EXPECT_EQ(platform::MachineAddress().value_or(none), c.machine ? c.address : none);
    EXPECT_EQ(platform::MachineAddressOfRoot(server.path()).value_or(none), c.machine ? c.address : none);
    EXPECT_EQ(platform::FindHostAddress("SERVER").value_or(none), c.machine ? c.address : none);
    // An entry's address that is none leaves the one the root sets for itself.
    EXPECT_EQ(platform::FindHostAddress("RELAYED").value_or(none), c.machine ? c.address : "127.0.0.5");
  }
}

// A transport keeps asking the table of the root it was made in, while its
// process is in another root.
TEST(StoredAddresses, AnotherRootsTableIsReadFromThatRoot) {
  ScopedMachineRoot client;
  StoreOwnAddress(client.path(), "127.0.0.3");
  ScopedMachineRoot agent;
  ASSERT_EQ(platform::AddHost("HOSTB", client.path(), "127.0.0.4"), ERROR_SUCCESS);
  ASSERT_EQ(platform::AddHost("HOSTC", client.path()), ERROR_SUCCESS);
  platform::SetMachineRoot(client.path());
  EXPECT_FALSE(platform::FindHostAddress("HOSTB")) << "the client's own table names no HOSTB";
  EXPECT_EQ(platform::FindHostAddressOfRoot(agent.path(), "hostb").value_or("none"), "127.0.0.4");
  EXPECT_EQ(platform::FindHostAddressOfRoot(agent.path(), "HOSTC").value_or("none"), "127.0.0.3");
  EXPECT_EQ(platform::FindHostAddressOfRoot(agent.path(), "HOSTD").value_or("none"), "none");
  EXPECT_EQ(platform::FindHostAddressOfRoot(client.path(), "HOSTB").value_or("none"), "none");
  platform::SetMachineRoot(agent.path());
}

}  // namespace
