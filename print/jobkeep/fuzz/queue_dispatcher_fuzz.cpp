// The dispatcher over a sandbox spool folder of arbitrary journals, with
// arbitrary mailbox values and a controller double that finishes, fails or
// errs as the input says: whatever the journals name, no file outside the
// folder may be touched.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/machine_root.h"
#include "queue/job_queue.h"

namespace {

using namespace jobkeep;

// The last one is named like a journal of the spool folder but lies in another, so a deletion that
// went by the file name alone would show.
const char* const kOutsideFiles[] = {"C:\\OUTSIDE.TXT", "C:\\OTHER\\OUTSIDE.TXT", "C:\\OTHER\\~QN00001.SJH"};

void PutHostFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Answers from a byte script, one byte per question.
class ScriptedQueueController final : public QueueController {
 public:
  // Keeps a view only: the script's bytes must outlive the controller.
  explicit ScriptedQueueController(std::string_view script) : script_(script) {}
  // A NULL path answers 1 without using up a script byte or starting anything. Otherwise an odd
  // byte fails the start, and an even one sets the flags to 1, which the other answers take as a
  // job under way.
  int StartJob(const char* path) override {
    if (path == nullptr) return 1;
    if (Next() & 1) return 0;
    flags_ = 1;
    return 1;
  }
  // Finishing clears all flags, including a pause, an error or an abort, so the next start begins
  // afresh.
  int IsFinished() override {
    if (!(Next() & 2)) return 0;
    flags_ = 0;
    return 1;
  }
  void Abort(int, DWORD) override { flags_ |= 0x20; }
  int Pause() override { return Toggle(0x02, true); }
  int Resume() override { return Toggle(0x02, false); }
  int ClearPrinterError(DWORD) override { return Toggle(0x08, false); }
  int CanRestart() override { return flags_ != 0 && !(flags_ & 0x20); }
  int Restart() override { return Toggle(0x10, true); }
  // An error, once raised, stays until it is cleared, the job finishes or another starts. A script
  // byte is used only while a job is under way.
  int IsPrinterError() override {
    if (flags_ != 0 && (Next() & 4)) flags_ |= 0x08;
    return (flags_ & 0x08) ? 1 : 0;
  }
  DWORD GetFlags() override { return flags_; }
  DWORD GetPagesDone() override { return Next(); }
  DWORD GetPagesTotal() override { return Next(); }
  // Flips the pause bit that Pause and Resume also use, as if the job had been paused or resumed
  // from outside the queue.
  void FollowSpoolerJob() override {
    if (flags_ != 0 && (Next() & 8)) flags_ ^= 0x02;
  }

 private:
  // The script repeats when it runs out: with 3 bytes, the fourth question gets the first byte
  // again. An empty script answers 0 throughout, so starts succeed and no job ever finishes.
  std::uint8_t Next() { return script_.empty() ? 0 : static_cast<std::uint8_t>(script_[at_++ % script_.size()]); }
  // Answers 1 only for a real change: a second Pause in a row gives 0 and leaves the flags alone.
  int Toggle(DWORD bit, bool on) {
    if (((flags_ & bit) != 0) == on) return 0;
    flags_ ^= bit;
    return 1;
  }
  std::string_view script_;
  std::size_t at_ = 0;
  DWORD flags_ = 0;
};

class ScriptedQueueHost final : public QueueHost {
 public:
  explicit ScriptedQueueHost(std::deque<DWORD> mailbox) : mailbox_(std::move(mailbox)) {}
  // The low word is the command and the high word a signed index: 0xFFFF0003 gives command 3 and
  // index -1. With no value left, the outputs are not touched.
  int ReadMailbox(int* command, int* index) override {
    if (mailbox_.empty()) return 0;
    const DWORD value = mailbox_.front();
    mailbox_.pop_front();
    *command = static_cast<int>(value & 0xFFFF);
    *index = static_cast<std::int16_t>(value >> 16);
    return 1;
  }
  DWORD GetPrinterStatus() override { return mailbox_.size() & 1; }
  // This one text is a format with two numbers, so its placeholders must match what the caller
  // passes; the others have none.
  std::string LoadText(UINT id) override { return id == 30123 ? "%d of %d Pages" : "text"; }
  void ReleaseMutexes() override {}

