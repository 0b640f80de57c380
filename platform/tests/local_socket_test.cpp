// Local sockets listen and connect at a socket file of any path the machine
// root may have, however deep, and leave no descriptor behind.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/internal/local_socket.h"
#include "platform/testing/child_process.h"

namespace local_socket_test {
namespace {

// Descriptors of this process open on the folder.
std::size_t DescriptorsOn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(it->path(), unreadable) == folder) ++count;
  }
  return count;
}

struct SocketFolderCase {
  const char* what;
  std::size_t folder_length;  // characters of the folder's path, at least
};

class LocalSocketPathTest : public ::testing::TestWithParam<SocketFolderCase> {
 protected:
  platform::testing::ScopedMachineRoot root_{GetParam().folder_length};
};

TEST_P(LocalSocketPathTest, ListensReplacesAStaleFileAndConnectsAtTheSocketFile) {
  const auto path = root_.path() / "runtime-socket";
  {
    platform::LocalSocket stale = platform::ListenLocal(path);
    ASSERT_TRUE(stale.valid()) << std::strerror(errno);
  }
  platform::LocalSocket listener = platform::ListenLocal(path);
  ASSERT_TRUE(listener.valid()) << "a stale socket file is replaced: " << std::strerror(errno);
  struct stat made {};
  ASSERT_EQ(lstat(path.c_str(), &made), 0) << "the socket file is at its path";
  EXPECT_TRUE(S_ISSOCK(made.st_mode));

  platform::LocalSocket client = platform::ConnectLocal(path);
  ASSERT_TRUE(client.valid()) << std::strerror(errno);
  platform::LocalSocket peer = platform::AcceptLocal(listener, std::chrono::seconds(10));
  ASSERT_TRUE(peer.valid());
  const char sent = 'x';
  char received = 0;
  ASSERT_TRUE(client.SendAll(&sent, 1));
  ASSERT_TRUE(peer.ReceiveAll(&received, 1, std::chrono::seconds(10)));
  EXPECT_EQ(received, sent);
  EXPECT_EQ(DescriptorsOn(root_.path()), 0u) << "no descriptor of the socket's folder is left open";
}

TEST_P(LocalSocketPathTest, ConnectingWhereNoOneListensFails) {
  EXPECT_FALSE(platform::ConnectLocal(root_.path() / "nobody").valid());
  EXPECT_EQ(errno, ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Folders, LocalSocketPathTest,
                         ::testing::Values(SocketFolderCase{"ShortPath", 0},
                                           SocketFolderCase{"PathLongerThanASocketAddress", 200}),
                         [](const auto& info) { return std::string(info.param.what); });

// A listener that takes no connection (its process stopped or stuck) fills its
// backlog; a connect beyond it gives up after its wait instead of waiting for ever.
TEST(LocalSocketConnectTest, AListenerThatTakesNoConnectionIsGivenUpAfterTheWait) {
  platform::testing::ScopedMachineRoot root;
  const auto path = root.path() / "stuck-listener";
  platform::LocalSocket listener = platform::ListenLocal(path);
  ASSERT_TRUE(listener.valid()) << std::strerror(errno);
  auto connecting = std::async(std::launch::async, [&] {
    std::vector<platform::LocalSocket> connected;
    for (int i = 0; i < 1000; ++i) {
      platform::LocalSocket client = platform::ConnectLocal(path, std::chrono::milliseconds(200));
      if (!client.valid()) return errno;
      connected.push_back(std::move(client));
    }
    return 0;
  });
  const bool answered = connecting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!answered) listener.reset();  // releases a connect that waits for ever
  EXPECT_TRUE(answered) << "a connect to a full backlog still waits";
  EXPECT_EQ(connecting.get(), EAGAIN);
}

TEST(LocalSocketNameTest, ASocketFileNameTooLongForAnAddressIsRefused) {
  platform::testing::ScopedMachineRoot root(200);
  const auto path = root.path() / std::string(120, 'n');
  EXPECT_FALSE(platform::ListenLocal(path).valid());
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(platform::ConnectLocal(path).valid());
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
}  // namespace local_socket_test
