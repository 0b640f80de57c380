// pagedata PRINTER OUTPUT-FILE [--no-wait] [--timeout SECONDS]
//
// Loads "pagepipe.DLL" from the machine's system folder and binds it by
// ordinal, as the job-queue program does; writes a page-data document into an
// in-process pipe on one thread while this thread reads it back through the
// page-data readers; then prints what was read, raw, on PRINTER through the
// spooler with OUTPUT-FILE as the document's output file, and waits for the
// job's outcome (see common/toolsupport/print_job_wait.h). The printer is
// opened first, and what the pipe carried is said only once the page printed.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pagepipe.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "common/toolsupport/arguments.h"
#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/print_job_wait.h"
#include "common/toolsupport/shell_words.h"

namespace {

constexpr const char* kTool = "pagedata";
constexpr const char* kUsage = "pagedata PRINTER OUTPUT-FILE [--no-wait] [--timeout SECONDS]";

struct Transport {
  decltype(&SplOpenPrinter) open_printer;
  decltype(&SplClosePrinter) close_printer;
  decltype(&SplStartDocPrinter) start_doc;
  decltype(&SplEndDocPrinter) end_doc;
  decltype(&SplWritePrinter) write_printer;
  decltype(&SplOpenPrintingData) open_data;
  decltype(&SplClosePrintingData) close_data;
  decltype(&SplReadPrintingData) read_data;
  decltype(&SplStartPagePrinter) size_of_data;  // ordinal 105 shares this entry
};

template <class F>
bool bind(HMODULE module, WORD ordinal, F& entry) {
  entry = platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  return entry != nullptr;
}

// What to run when pagepipe.DLL does not load: the command that installs the
// modules of the build this tool belongs to (`../modules` beside it), as
// printed, or in words where there is no such folder.
std::string InstallModulesHint() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  const fs::path modules = error ? fs::path() : fs::canonical(self.parent_path() / ".." / "modules", error);
  if (error || !fs::is_directory(modules, error))
    return "install the built modules with machine install-modules and their folder";
  return "run `machine install-modules " + toolsupport::ShellWord(modules.string()) + "`";
}

// A small document in the shape of printer data: a header, raster rows, a form feed.
std::vector<BYTE> sample_document() {
  std::string text = "\x1b@PAGEDATA 1\r\n";
  for (int row = 0; row < 2000; ++row) {
    text += "\x1b" "R";
    for (int column = 0; column < 64; ++column) text += static_cast<char>('A' + (row + column) % 26);
    text += "\r\n";
  }
  text += "\f";
  return std::vector<BYTE>(text.begin(), text.end());
}

bool write_through_pipe(const Transport& t, const char* path, const std::vector<BYTE>& document) {
  SplOpenOptions options{1, SPLKIND_PIPE};
  HANDLE writer = nullptr;
  if (!t.open_printer(const_cast<LPSTR>("pagedata"), &writer, nullptr, &options)) return false;
  DOC_INFO_2A info{const_cast<LPSTR>("Page data"), const_cast<LPSTR>(path), const_cast<LPSTR>("RAW"), 0, 0};
  bool ok = t.start_doc(writer, 2, reinterpret_cast<LPBYTE>(&info)) != 0;
  // Written in pieces, as a command generator hands over its bands.
  for (std::size_t at = 0; ok && at < document.size(); at += 4096) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(4096, document.size() - at));
    DWORD written = 0;
    ok = t.write_printer(writer, const_cast<BYTE*>(document.data() + at), piece, &written) && written == piece;
  }
  ok = t.end_doc(writer) && ok;
  return t.close_printer(writer) && ok;
}

}  // namespace

