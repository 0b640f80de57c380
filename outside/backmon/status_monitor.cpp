/*
 * Asks for a printer's status through two libraries: KLAPI finds and opens the channel, statwin
 * chooses it and reads the status. Load must succeed before a Tick that asks for status, because
 * the two statwin entries are called without a further check. Tick opens a channel while channel_
 * is 0 and then reuses it; the destructor closes it. Failures during a tick go to the log and do
 * not end the monitor.
 */
#include "status_monitor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/settingskey/settings_key.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"

namespace backmon {

void MonitorLog(const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(platform::StateFolder(), ignored);
  // The temporary stream is closed at the end of the statement, so each line is handed to the file
  // before the call returns.
  std::ofstream(platform::StateFolder() / "backmon.log", std::ios::app) << line << '\n';
}

StatusMonitor::StatusMonitor(const MonitorOptions& options) : options_(options) {
  // The kind tells KLAPI what name_ holds: 1 for a printer name, 0 for the port name used in its
  // stead.
  name_kind_ = options.printer.empty() ? 0 : 1;
  name_ = options.printer.empty() ? options.port : options.printer;
}

StatusMonitor::~StatusMonitor() {
  // klapi_ is a member and so still alive in this body. Receiving is cancelled before the channel
  // is closed, and statwin is unloaded last.
  if (channel_ != 0 && klapi_.IsReady()) {
    klapi_.m_KLReceiveCancel(channel_);
    klapi_.m_KLCloseChannel(channel_);
  }
  if (statwin_ != nullptr) FreeLibrary(statwin_);
}

bool StatusMonitor::Load(std::string& error) {
  statwin_ = LoadLibraryA(options_.statwin.c_str());
  if (statwin_ == nullptr) {
    error = "cannot load " + options_.statwin + ": " + platform::LastModuleLoadError();
    return false;
  }
  // If an entry is missing, the library stays loaded and the destructor frees it.
  select_ = reinterpret_cast<SelectChannel>(reinterpret_cast<void*>(GetProcAddress(statwin_, "PrSelectChan")));
  get_status_ = reinterpret_cast<GetStatusB>(reinterpret_cast<void*>(GetProcAddress(statwin_, "PrGetStatusB")));
  if (select_ == nullptr || get_status_ == nullptr) {
    error = options_.statwin + " lacks PrSelectChan or PrGetStatusB";
    return false;
  }
  return true;
}

bool StatusMonitor::OpenChannel() {
  if (!klapi_.IsReady()) {
    MonitorLog("KLAPI not ready");
    return false;
  }
  DWORD size = 0;
  // Called twice: first without a buffer to learn the size, where -4 with a size above 0 is the
  // expected answer, then with a buffer, where a count above 0 is.
  int result = klapi_.m_KLGetAvailableChannel(name_kind_, name_.c_str(), nullptr, &size);
  if (result != -4 || size == 0) {
    MonitorLog("KLGetAvailableChannel " + std::to_string(result));
    return false;
  }
  std::vector<unsigned char> bytes(size + 1);
  const int count = klapi_.m_KLGetAvailableChannel(name_kind_, name_.c_str(), bytes.data(), &size);
  if (count <= 0) {
    MonitorLog("KLGetAvailableChannel " + std::to_string(count));
    return false;
  }
  // The entries as the wire has them: 8 little-endian bytes each.
  std::vector<KLChanneInfo_> entries;
  // The second call may change `size`, so it is capped by what was allocated. With 8-byte entries
  // and 24 bytes there are 3 entries to read, even if `count` says 5.
  const std::size_t available = std::min<std::size_t>(bytes.size() - 1, size) / kChannelEntrySize;
  for (std::size_t i = 0; i < std::min<std::size_t>(static_cast<std::size_t>(count), available); ++i) {
    const unsigned char* at = bytes.data() + i * kChannelEntrySize;
    KLChanneInfo_ entry;
    // The bytes 01 02 00 00 give 0x00000201. Each is widened to unsigned before the shift, as a
    // high byte of 0x80 or more would not fit a signed int when shifted by 24.
    entry.type = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                           static_cast<std::uint32_t>(at[2]) << 16 |
                                           static_cast<std::uint32_t>(at[3]) << 24);
    entry.flags = static_cast<std::uint16_t>(at[4] | at[5] << 8);
    entry.id = static_cast<std::uint16_t>(at[6] | at[7] << 8);
    entries.push_back(entry);
  }
  int type = 0, unused2 = 0, unused3 = 0;
  result = select_(nullptr, entries.data(), static_cast<int>(entries.size()), &type, &unused2, &unused3);
  if (result != 0 || type == 0) {
    MonitorLog("PrSelectChan " + std::to_string(result) + " type " + std::to_string(type));
    return false;
  }
  const int channel = klapi_.m_KLOpenChannel(name_kind_, name_.c_str(), type);
  char line[80];
  std::snprintf(line, sizeof line, "channel type 0x%08X handle %d", static_cast<unsigned>(type), channel);
  MonitorLog(line);
  // Handle 0 means no channel. The members are set only after this check, so channel_ stays 0 and
  // the next Tick tries again.
  if (channel == 0) return false;
  channel_type_ = type;
  channel_ = channel;
  return true;
}

void StatusMonitor::Tick() {
  // Returns before any channel is opened, so in this mode neither KLAPI nor the statwin entries
  // are called from Tick.
  if (options_.another_model) {
    status::StoreComStatus(options_.printer.c_str(), options_.port.c_str(), 3);
    MonitorLog("ComStatus 3");
    return;
  }
  // When opening succeeds, the status is asked for in the same tick.
  if (channel_ == 0 && !OpenChannel()) return;
  int status_class = 0, status_byte = 0, sound_on = 0, item_on = 0, printing = 0;
  // The result and the values filled in are only logged; a result that reports trouble does not
  // close the channel.
  const int result = get_status_(nullptr, channel_type_, channel_, &status_class, &status_byte, &sound_on, &item_on,
                                 options_.printer.c_str(), options_.port.c_str(), options_.report_failure ? 1 : 0,
                                 options_.model.c_str(), &printing);
  MonitorLog("PrGetStatusB " + std::to_string(result) + " class " + std::to_string(status_class) + " byte " +
             std::to_string(status_byte) + " sound " + std::to_string(sound_on) + " item " + std::to_string(item_on) +
             " printing " + std::to_string(printing));
}

}  // namespace backmon
