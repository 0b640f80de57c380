#include "simulated_printers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "klapi.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/last_error.h"
#include "platform/thread_storage.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"

namespace klapi {
namespace {

std::filesystem::path script_path() { return platform::StateFolder() / "klapi.ini"; }
std::filesystem::path log_path() { return platform::StateFolder() / "klapi-calls.log"; }

// The whole file, or nothing when it cannot be opened or holds more than
// kLargestScript bytes. Plain C streams: every entry reads the script, and a
// C++ stream costs several times the read. Unbuffered, the stream reads
// straight into the chunk without first asking the file's block size; a short
// chunk is the end of the file.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    if (n > kLargestScript - text.size()) {
      std::fclose(file);
      return std::nullopt;
    }
    text.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  std::fclose(file);
  return text;
}

// True while an entry runs on this thread with the script it read at its start.
// Kept in a thread-storage slot, as a loadable library keeps per-thread data:
// a thread_local of its own would leave every thread that touched it holding
// a dangling dynamic-storage entry once the library is unloaded.
class EntryFlag {
 public:
  EntryFlag() : slot_(TlsAlloc()) {}
  ~EntryFlag() {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsFree(slot_);
  }
  EntryFlag(const EntryFlag&) = delete;
  EntryFlag& operator=(const EntryFlag&) = delete;

  // Without a slot the flag reads false: every read then refreshes the script.
  bool Get() const {
    if (slot_ == TLS_OUT_OF_INDEXES) return false;
    DWORD error = GetLastError();
    bool set = TlsGetValue(slot_) != nullptr;
    SetLastError(error);
    return set;
  }
  void Set(bool value) {
    if (slot_ != TLS_OUT_OF_INDEXES) TlsSetValue(slot_, value ? const_cast<EntryFlag*>(this) : nullptr);
  }

 private:
  DWORD slot_;
};

EntryFlag& entry_has_script() {
  static EntryFlag flag;  // freed with the library
  return flag;
}

// Runs on the thread that asked for the reply, from its message loop.
void CALLBACK ReplyTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  SimulatedPrinters::Instance().AnnounceReply(timer);
}

}  // namespace

SimulatedPrinters& SimulatedPrinters::Instance() {
  // Lives as long as the library: unloading it frees everything.
  static SimulatedPrinters printers;
  return printers;
}

void SimulatedPrinters::Log(const std::string& line) {
  const std::filesystem::path path = log_path();
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    file = std::fopen(path.c_str(), "ab");
    if (!file) return;
  }
  // The line and its end go out in one unbuffered write, as a buffered
  // stream would write them at its close, without asking the file's block size.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), file);
  std::fclose(file);
}

SimulatedPrinters::EntryScript::EntryScript() : outer_(entry_has_script().Get()) {}

SimulatedPrinters::EntryScript::~EntryScript() { entry_has_script().Set(outer_); }

PrinterScript SimulatedPrinters::EntryScript::Read() {
  auto& printers = SimulatedPrinters::Instance();
  std::lock_guard guard(printers.lock_);
  entry_has_script().Set(false);
  printers.refresh_locked();
  entry_has_script().Set(printers.script_loaded_);
  return printers.script_;
}

void SimulatedPrinters::EntryScript::Waited() { entry_has_script().Set(false); }

void SimulatedPrinters::refresh_locked() {
  // Within one entry the script read at its start stands (the call happens at one moment).
  if (entry_has_script().Get() && script_loaded_) return;
  // The whole script is compared, not its time stamp: two writes within one
  // tick of the file system's clock keep the same time, and a test may change
  // a printer (unreachable = yes) while a caller runs.
  std::optional<std::string> text = read_whole_file(script_path());
  if (!text) {
    script_ = PrinterScript();
    script_loaded_ = false;
    script_text_.clear();
    return;
  }
  if (script_loaded_ && *text == script_text_) return;
  script_text_ = std::move(*text);
  std::string error;
  auto parsed = ParsePrinterScript(script_text_, error);
  script_loaded_ = true;
  sequence_turns_.clear();  // a new script's sequences start over
  if (parsed) {
    script_ = std::move(*parsed);
  } else {
    script_ = PrinterScript();
    Log("script error: " + error);
  }
}

void SimulatedPrinters::Refresh() {
  std::lock_guard guard(lock_);
  refresh_locked();
}

