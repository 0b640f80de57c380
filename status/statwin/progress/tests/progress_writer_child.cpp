// The test writer run as a child process (progress_fixture.h, class Writer).
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/progchan/progchan.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"

namespace {

// Looks an export up by number: MAKEINTRESOURCEA packs the ordinal into the name argument of
// GetProcAddress. Proc has to match the export's real signature, because the cast cannot check it.
template <class Proc>
Proc EntryOf(HMODULE module, WORD ordinal) {
  return platform::EntryAs<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

// Each setup step has its own exit code: 2 for too few arguments, 3 for the library, 4 for the
// channel, 5 for the job. They all return before writer.ready is written, so a failed step shows
// up in the parent as a wait that times out.
INKHOST_CHILD_MAIN(progress_writer) {
  if (args.size() < 5) return 2;
  const auto root = platform::MachineRoot();
  HMODULE module = LoadLibraryA("progchan.dll");
  if (!module) return 3;
  auto create = EntryOf<DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD)>(module, kOrdinalPgCreate);
  auto destroy = EntryOf<BOOL (*)(DWORD)>(module, kOrdinalPgDestroy);
  auto open = EntryOf<DWORD (*)(DWORD, DWORD, const DWORD*)>(module, kOrdinalPgOpen);
  auto close = EntryOf<BOOL (*)(DWORD, DWORD)>(module, kOrdinalPgClose);
  auto set = EntryOf<BOOL (*)(DWORD, DWORD, DWORD, LPCVOID)>(module, kOrdinalPgSetItem);
  auto signal = EntryOf<BOOL (*)(DWORD, DWORD, DWORD, DWORD)>(module, kOrdinalPgSignalItem);
  auto get = EntryOf<BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD)>(module, kOrdinalPgGetItem);
  DWORD spool_id = static_cast<DWORD>(std::stoul(args[2]));
  DWORD state = static_cast<DWORD>(std::stoul(args[4]));
  DWORD channel = create(args[0].c_str(), args[1].c_str(), 1, 0);
  if (!channel) return 4;
  DWORD job = open(channel, 1, &spool_id);
  if (!job) return 5;
  // The value is stored before the item is signalled, so the signal does not announce data that is
  // not there yet.
  auto put = [&](DWORD item, const void* data) {
    set(channel, job, item, data);
    signal(channel, job, item, 0);
  };
  const WORD paper[3] = {7, 1, 9};
  DWORD sheets[2] = {1, 3};
  DWORD progress[2] = {250, 1000};
  DWORD remaining = 42;
  put(PROGITEM_DOCNAME, args[3].c_str());
  put(PROGITEM_PAPER, paper);
  put(PROGITEM_STATE, &state);
  put(PROGITEM_SHEETS, sheets);
  put(PROGITEM_PROGRESS, progress);
  if (args.size() > 5) put(PROGITEM_REMAINING, &remaining);
  // Written last, so that when the Writer constructor returns the job already carries its full set
  // of items.
  std::ofstream(root / "writer.ready") << "ready\n";
  // Bounds the life of the process if neither a cancel nor writer.stop comes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool cancelled = false;
  while (!cancelled && std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(root / "writer.stop")) {
    DWORD command = 0, size = 0;
    // Only a four-byte, nonzero value counts as a command. The log line is appended per read, so a
    // test that expects a single "command 1" also checks that a command is not delivered twice.
    if (get(channel, job, PROGITEM_COMMAND, &command, sizeof command, &size) && size == 4 && command != 0) {
      std::ofstream(root / "writer.log", std::ios::app) << "command " << command << '\n';
      // Pause sets bit 0x10 and resume clears it, leaving the other bits alone: state 1 becomes
      // 0x11 and then 1 again. A cancel changes no bit, but the state is still published once more
      // before the loop ends.
      if (command == 1) state |= 0x10;
      if (command == 2) state &= ~DWORD{0x10};
      if (command == 3) cancelled = true;
      put(PROGITEM_STATE, &state);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(channel, job);
  destroy(channel);
  return 0;
}
