// Help, shell open, beeps and sounds: logged in the process and in
// state/shell.log, never performed. Sounds keep a busy state on the
// platform clock so that callers see what a sound device would answer.
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/ui/shell.h"

namespace platform::ui {
namespace {

// The lock guards all the other fields. The playing flag may still be set after its end time has
// passed; playing_now settles it.
struct ShellState {
  std::mutex lock;
  std::vector<ShellCall> log;
  bool playing = false;
  std::uint64_t playing_until = 0;  // platform clock, milliseconds
};

ShellState& shell() {
  // Created on first use and never freed, so calls made while the process shuts down still find
  // it.
  static auto* state = new ShellState();
  return *state;
}

// One line per call; line breaks, tabs and backslashes are escaped so that
// outside text cannot forge a line.
std::string escaped(const std::string& text) {
  // The backslash is doubled so that escapes stay unambiguous: a path holding a backslash and an n
  // cannot be read back as a line break.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string text_of(LPCSTR text) { return text ? text : "(null)"; }

// Takes the shell lock itself, and that mutex is not recursive, so callers must have released it
// before they record.
void record(const char* call, std::vector<std::string> args, const std::string& outcome) {
  ShellCall entry{call, std::move(args), outcome};
  std::string line = "pid=" + std::to_string(GetCurrentProcessId()) + "\tcall=" + call;
  // The line is built before the entry is moved into the log below, which empties its arguments.
  for (const auto& arg : entry.args) line += "\t" + escaped(arg);
  line += "\toutcome=" + outcome + "\n";
  {
    std::lock_guard guard(shell().lock);
    shell().log.push_back(std::move(entry));
  }
  // A folder or file that cannot be made is passed over: the log in memory still has the call, and
  // the caller's result does not change.
  std::error_code code;
  MakeMachineFolder(StateFolder(), code);
  if (FILE* file = std::fopen((StateFolder() / "shell.log").c_str(), "a")) {
    std::fputs(line.c_str(), file);
    std::fclose(file);
  }
}

// The caller must hold the shell lock. No timer ends a sound; the flag is cleared by the first
// query at or after the end time.
bool playing_now() {
  ShellState& state = shell();
  if (state.playing && ClockMilliseconds() >= state.playing_until) state.playing = false;
  return state.playing;
}

// The sound's length from its wave header, or false when the file is missing
// or is no wave file.
bool sound_length(LPCSTR windows_path, std::uint64_t& length_ms) {
  auto host = HostPathFromWindowsPath(windows_path, false);
  if (!host) return false;
  std::ifstream file(*host, std::ios::binary);
  if (!file) return false;
  // The format chunk and the header of the data chunk must lie within these first 4096 bytes;
  // otherwise the file counts as having no length.
  std::vector<char> header(4096);
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  // A file shorter than the buffer makes the read fail, but gcount still gives the bytes that
  // arrived.
  return WaveLengthMs(header.data(), static_cast<std::size_t>(file.gcount()), length_ms);
}

}  // namespace

std::vector<ShellCall> ShellCallLog() {
  std::lock_guard guard(shell().lock);
  return shell().log;
}

void ClearShellCallLog() {
  std::lock_guard guard(shell().lock);
  shell().log.clear();
}

bool SoundPlaying() {
  std::lock_guard guard(shell().lock);
  return playing_now();
}

bool WaveLengthMs(const void* header, std::size_t size, std::uint64_t& length_ms) {
  // A null header is read as empty, whatever size says.
  ByteReader bytes(header, header ? size : 0);
  if (bytes.u32() != 0x46464952u /* RIFF */) return false;
  bytes.u32();
  if (bytes.u32() != 0x45564157u /* WAVE */ || !bytes.ok()) return false;
  // Stays 0 until a format chunk has been read, so a data chunk that comes first is refused and
  // the division below never meets a zero.
  std::uint32_t byte_rate = 0;
  // Eight bytes are a chunk's id and length; with fewer left there is no further chunk.
  while (bytes.ok() && bytes.remaining() >= 8) {
    std::uint32_t id = bytes.u32();
    std::uint32_t length = bytes.u32();
    if (id == 0x20746d66u /* fmt */) {
      if (length < 16 || bytes.remaining() < 16) return false;
      std::size_t start = bytes.position();
      bytes.skip(8);  // format, channels, sample rate
      byte_rate = bytes.u32();
      // Goes back to the start of the chunk and skips its declared length, so longer format chunks
      // work too. Chunks are padded to an even size: a length of 17 skips 18.
      if (!bytes.seek(start) || !bytes.skip(length + (length & 1))) return false;
    } else if (id == 0x61746164u /* data */) {
      if (byte_rate == 0) return false;
      // The product needs 64 bits, as a length above about 4.29 million would overflow 32. 352800
      // bytes at 176400 a second give 2000 ms.
      length_ms = std::uint64_t{length} * 1000 / byte_rate;
      return true;
    } else if (!bytes.skip(length + (length & 1))) {
      return false;
    }
  }
  return false;
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL WinHelpA(HWND window, LPCSTR help_file, UINT command, ULONG_PTR data) {
  // Holds eight hexadecimal digits and the NUL.
  char owner[16];
  std::snprintf(owner, sizeof owner, "%08X", HandleValue(window));
  record("WinHelp",
         {std::string("window=") + owner, "file=" + text_of(help_file), "command=" + std::to_string(command),
          "data=" + std::to_string(data)},
         "done");
  return TRUE;
}

HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show) {
  constexpr std::uintptr_t kDone = 42;
  constexpr std::uintptr_t kFileNotFound = 2;
  char owner[16];
  std::snprintf(owner, sizeof owner, "%08X", HandleValue(window));
  // A null name and an empty one both count as no file.
  bool has_file = file && *file;
  record("ShellExecute",
         {std::string("window=") + owner, "operation=" + text_of(operation), "file=" + text_of(file),
          "parameters=" + text_of(parameters), "folder=" + text_of(folder), "show=" + std::to_string(show)},
         has_file ? "done" : "missing");
  return reinterpret_cast<HINSTANCE>(has_file ? kDone : kFileNotFound);
}

BOOL Beep(DWORD frequency, DWORD duration_ms) {
  record("Beep", {"frequency=" + std::to_string(frequency), "duration=" + std::to_string(duration_ms)}, "done");
  return TRUE;
}

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  std::vector<std::string> args{"sound=" + text_of(sound), "flags=" + std::to_string(flags)};
  // Tested before the busy state, so a stop is not refused even with SND_NOWAIT or SND_NOSTOP.
  if (!sound || (flags & SND_PURGE)) {
    {
      std::lock_guard guard(shell().lock);
      shell().playing = false;
    }
    record("PlaySound", std::move(args), "stopped");
    return TRUE;
  }
  bool busy;
  {
    std::lock_guard guard(shell().lock);
    // The answer is kept in a local so that the lock is free again before recording and before the
    // file is read.
    busy = playing_now();
  }
  if (busy && (flags & (SND_NOWAIT | SND_NOSTOP))) {
    record("PlaySound", std::move(args), "busy");
    return FALSE;
  }
  std::uint64_t length_ms = 0;
  // Without SND_FILENAME nothing is looked up, so the sound ends as the default or as missing.
  bool found = (flags & SND_FILENAME) && sound_length(sound, length_ms);
  {
    std::lock_guard guard(shell().lock);
    // A new sound replaces the playing one; only an asynchronous one is still
    // playing when the call returns.
    shell().playing = found && (flags & SND_ASYNC) && length_ms > 0;
    // An asynchronous sound of 2000 ms started at clock 5000 keeps the device busy until 7000. A
    // sound that was not found clears the flag as well, so it also ends the one before it.
    shell().playing_until = platform::ClockMilliseconds() + length_ms;
  }
  if (found) {
    record("PlaySound", std::move(args), "played");
    return TRUE;
  }
  if (flags & SND_NODEFAULT) {
    record("PlaySound", std::move(args), "missing");
    return FALSE;
  }
  // The default sound has no length here and does not make the device busy.
  record("PlaySound", std::move(args), "default");
  return TRUE;
}
