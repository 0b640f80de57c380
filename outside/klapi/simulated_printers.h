// The simulated printers behind the port-library stand-in: the scripted
// devices of state/klapi.ini (re-read when the file changes), the open
// channels, the initialisation count and the call log (state/klapi-calls.log).
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "printer_script.h"

namespace klapi {

class SimulatedPrinters {
 public:
  static SimulatedPrinters& Instance();

  // Reads the script if the file changed; false (and a logged error) when it does not parse.
  void Refresh();
  PrinterScript Script();

  int Initialize();
  int Release();
  int GetDeviceId(int name_kind, const char* name, char* buffer, DWORD* size);
  int GetAvailableChannels(int name_kind, const char* name, void* buffer, DWORD* size);
  int OpenChannel(int name_kind, const char* name, int channel_type);
  int CloseChannel(int channel);
  int SetOption(int channel, int option, void* value);
  int GetOption(int channel, int option, void* value);
  int ReceiveCancel(int channel);
  int GetStatus(int channel, char* buffer, DWORD* size);
  int Receive(int channel, void* buffer, DWORD* size);
  int Send(int channel, const void* buffer, DWORD* size);

  // The scripted result of this call of an entry while its sequence lasts.
  std::optional<int> NextSequenceResult(const std::string& entry);
  // Appends one line to the call log.
  void Log(const std::string& line);
  // Forgets channels and initialisations (tests start each case clean).
  void Reset();

 private:
  struct Channel {
    std::string device;  // name as the caller gave it
    int name_kind = 1;
    ScriptedChannel entry;
    bool request_started = false;
    int polls_left = 0;
    std::size_t reply_index = 0;
    std::size_t receive_index = 0;
    std::uintptr_t notify_window = 0;
  };

  SimulatedPrinters() = default;
  void refresh_locked();
  const ScriptedDevice* device_of(const Channel& c) const;
  int answer_two_step(const std::string& data, void* buffer, DWORD* size);

  std::mutex lock_;
  PrinterScript script_;
  std::filesystem::file_time_type script_time_{};
  std::uintmax_t script_size_ = static_cast<std::uintmax_t>(-1);
  bool script_loaded_ = false;
  int initialize_count_ = 0;
  std::map<std::string, std::size_t> sequence_turns_;  // calls made of each sequenced entry since the script was read
  std::map<int, Channel> channels_;
  int next_channel_ = 1;
};

}  // namespace klapi