static int Main(int argc, char** argv) {
  using toolsupport::ErrorWords;
  using toolsupport::Fail;
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  std::vector<std::string> args(argv + 1, argv + argc);
  toolsupport::JobWaitOptions wait;
  std::string message;
  if (!toolsupport::TakeJobWaitOptions(args, wait, message)) return Fail(kTool, message);
  for (const std::string& word : args)
    if (word.starts_with("--")) return toolsupport::UsageError(kTool, "unknown option '" + word + "'", kUsage);
  if (args.empty()) return toolsupport::Usage(kUsage);
  if (args.size() != 2)
    return toolsupport::UsageError(kTool, "it takes a printer and an output file, not " + std::to_string(args.size()) +
                                              " argument" + (args.size() == 1 ? "" : "s"),
                                   kUsage);
  std::string printer_name = args[0];
  std::string output_file = args[1];
  if (!toolsupport::CheckNotEmpty(printer_name, "printer name", message) ||
      !toolsupport::CheckNotEmpty(output_file, "output file", message))
    return Fail(kTool, message);
  // Its one command sends through a printer of the machine.
  if (!toolsupport::MachineRootServes(kTool, toolsupport::kNeedsMachine)) return 1;
  HMODULE module = LoadLibraryA("pagepipe.DLL");
  if (!module)
    return Fail(kTool, "cannot load pagepipe.DLL: " + ErrorWords(GetLastError()) + "; " + InstallModulesHint());
  Transport t{};
  bool bound = bind(module, 1, t.open_printer) && bind(module, 2, t.close_printer) && bind(module, 3, t.start_doc) &&
               bind(module, 4, t.end_doc) && bind(module, 7, t.write_printer) && bind(module, 101, t.open_data) &&
               bind(module, 102, t.close_data) && bind(module, 103, t.read_data) && bind(module, 105, t.size_of_data);
  if (!bound) return Fail(kTool, "pagepipe.DLL lacks an entry: " + ErrorWords(GetLastError()));

  // The printer first: a page for a printer that is not there is not made at all.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{const_cast<LPSTR>("RAW"), nullptr, 8};
  if (!t.open_printer(printer_name.data(), &printer, &defaults, nullptr))
    return Fail(kTool, "cannot open printer '" + printer_name + "': " + ErrorWords(GetLastError()));

  const char* pipe_path = "C:\\WINDOWS\\SPOOL\\PRINTERS\\pagedata.001";
  std::vector<BYTE> document = sample_document();
  bool written = false;
  std::atomic<bool> writer_done{false};
  std::thread writer([&] {
    written = write_through_pipe(t, pipe_path, document);
    writer_done = true;
  });

  // The reader opens the pipe once the writer has started its document.
  HANDLE reader = nullptr;
  bool opened = false;
  while (!(opened = t.open_data(pipe_path, &reader)) && !writer_done) std::this_thread::yield();
  if (!opened) opened = t.open_data(pipe_path, &reader);
  if (!opened) {
    writer.join();
    t.close_printer(printer);
    return Fail(kTool, std::string("cannot open the page-data pipe ") + pipe_path + ": " + ErrorWords(GetLastError()));
  }
  std::vector<BYTE> received;
  BYTE chunk[4096];
  while (received.size() < document.size()) {
    DWORD read = 0;
    if (!t.read_data(reader, chunk, sizeof chunk, &read)) break;
    received.insert(received.end(), chunk, chunk + read);
    if (read == 0) std::this_thread::yield();
  }
  writer.join();
  t.close_data(reader);
  if (!written || received != document) {
    t.close_printer(printer);
    return Fail(kTool, "the page data read back differs from what was written: " +
                           toolsupport::Counted(document.size(), "byte") + " written through the pipe, " + std::to_string(received.size()) + " read back");
  }
  const std::string pipe_line = "page data: " + toolsupport::Counted(document.size(), "byte") + " written through the pipe, " +
                                std::to_string(received.size()) + " read back, identical\n";

  // The same bytes go raw to the printer through the spooler.
  DOC_INFO_2A info{const_cast<LPSTR>("Page data"), output_file.data(), const_cast<LPSTR>("RAW"), 0, 0};
  DWORD job = t.start_doc(printer, 2, reinterpret_cast<LPBYTE>(&info));
  if (!job) {
    const DWORD error = GetLastError();
    t.close_printer(printer);
    const std::string words = error == ERROR_INVALID_NAME
                                  ? "the output file '" + output_file + "' is not a path on this machine (error 123)"
                                  : ErrorWords(error);
    return Fail(kTool, "cannot start a document on '" + printer_name + "': " + words);
  }
  DWORD sent = 0;
  bool printed = t.write_printer(printer, received.data(), static_cast<DWORD>(received.size()), &sent) != 0;
  DWORD error = printed ? ERROR_SUCCESS : GetLastError();
  if (!t.end_doc(printer) && printed) {
    printed = false;
    error = GetLastError();
  }
  t.close_printer(printer);
  if (!printed) return Fail(kTool, "cannot send job " + std::to_string(job) + " to '" + printer_name + "': " + ErrorWords(error));
  if (!wait.wait) {
    std::printf("%sspooled as job %u on '%s': %s for %s; not waiting\n", pipe_line.c_str(), job,
                printer_name.c_str(), toolsupport::Counted(sent, "byte").c_str(), output_file.c_str());
    return 0;
  }
  auto report = toolsupport::WaitForPrintJob(printer_name, job, wait);
  FreeLibrary(module);
  if (report.outcome != toolsupport::JobOutcome::kPrinted)
    return Fail(kTool, toolsupport::DescribeUnprintedJob(printer_name, job, report, wait));
  std::printf("%sprinted as job %u on '%s': %s to %s\n", pipe_line.c_str(), job, printer_name.c_str(),
              toolsupport::Counted(sent, "byte").c_str(), output_file.c_str());
  return 0;
}

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Main(argc, argv); });
}
