// The simulated printers behind the port-library stand-in: the scripted
// devices of state/klapi.ini (read again when its text changes), the open
// channels, the initialisation count and the call log (state/klapi-calls.log).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "printer_script.h"

namespace klapi {

// A script of a few printers with their replies takes a few kilobytes; a
// larger file is taken as no script, as one that does not open.
inline constexpr std::size_t kLargestScript = 4u << 20;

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

  // The script for one entry's call, read once at its start: the entry's own
  // reads on this thread reuse it until the entry ends or has waited (a
  // scripted delay, during which the script may change).
  class EntryScript {
   public:
    EntryScript();
    ~EntryScript();
    EntryScript(const EntryScript&) = delete;
    EntryScript& operator=(const EntryScript&) = delete;
    PrinterScript Read();
    void Waited();

   private:
    bool outer_;
  };

  // The scripted result of this call of an entry while its sequence lasts.
  std::optional<int> NextSequenceResult(const std::string& entry);
  // Appends one line to the call log.
  void Log(const std::string& line);
  // Forgets channels and initialisations (tests start each case clean).
  void Reset();
  // A reply-after timer came due: posts WM_USER+2 to the channel's window.
  void AnnounceReply(std::uintptr_t timer);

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
    std::uint64_t ready_at = 0;  // platform clock, for reply-after
    std::uintptr_t timer = 0;    // thread timer that announces the reply
    DWORD timer_thread = 0;
  };

  SimulatedPrinters() = default;
  void refresh_locked();
  const ScriptedDevice* device_of(const Channel& c) const;
  int answer_two_step(const std::string& data, void* buffer, DWORD* size);
  // Stops the channel's reply-after timer when it belongs to this thread.
  static void stop_timer(Channel& c);

  std::mutex lock_;
  PrinterScript script_;
  std::string script_text_;
  bool script_loaded_ = false;
  int initialize_count_ = 0;
  std::map<std::string, std::size_t> sequence_turns_;  // calls made of each sequenced entry since the script was read
  std::map<int, Channel> channels_;
  int next_channel_ = 1;
};

}  // namespace klapi
