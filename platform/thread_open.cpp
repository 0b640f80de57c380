// OpenThread: a thread of any process of the machine root, by its id (the
// host's thread id). The thread's process must belong to this machine root:
// it is this process, its environment names this root (or none, when this
// process uses the default root), or it has a file of the root's state open.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "platform/internal/opened_thread.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/threads.h"

namespace platform::internal {
namespace {

struct ThreadFacts {
  char state = 0;
  std::uint64_t start_time = 0;
};

// State and start time of a thread from /proc; nothing when it is gone.
std::optional<ThreadFacts> thread_facts(pid_t process, pid_t thread) {
  std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  ThreadFacts facts;
  for (int index = 0; fields >> field; ++index) {
    if (index == 0) facts.state = field.empty() ? 0 : field[0];
    if (index == 19) {
      facts.start_time = std::stoull(field);
      return facts;
    }
  }
  return std::nullopt;
}

std::optional<pid_t> process_of(pid_t thread) {
  std::ifstream in("/proc/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Tgid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
  return std::nullopt;
}

std::string canonical_text(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path.string() : canonical.string();
}

// Whether the process has a file of this root's state folder open (the
// registry, the object table): a process that chose its root after it started
// shows it only so.
bool holds_state_file(pid_t process) {
  const std::string state = canonical_text(StateFolder()) + "/";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(process) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_error;
    auto target = std::filesystem::read_symlink(it->path(), link_error);
    if (!link_error && target.string().rfind(state, 0) == 0) return true;
  }
  return false;
}

bool environment_names_this_root(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/environ", std::ios::binary);
  if (!in) return false;  // another user's process, or gone
  std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string prefix = std::string(kMachineRootVariable) + "=";
  std::optional<std::string> named;
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefix.size(), prefix) == 0)
      named = environment.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  if (!named) return canonical_text(MachineRoot()) == canonical_text(DefaultMachineRoot());
  // A relative name was read from that process's own folder.
  std::filesystem::path root(*named);
  if (root.is_relative()) {
    std::error_code ec;
    auto folder = std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/cwd", ec);
    if (ec) return false;
    root = folder / root;
  }
  return canonical_text(root) == canonical_text(MachineRoot());
}

bool of_this_root(pid_t process) {
  return process == getpid() || environment_names_this_root(process) || holds_state_file(process);
}

bool alive(const ThreadFacts& facts) { return facts.state != 'Z' && facts.state != 'X' && facts.state != 'x'; }

}  // namespace

bool OpenedThread::Running() const {
  auto facts = thread_facts(process_, thread_);
  return facts && facts->start_time == start_time_ && alive(*facts);
}

}  // namespace platform::internal

HANDLE OpenThread(DWORD, BOOL, DWORD thread_id) {
  using namespace platform::internal;
  const auto thread = static_cast<pid_t>(thread_id);
  if (thread <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto process = process_of(thread);
  auto facts = process ? thread_facts(*process, thread) : std::nullopt;
  if (!facts || !alive(*facts) || !of_this_root(*process)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return platform::RegisterHandle(std::make_shared<OpenedThread>(*process, thread, facts->start_time));
}