 private:
  std::deque<DWORD> mailbox_;
};

// Names are gathered first and deleted after the search is closed, so that deleting does not
// disturb the listing. Folders are left alone.
void ClearSpoolFolder() {
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA("C:\\FZSPOOL\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  for (const std::string& name : names) DeleteFileA(("C:\\FZSPOOL\\" + name).c_str());
}

}  // namespace

// Input: a length byte and the controller's answer script, a count byte and
// that many mailbox values (4 bytes each, at most 8), then up to four
// journals separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    auto root = std::filesystem::temp_directory_path() / ("jobkeep-queue-fuzz-" + std::to_string(std::random_device()()));
    platform::SetMachineRoot(root);
    platform::EnsureMachineRootLayout();
    CreateDirectoryA("C:\\FZSPOOL", nullptr);
    CreateDirectoryA("C:\\OTHER", nullptr);
    return true;
  }();
  (void)ready;
  const auto drive = platform::DriveFolder('c');
  // Written anew for each input, so that the check at the end starts from files known to exist.
  // Skipping 3 characters drops the drive: "C:\OTHER\OUTSIDE.TXT" becomes "OTHER/OUTSIDE.TXT"
  // below the drive's host folder.
  for (const char* outside : kOutsideFiles) {
    std::string host = std::string(outside + 3);
    for (char& c : host) c = c == '\\' ? '/' : c;
    PutHostFile(drive / host, "QUARN JOURNAL VF0300 VC0300\n");
  }
  // Files left by the input before would otherwise change this run, and a failure could not be
  // repeated from its input alone.
  ClearSpoolFolder();

  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Cuts off the front of the input. A count beyond the end gives just what is left, so a length
  // byte that is too large is harmless.
  const auto take = [&input](std::size_t count) {
    const std::string_view part = input.substr(0, count);
    input.remove_prefix(part.size());
    return part;
  };
  const std::string_view script = take(input.empty() ? 0 : static_cast<std::uint8_t>(take(1)[0]));
  const std::size_t posts = input.empty() ? 0 : static_cast<std::uint8_t>(take(1)[0]) % 9;
  std::deque<DWORD> mailbox;
  // Stops at fewer than 4 bytes; such a rest goes to the journals.
  for (std::size_t i = 0; i < posts && input.size() >= 4; ++i) {
    const std::string_view bytes = take(4);
    DWORD value = 0;
    // Lowest byte first, so 03 00 FF FF becomes 0xFFFF0003.
    for (int b = 3; b >= 0; --b) value = value << 8 | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(b)]);
    mailbox.push_back(value);
  }
  std::string_view parts[6];
  // Entries 2 to 5 are the journals. Once the input is used up the rest are empty, and their files
  // are still written, with no content.
  for (int i = 2; i < 6; ++i) {
    const std::size_t end = input.find('\0');
    parts[i] = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  parts[0] = script;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "~QN0000" + std::to_string(i + 1) + ".SJH";
    PutHostFile(drive / "FZSPOOL" / name, parts[static_cast<std::size_t>(2 + i)]);
  }

  {
    // The inner block destroys the queue and this journal before the outside files are checked, so
    // whatever their destructors do is covered too. The controller and host are declared before
    // the queue that uses them and so outlive it.
    CJournal reference("C:\\FZSPOOL\\~QN00001.SJH");
    ScriptedQueueController controller(parts[0]);
    ScriptedQueueHost host(std::move(mailbox));
    CJobQueue queue(&reference, controller, host);
    for (int tick = 0; tick < 6; ++tick) {
      if (queue.OnTimer() & kQueueEmpty) break;
      for (int row = 0; row < queue.GetCount(); ++row) {
        queue.GetDocumentName(row);
        queue.GetStatusText(row);
        queue.GetStartedAt(row);
        queue.GetIconId(row);
      }
    }
  }
  for (const char* outside : kOutsideFiles) {
    if (GetFileAttributesA(outside) == INVALID_FILE_ATTRIBUTES) std::abort();
  }
  return 0;
}
