// Commands that choose what the machine says about itself: Windows version,
// computer name, language, user name and free disk space; and a restart that
// carries out the file moves scheduled for it.
#include <cstdio>
#include <string>

#include "common/toolsupport/counted_nouns.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/machine_settings.h"
#include "platform/network_connections.h"
#include "platform/system_info.h"
#include "tools/machine/command.h"
#include "tools/machine/session_commands.h"
#include "common/toolsupport/arguments.h"

// Each command checks its argument count, parses the words it was given, and hands the result to a
// platform function, so a word refused on the way never reaches the setter. A failure goes back
// through Fail with a message; success returns 0. The set commands write the machine settings, and
// system reads its answers back mostly through the Win32 calls a program would make. The restart
// command works on what was scheduled earlier, in a fixed order. The net-use command both makes
// and removes, so a function picks its kind from the arguments.
MACHINE_COMMAND("set-version", machine_tool::kMakesMachine, "set the Windows version: 95, 95osr2, 98, nt351, nt4 or 2000") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine set-version 95|95osr2|98|nt351|nt4|2000");
  // The result is empty for a word the parser does not know, so it may be dereferenced only after
  // the check below.
  auto version = platform::ParseWindowsVersion(args[0]);
  if (!version) return machine_tool::Fail("unknown Windows version '%s'", args[0].c_str());
  if (!platform::SetMachineWindowsVersion(*version)) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}

MACHINE_COMMAND("set-computer-name", machine_tool::kMakesMachine, "set the computer name (at most 15 letters, digits, '-' or '_')") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine set-computer-name NAME");
  // The length and character rules are not checked here: the setter applies them, and its false
  // becomes this message.
  if (!platform::SetMachineComputerName(args[0])) return machine_tool::Fail("invalid computer name '%s'", args[0].c_str());
  return 0;
}

MACHINE_COMMAND("set-language", machine_tool::kMakesMachine, "set the user and system locale, e.g. 0x0409 or 0x0411") {
  if (args.size() != 1) return machine_tool::Fail("usage: machine set-language 0xLCID");
  std::string error;
  // The bounds refuse 0 and keep the number within 32 bits, so the casts to LCID below drop
  // nothing.
  auto locale = toolsupport::ParseNumber(args[0], "locale", {1, 0xFFFFFFFF, true}, error);
  if (!locale) return machine_tool::Fail("%s", error.c_str());
  // This must come before the setter: a number can be in range and still name no language, and the
  // message promises that nothing changed.
  if (!platform::IsKnownLocale(static_cast<LCID>(*locale)))
    return machine_tool::Fail("the locale 0x%04lX names no language this machine knows (e.g. 0x0409 English, "
                              "0x0411 Japanese, 0x0816 Portuguese); nothing changed",
                              static_cast<unsigned long>(*locale));
  if (!platform::SetMachineLocale(static_cast<LCID>(*locale))) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}

MACHINE_COMMAND("set-user-name", machine_tool::kMakesMachine, "set the user name GetUserName gives (no argument: the login name)") {
  if (args.size() > 1) return machine_tool::Fail("usage: machine set-user-name [NAME]");
  // The emptiness test guards args[0], which does not exist when no name is given. The setter is
  // called either way.
  if (!platform::SetMachineUserName(args.empty() ? "" : args[0])) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}

MACHINE_COMMAND("set-free-space", machine_tool::kMakesMachine, "set a drive's free bytes (no figure: the host's)") {
  if (args.empty() || args.size() > 2) return machine_tool::Fail("usage: machine set-free-space DRIVE [BYTES]");
  std::string error;
  auto drive = toolsupport::ParseDrive(args[0], error);
  if (!drive) return machine_tool::Fail("%s", error.c_str());
  // An optional keeps "no figure given" apart from a figure of zero bytes. With one argument it is
  // still empty when it reaches the setter.
  std::optional<std::uint64_t> bytes;
  if (args.size() == 2) {
    bytes = toolsupport::ParseNumber(args[1], "byte count", {}, error);
    if (!bytes) return machine_tool::Fail("%s", error.c_str());
  }
  if (!platform::SetMachineDriveFreeBytes(*drive, bytes)) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}

MACHINE_COMMAND("system", machine_tool::kNeedsMachine, "print the Windows version, names and locale the machine gives") {
  OSVERSIONINFOA version = {};
  // GetVersionExA tells from this size which structure it was handed, so it must be set before the
  // call.
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  // The extra byte holds the terminating null. The size variable goes in as the buffer's room and
  // comes back as the name's length; the zeroed buffer prints as empty text if the call writes
  // nothing.
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computer_size = sizeof computer;
  GetComputerNameA(computer, &computer_size);
  char user[256] = {};
  DWORD user_size = sizeof user;
  GetUserNameA(user, &user_size);
  // Windows 95 and 98 keep the major and minor version in the high word of the build number, so
  // the mask leaves the build alone: 0x040A07CE gives 0x07CE, printed as 1998.
  std::printf("version    %s (%lu.%lu build %lu, platform %lu, \"%s\")\n",
              platform::WindowsVersionName(platform::MachineWindowsVersion()),
              static_cast<unsigned long>(version.dwMajorVersion), static_cast<unsigned long>(version.dwMinorVersion),
              static_cast<unsigned long>(version.dwBuildNumber & 0xFFFF), static_cast<unsigned long>(version.dwPlatformId),
              version.szCSDVersion);
  std::printf("computer   %s\nuser       %s\nlocale     0x%04lX\n", computer, user,
              static_cast<unsigned long>(GetUserDefaultLCID()));
  return 0;
}

MACHINE_COMMAND("restart", machine_tool::kNeedsMachine, "carry out the file moves scheduled for the next restart, then start the programs a start starts") {
  // The moves come first, so the programs started below find the files already in place. Counted
  // picks singular or plural: 1 gives "1 scheduled file operation", 0 gives "0 scheduled file
  // operations".
  std::printf("%s done\n", toolsupport::Counted(platform::RunPendingFileMoves(), "scheduled file operation").c_str());
  std::printf("%s started\n", toolsupport::Counted(machine_tool::StartProgramsOfAStart(), "program").c_str());
  return 0;
}

namespace {

// Given a share, net-use makes a redirection; without one it removes what
// must be there already.
machine_tool::CommandKind NetUseKind(const machine_tool::CommandArgs& args) {
  // Only the count matters here. A wrong count, such as none or three, gets kNeedsMachine, and the
  // usage message is left to the command body.
  return args.size() == 2 ? machine_tool::kMakesMachine : machine_tool::kNeedsMachine;
}

}  // namespace

MACHINE_COMMAND("net-use", NetUseKind, "redirect a device to a network share (no share: remove the redirection)") {
  if (args.empty() || args.size() > 2) return machine_tool::Fail("usage: machine net-use DEVICE [\\\\SERVER\\SHARE]");
  if (!platform::NetworkDeviceName(args[0])) return machine_tool::Fail("'%s' is not a device name (LPTn, COMn or a drive letter)", args[0].c_str());
  const std::string remote = args.size() == 2 ? args[1] : "";
  // A removal carries no share name, so the check applies only when there is one. Both names are
  // checked before the setting is written.
  if (!remote.empty() && !platform::IsRemoteShareName(remote)) {
    return machine_tool::Fail("'%s' is not a network share name (\\\\SERVER\\SHARE)", remote.c_str());
  }
  if (!platform::SetNetworkConnection(args[0], remote)) return machine_tool::Fail("cannot write the machine settings");
  return 0;
}
