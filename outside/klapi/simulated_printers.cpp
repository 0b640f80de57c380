#include "simulated_printers.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "klapi.h"
#include "platform/byte_order.h"
#include "platform/machine_root.h"

namespace klapi {
namespace {

std::filesystem::path script_path() { return platform::StateFolder() / "klapi.ini"; }
std::filesystem::path log_path() { return platform::StateFolder() / "klapi-calls.log"; }

}  // namespace

SimulatedPrinters& SimulatedPrinters::Instance() {
  // Lives as long as the library: unloading it frees everything.
  static SimulatedPrinters printers;
  return printers;
}

void SimulatedPrinters::Log(const std::string& line) {
  std::error_code ec;
  std::filesystem::create_directories(platform::StateFolder(), ec);
  std::ofstream(log_path(), std::ios::app) << line << '\n';
}

void SimulatedPrinters::refresh_locked() {
  std::error_code ec;
  auto path = script_path();
  auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    script_ = PrinterScript();
    script_loaded_ = false;
    return;
  }
  auto time = std::filesystem::last_write_time(path, ec);
  if (script_loaded_ && time == script_time_ && size == script_size_) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto parsed = ParsePrinterScript(text.str(), error);
  script_time_ = time;
  script_size_ = size;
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
  if (--initialize_count_ == 0) channels_.clear();
  return 1;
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
  return channels_.erase(channel) ? 1 : KLER_HANDLE;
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
    c.polls_left = device->reply_delay;
  }
  if (c.polls_left > 0) {
    --c.polls_left;
    return 0;
  }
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
