// The progress program's binding of "progchan.dll": a reader of one printer
// and port, bound by ordinal as every reader of the channel is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace progview {

struct ItemValue {
  std::vector<BYTE> bytes;
  DWORD signals = 0;
};

class ChannelClient {
 public:
  ChannelClient() = default;
  ~ChannelClient();
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // Loads the library; false with the last error set.
  bool Load();
  // Opens the reader of the printer and port; false (last error set) while no channel exists.
  bool OpenReader(const std::string& printer, const std::string& port);
  void CloseReader();
  // The handles of every job announced on the channel, in order.
  std::vector<DWORD> Jobs();
  // The announced job whose item 3 is `spool_job_id`, or 0.
  DWORD FindJob(DWORD spool_job_id);
  bool JobAlive(DWORD job);
  bool BeginJob(DWORD job);
  void EndJob(DWORD job);
  std::optional<ItemValue> Item(DWORD job, DWORD item);
  bool SetCommand(DWORD job, DWORD command);

 private:
  HMODULE module_ = nullptr;
  DWORD reader_ = 0;
};

}  // namespace progview