std::optional<int> SimulatedPrinters::NextSequenceResult(const std::string& entry) {
  std::lock_guard guard(lock_);
  refresh_locked();
  auto sequence = script_.sequences.find(entry);
  if (sequence == script_.sequences.end()) return std::nullopt;
  std::size_t& turn = sequence_turns_[entry];
  if (turn >= sequence->second.size()) return std::nullopt;
  return sequence->second[turn++];
}

PrinterScript SimulatedPrinters::Script() {
  std::lock_guard guard(lock_);
  refresh_locked();
  return script_;
}

void SimulatedPrinters::Reset() {
  std::lock_guard guard(lock_);
  channels_.clear();
  initialize_count_ = 0;
  script_loaded_ = false;
  sequence_turns_.clear();
}

int SimulatedPrinters::Initialize() {
  std::lock_guard guard(lock_);
  refresh_locked();
  if (script_.initialize_result && *script_.initialize_result != 0) return *script_.initialize_result;
  ++initialize_count_;
  return 0;
}

int SimulatedPrinters::Release() {
  std::lock_guard guard(lock_);
  if (initialize_count_ == 0) return KLER_INITIALIZE;
  if (--initialize_count_ == 0) {
    for (auto& [handle, channel] : channels_) stop_timer(channel);
    channels_.clear();
  }
  return 1;
}

void SimulatedPrinters::stop_timer(Channel& c) {
  if (c.timer != 0 && c.timer_thread == GetCurrentThreadId()) KillTimer(nullptr, c.timer);
  c.timer = 0;
}

void SimulatedPrinters::AnnounceReply(std::uintptr_t timer) {
  std::uintptr_t window = 0;
  int handle = 0;
  {
    std::lock_guard guard(lock_);
    for (auto& [h, channel] : channels_)
      if (channel.timer == timer && channel.timer_thread == GetCurrentThreadId()) {
        channel.timer = 0;
        window = channel.notify_window;
        handle = h;
      }
  }
  if (window != 0) {
    PostMessageA(reinterpret_cast<HWND>(window), WM_IVG_KLSTATUS, 0, handle);
    Log("posted WM_USER+2 for channel " + std::to_string(handle));
  }
}

// The two-step convention: no buffer or a short one gives -4 with the size
// needed; otherwise the bytes are copied (NUL-terminated when there is room)
// and their count is both stored and returned.
int SimulatedPrinters::answer_two_step(const std::string& data, void* buffer, DWORD* size) {
  DWORD needed = static_cast<DWORD>(data.size());
  if (!buffer || *size < needed) {
    *size = needed;
    return KLER_BUFFERSIZE;
  }
  std::memcpy(buffer, data.data(), data.size());
  if (*size > needed) static_cast<char*>(buffer)[needed] = '\0';
  *size = needed;
  return static_cast<int>(needed);
}

int SimulatedPrinters::GetDeviceId(int name_kind, const char* name, char* buffer, DWORD* size) {
  if (!name || !size) return KLER_PARAMETER;
  std::lock_guard guard(lock_);
  if (initialize_count_ == 0) return KLER_INITIALIZE;
  refresh_locked();
  const ScriptedDevice* device = script_.find(name_kind, name);
  if (!device) return KLER_NOTFOUND;
  if (device->unreachable) return KLER_COMMUNICATION;
  // The device ID is given with its terminating NUL.
  std::string text = device->device_id;
  text.push_back('\0');
  return answer_two_step(text, buffer, size);
}

