// The request router stand-in KLRR run as a real process of the test's
// machine root, with its script, and the client-side steps the tests share.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/routerqueue/queue_entry.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "queue/registration.h"
#include "queue/reply_reader.h"

namespace wardex::testing {

inline std::filesystem::path RouterFolder() { return platform::StateFolder() / "klrr"; }

inline void WriteRouterScript(const std::string& text) {
  std::filesystem::create_directories(RouterFolder());
  std::ofstream(RouterFolder() / "script.ini") << text;
}

inline std::string ReadRouterLog(const char* name) {
  std::ifstream in(RouterFolder() / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to timeout_ms for the log to contain the text.
inline bool WaitForRouterLog(const char* name, const std::string& text, DWORD timeout_ms = 10000) {
  for (DWORD waited = 0; waited < timeout_ms; waited += 10) {
    if (ReadRouterLog(name).find(text) != std::string::npos) return true;
    Sleep(10);
  }
  return false;
}

// The running router KLRR.EXE of the test's machine root (the one the agent
// starts from "C:\Program Files\Quarn"), found by its command line; 0 when none runs.
inline pid_t RunningRouterPid() {
  const std::string program = (platform::MachineRoot() / "drive_c" / "Program Files" / "Quarn" / "KLRR.EXE").string();
  auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command_line = read(entry.path() / "cmdline");
    const std::string stat = read(entry.path() / "stat");
    const auto state_at = stat.rfind(") ");
    const bool ended = state_at == std::string::npos || stat.compare(state_at + 2, 1, "Z") == 0;
    if (!ended && command_line.substr(0, command_line.find('\0')) == program) return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

class RouterProcess {
 public:
  // Starts KLRR.EXE and waits until it signals "KLRREXECOMP".
  RouterProcess() {
    up_ = CreateEventA(nullptr, TRUE, FALSE, "KLRREXECOMP");
    exit_request_ = CreateEventA(nullptr, TRUE, FALSE, "KLRREXE_ExitRequest");
    char command[] = "KLRR.EXE";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started_ = CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                              &startup, &info);
    if (started_) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    up_now_ = started_ && WaitForSingleObject(up_, 10000) == WAIT_OBJECT_0;
  }
  ~RouterProcess() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) Stop();
    if (process_) CloseHandle(process_);
    CloseHandle(up_);
    CloseHandle(exit_request_);
  }
  RouterProcess(const RouterProcess&) = delete;
  RouterProcess& operator=(const RouterProcess&) = delete;

  bool up() const { return up_now_; }
  // Asks it to exit; its exit code, or -1 when it did not end in time (it is then killed).
  int Stop() {
    SetEvent(exit_request_);
    DWORD code = 0;
    bool ended = WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
    if (!ended) Kill();
    GetExitCodeProcess(process_, &code);
    ResetEvent(exit_request_);
    return ended ? static_cast<int>(code) : -1;
  }
  void Kill() {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 10000);
  }
  HANDLE process() const { return process_; }

 private:
  HANDLE up_ = nullptr;
  HANDLE exit_request_ = nullptr;
  HANDLE process_ = nullptr;
  BOOL started_ = FALSE;
  bool up_now_ = false;
};

// Puts one request into queue 0, waiting while the queue is full.
inline bool PutRequest(RouterClient& client, DWORD command, DWORD cookie, const std::vector<std::uint8_t>& data) {
  QueueEntry entry;
  entry.kind = kKindRequest;
  entry.value = static_cast<std::int32_t>(client.client_id());
  entry.command = command;
  entry.cookie = cookie;
  if (!QueueEntry::SetData(entry, data.data(), static_cast<DWORD>(data.size()), client.area())) return false;
  for (int tries = 0; tries < 5000; ++tries) {
    if (client.request_queue()->SetQueueData(entry) >= 0) return true;
    Sleep(1);
  }
  QueueEntry::ReleaseData(entry, client.area());
  return false;
}

// Takes the next reply from the reader, waiting up to timeout_ms for its
// reply-ready event (shared by every client of the machine, hence the short waits).
inline bool TakeReply(RouterClient& client, QueueEntry& reply, DWORD timeout_ms = 10000) {
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, kReplyReadyEventName);
  DWORD started = GetTickCount();
  bool taken = false;
  for (;;) {
    if (!client.reply_reader()->IsEmpty()) {
      taken = client.reply_reader()->Take(reply);
      break;
    }
    if (GetTickCount() - started > timeout_ms) break;
    WaitForSingleObject(ready, 20);
  }
  CloseHandle(ready);
  return taken;
}

inline std::vector<std::uint8_t> ReplyData(QueueEntry& reply) {
  std::vector<std::uint8_t> data(reply.data_length);
  DWORD capacity = reply.data_length;
  if (!QueueEntry::GetData(reply, data.data(), &capacity)) data.assign(1, 0xEE);
  return data;
}

}  // namespace wardex::testing
