// demomachine: installs the demo printer into the machine root and writes
// print-properties files of its default device mode.
//   demomachine install [--printer NAME] [--port PORT] [--resolution XxY] [--string ID=VALUE]...
//                       [--without-string ID]... [--watermark] [--language enu|ptg]
//   demomachine sheet NAME [--printer NAME] [--set OFFSET=WORD]...
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "common/toolsupport/printer_names.h"
#include "demo_machine.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"

namespace {

constexpr const char* kUsage =
    "usage: demomachine install [--printer NAME] [--port PORT] [--resolution XxY] [--string ID=VALUE]...\n"
    "                           [--without-string ID]... [--watermark] [--language enu|ptg]\n"
    "       demomachine sheet NAME [--printer NAME] [--set OFFSET=WORD]...\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "demomachine: %s\n", message.c_str());
  return 1;
}

bool PrinterExists(const std::string& name) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name.c_str(), &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

bool ParseInt(std::string_view text, long long low, long long high, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0;
  if (argc < 2) return Fail(std::string("a command is needed\n") + kUsage);
  const std::string command = argv[1];
  demomachine::DemoMachine machine;
  std::vector<demomachine::DevModeEdit> edits;
  std::string sheet;
  std::string typed_printer = machine.printer;  // as the shell gave it, in UTF-8
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--printer" || arg == "--port" || arg == "--set" || arg == "--without-string" || arg == "--resolution" ||
        arg == "--string" || arg == "--language") {
      if (i + 1 >= argc || !*argv[i + 1]) return Fail(std::string(arg) + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--printer") typed_printer = value;
      else if (arg == "--port") machine.port = value;
      else if (arg == "--language") {
        // The user's language: the machine's locale, from which the catalogue's
        // language and the status side's language follow; without the option
        // the machine's locale stays as it is.
        if (command != "install" || (value != "enu" && value != "ptg"))
          return Fail("--language takes enu or ptg and goes with install, not '" + value + "'");
        machine.language = value;
      } else if (arg == "--resolution") {
        // The dots per inch of every print mode of the model, across and down.
        const auto x = value.find('x');
        long long across = 0, down = 0;
        if (command != "install" || x == std::string::npos ||
            !ParseInt(std::string_view(value).substr(0, x), 1, 2880, across) ||
            !ParseInt(std::string_view(value).substr(x + 1), 1, 2880, down))
          return Fail("--resolution takes XxY, each from 1 to 2880, and goes with install, not '" + value + "'");
        for (auto& r : machine.model.resolutions) r.xdpi = static_cast<int>(across), r.ydpi = static_cast<int>(down);
      } else if (arg == "--string") {
        // A catalogue string set to another value, or added.
        const auto eq = value.find('=');
        long long id = 0;
        if (command != "install" || eq == std::string::npos || eq + 1 == value.size() ||
            !ParseInt(std::string_view(value).substr(0, eq), 1, 28, id))
          return Fail("--string takes ID=VALUE with an id from 1 to 28 and goes with install, not '" + value + "'");
        std::erase_if(machine.strings, [&](const demomachine::CatalogueEntry& e) { return e.id == id; });
        machine.strings.push_back({static_cast<int>(id), value.substr(eq + 1)});
      } else if (arg == "--without-string") {
        // A catalogue lacking a string, as a broken installation leaves it.
        long long id = 0;
        if (command != "install" || !ParseInt(value, 1, 28, id))
          return Fail("--without-string takes a catalogue id from 1 to 28 and goes with install, not '" + value + "'");
        std::erase_if(machine.strings, [&](const demomachine::CatalogueEntry& e) { return e.id == id; });
      } else {
        const auto eq = value.find('=');
        long long offset = 0, word = 0;
        if (eq == std::string::npos || !ParseInt(std::string_view(value).substr(0, eq), 0, 492, offset) ||
            !ParseInt(std::string_view(value).substr(eq + 1), -32768, 65535, word))
          return Fail("--set takes OFFSET=WORD with an offset from 0 to 492, not '" + value + "'");
        edits.push_back({static_cast<std::size_t>(offset), static_cast<int>(word)});
      }
    } else if (arg == "--watermark" && command == "install") {
      // The watermark data are always written; the option stays for callers that ask for them.
    } else if (command == "sheet" && sheet.empty() && !arg.empty() && arg[0] != '-') {
      sheet = arg;
    } else {
      return Fail("unexpected argument '" + std::string(arg) + "'\n" + kUsage);
    }
  }
  std::string error;
  // The spooler keeps printer names in the machine's code page; a printer
  // stored under the bytes as given (by an earlier install) is still found.
  if (command == "install") {
    // It sets the demo printer up, and the machine with it where there is none.
    if (!toolsupport::MachineRootServes("demomachine", toolsupport::kMakesMachine)) return 1;
    machine.printer = toolsupport::GivenPrinterName(typed_printer);
    if (machine.printer == typed_printer && !PrinterExists(typed_printer)) {
      const auto name = toolsupport::NewPrinterName(typed_printer, error);
      if (!name) return Fail("cannot add printer: " + error);
      machine.printer = *name;
    }
    if (!demomachine::Install(machine, error)) return Fail(error);
    std::printf("printer '%s' (driver '%s') on %s\n", toolsupport::ShownPrinterName(machine.printer).c_str(),
                machine.driver.c_str(), machine.port.c_str());
    return 0;
  }
  if (command == "sheet") {
    if (sheet.empty() || sheet.find_first_of("\\/:") != std::string::npos || sheet.find("..") != std::string::npos)
      return Fail("sheet needs a plain file name");
    // A sheet is of an installed printer: another name would silently get the default model's.
    if (!toolsupport::MachineRootServes("demomachine", toolsupport::kNeedsMachine)) return 1;
    machine.printer = toolsupport::GivenPrinterName(typed_printer);
    HANDLE printer = nullptr;
    if (!OpenPrinterA(machine.printer.data(), &printer, nullptr))
      return Fail("cannot write a sheet for printer '" + typed_printer + "': " +
                  toolsupport::ErrorWords(GetLastError()) + "; install it first with demomachine install --printer");
    ClosePrinter(printer);
    const std::string path = demomachine::WriteSheet(machine, sheet, edits, error);
    if (path.empty()) return Fail(error);
    std::printf("%s\n", path.c_str());
    return 0;
  }
  return Fail("unknown command '" + command + "'\n" + kUsage);
}