int SimulatedPrinters::GetAvailableChannels(int name_kind, const char* name, void* buffer, DWORD* size) {
  if (!name || !size) return KLER_PARAMETER;
  std::lock_guard guard(lock_);
  if (initialize_count_ == 0) return KLER_INITIALIZE;
  refresh_locked();
  const ScriptedDevice* device = script_.find(name_kind, name);
  if (!device || device->channels.empty()) return KLER_NOTFOUND;
  if (device->unreachable) return KLER_COMMUNICATION;
  DWORD needed = static_cast<DWORD>(device->channels.size() * kChannelEntrySize);
  if (!buffer || *size < needed) {
    *size = needed;
    return KLER_BUFFERSIZE;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (const auto& c : device->channels) {
    WriteChannelEntry(out, KLChanneInfo_{c.type, c.flags, c.id});
    out += kChannelEntrySize;
  }
  *size = needed;
  return static_cast<int>(device->channels.size());
}

int SimulatedPrinters::OpenChannel(int name_kind, const char* name, int channel_type) {
  if (!name) return 0;
  std::lock_guard guard(lock_);
  if (initialize_count_ == 0) return 0;
  refresh_locked();
  const ScriptedDevice* device = script_.find(name_kind, name);
  if (!device || device->unreachable) return 0;
  for (const auto& c : device->channels) {
    if (c.type != channel_type) continue;
    Channel channel;
    channel.device = name;
    channel.name_kind = name_kind;
    channel.entry = c;
    int handle = next_channel_++;
    channels_[handle] = channel;
    return handle;
  }
  return 0;
}

int SimulatedPrinters::CloseChannel(int channel) {
  std::lock_guard guard(lock_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  stop_timer(it->second);
  channels_.erase(it);
  return 1;
}

int SimulatedPrinters::SetOption(int channel, int option, void* value) {
  std::lock_guard guard(lock_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  if (option != KLOPTION_NOTIFY_WINDOW) return KLER_OPTION;
  if (!value) return KLER_INVALIDOPTIONDATA;
  std::uintptr_t window = 0;
  std::memcpy(&window, value, sizeof window);
  it->second.notify_window = window;
  return 0;
}

int SimulatedPrinters::GetOption(int channel, int option, void* value) {
  std::lock_guard guard(lock_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  if (option != KLOPTION_NOTIFY_WINDOW) return KLER_OPTION;
  if (!value) return KLER_INVALIDOPTIONDATA;
  std::memcpy(value, &it->second.notify_window, sizeof it->second.notify_window);
  return 0;
}

int SimulatedPrinters::ReceiveCancel(int channel) {
  std::lock_guard guard(lock_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  it->second.request_started = false;
  it->second.polls_left = 0;
  stop_timer(it->second);
  return 0;
}

const ScriptedDevice* SimulatedPrinters::device_of(const Channel& c) const { return script_.find(c.name_kind, c.device); }

int SimulatedPrinters::GetStatus(int channel, char* buffer, DWORD* size) {
  if (!size) return KLER_PARAMETER;
  std::lock_guard guard(lock_);
  refresh_locked();
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  Channel& c = it->second;
  if (!(c.entry.flags & kChannelCanReadStatus)) return KLER_CHANNELNOTSUPPORT;
  const ScriptedDevice* device = device_of(c);
  if (!device || device->unreachable) return KLER_COMMUNICATION;
  if (device->replies.empty()) return 0;
  // A request starts with the first call and becomes ready after reply-delay further polls.
  if (!c.request_started) {
    c.request_started = true;
    c.polls_left = device->reply_after_ms >= 0 ? 0 : device->reply_delay;
    if (device->reply_after_ms >= 0) {
      c.ready_at = platform::ClockMilliseconds() + static_cast<std::uint64_t>(device->reply_after_ms);
      // The window set by option 4 is told on the asking thread's message loop.
      if (c.notify_window != 0) {
        stop_timer(c);
        c.timer = SetTimer(nullptr, 0, static_cast<UINT>(std::max(device->reply_after_ms, 1)), ReplyTimer);
        c.timer_thread = c.timer != 0 ? GetCurrentThreadId() : 0;
      }
    }
  }
  if (c.polls_left > 0) {
    --c.polls_left;
    return 0;
  }
  if (device->reply_after_ms >= 0 && platform::ClockMilliseconds() < c.ready_at) return 0;
  const std::string& reply = device->replies[std::min(c.reply_index, device->replies.size() - 1)];
  int result = answer_two_step(reply, buffer, size);
  if (result > 0) {
    c.request_started = false;
    ++c.reply_index;
  }
  return result;
}

int SimulatedPrinters::Receive(int channel, void* buffer, DWORD* size) {
  if (!size) return KLER_PARAMETER;
  std::lock_guard guard(lock_);
  refresh_locked();
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  Channel& c = it->second;
  const ScriptedDevice* device = device_of(c);
  if (!device || device->unreachable) return KLER_COMMUNICATION;
  if (c.receive_index >= device->received_data.size()) return 0;
  int result = answer_two_step(device->received_data[c.receive_index], buffer, size);
  if (result > 0) ++c.receive_index;
  return result;
}

int SimulatedPrinters::Send(int channel, const void* buffer, DWORD* size) {
  if (!size || (!buffer && *size)) return KLER_PARAMETER;
  std::lock_guard guard(lock_);
  refresh_locked();
  auto it = channels_.find(channel);
  if (it == channels_.end()) return KLER_HANDLE;
  const ScriptedDevice* device = device_of(it->second);
  if (!device || device->unreachable) return KLER_COMMUNICATION;
  return static_cast<int>(*size);
}

}  // namespace klapi
