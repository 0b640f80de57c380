// Costs of the bidirectional side's platform: a mailslot message written and
// read back by one process beside a bare datagram of the same kind (local:
// AF_UNIX, remote: UDP on loopback), and an open of a named object under a
// 10-entry DACL beside one without a DACL. The ping-pong between two processes
// is in mailslot_pingpong_bench.cpp.
//   platform_bench --benchmark_filter='Mailslot|NamedOpen|BareDatagram'
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"
#include "platform/security/acls.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/sids.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

constexpr std::size_t kMessageBytes = 400;

void MailslotWriteRead(benchmark::State& state, const char* writer_path, const char* reader_name) {
  HANDLE slot = CreateMailslotA(reader_name, 0, 5000, nullptr);
  HANDLE writer = CreateFileA(writer_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (slot == INVALID_HANDLE_VALUE || writer == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no mailslot");
    return;
  }
  std::vector<char> message(kMessageBytes, 'm'), buffer(1024);
  for (auto _ : state) {
    DWORD done = 0;
    WriteFile(writer, message.data(), kMessageBytes, &done, nullptr);
    ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr);
    benchmark::DoNotOptimize(done);
  }
  CloseHandle(writer);
  CloseHandle(slot);
}

void MailslotLocal(benchmark::State& state) {
  MailslotWriteRead(state, "\\\\.\\mailslot\\bench\\local", "\\\\.\\mailslot\\bench\\local");
}
BENCHMARK(MailslotLocal);

void BareDatagramLocal(benchmark::State& state) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
  std::vector<char> message(kMessageBytes, 'm'), buffer(1024);
  for (auto _ : state) {
    send(pair[0], message.data(), message.size(), 0);
    benchmark::DoNotOptimize(recv(pair[1], buffer.data(), buffer.size(), 0));
  }
  close(pair[0]);
  close(pair[1]);
}
BENCHMARK(BareDatagramLocal);

// The remote path: this machine names itself BENCHHOST at 127.0.0.4, so a write to
// \\BENCHHOST goes out by UDP and comes back through the receiver.
void MailslotRemote(benchmark::State& state) {
  platform::testing::ScopedMachineRoot other;
  platform::testing::ScopedMachineRoot self;
  platform::SetMachineAddress("127.0.0.4");
  platform::SetMailslotBasePort(static_cast<std::uint16_t>(30000 + getpid() % 30000));
  platform::AddHost("BENCHHOST", other.path(), "127.0.0.4");
  MailslotWriteRead(state, "\\\\BENCHHOST\\mailslot\\bench\\remote", "\\\\.\\mailslot\\bench\\remote");
}
BENCHMARK(MailslotRemote);

void BareDatagramRemote(benchmark::State& state) {
  int receiver = socket(AF_INET, SOCK_DGRAM, 0), sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.4", &at.sin_addr);
  bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t length = sizeof at;
  getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &length);
  std::vector<char> message(kMessageBytes, 'm'), buffer(1024);
  for (auto _ : state) {
    sendto(sender, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    benchmark::DoNotOptimize(recv(receiver, buffer.data(), buffer.size(), 0));
  }
  close(receiver);
  close(sender);
}
BENCHMARK(BareDatagramRemote);

void NamedOpen(benchmark::State& state, int entries) {
  std::vector<BYTE> acl_bytes(1024);
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION);
  // Nine entries for others first, the one that grants last: the check walks them all.
  for (int i = 0; i + 1 < entries; ++i) {
    auto other = platform::security::MakeSid(SECURITY_NT_AUTHORITY, {21, 1, 2, 3, static_cast<DWORD>(5000 + i)});
    AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, other.data());
  }
  if (entries > 0) AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<BYTE*>(platform::security::WorldSid().data()));
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, entries > 0 ? acl : nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  std::string name = "bench-open-" + std::to_string(entries);
  HANDLE held = CreateEventA(&attributes, TRUE, FALSE, name.c_str());
  for (auto _ : state) {
    HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
    benchmark::DoNotOptimize(opened);
    CloseHandle(opened);
  }
  CloseHandle(held);
}
void NamedOpenWithoutDacl(benchmark::State& state) { NamedOpen(state, 0); }
void NamedOpenUnderTenEntries(benchmark::State& state) { NamedOpen(state, 10); }
BENCHMARK(NamedOpenWithoutDacl);
BENCHMARK(NamedOpenUnderTenEntries);

}  // namespace
