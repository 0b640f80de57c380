/*
 * Holds the registry layout as one constant table and answers lookups in it. Small constexpr
 * builders fill the rows, Values hands out the table as it stands, and Find walks it from the top
 * by key and name, with a separate path for families of names. The rest reads the router's two
 * sizes from the live registry: ReadQueueSizes passes 0 for what it can't read, and
 * ClampQueueSizes turns that 0 into the default, so callers get usable sizes even when the
 * router's key can't be opened.
 */
#include "common/stacklayout/stacklayout.h"

#include <cctype>

#include "platform/registry.h"

namespace stacklayout {
namespace {

constexpr ValueType kText = ValueType::kText;
constexpr ValueType kDword = ValueType::kDword;
constexpr Family kBoth = Family::kBoth;
constexpr Family k9x = Family::kWindows9x;
constexpr Family kNt = Family::kWindowsNt;

// The builders fill LayoutValue by position, so a field added to or moved in that struct must be
// followed in all four. The two closing zeros keep first_number equal to last_number, which marks
// a plain value for Find.
constexpr LayoutValue Text(const char* key, const char* name, const char* text, const char* writer,
                           Family family = kBoth) {
  return {key, name, kText, text, false, 0, writer, family, 0, 0};
}
// The file carries its own leading backslash, as in "\\KLRR.EXE"; an empty one leaves just the
// installation directory.
constexpr LayoutValue UnderTarget(const char* key, const char* name, const char* file, const char* writer,
                                  Family family = kBoth) {
  return {key, name, kText, file, true, 0, writer, family, 0, 0};
}
// The text is null in these rows, so a reader must check the type before using it.
constexpr LayoutValue Dword(const char* key, const char* name, DWORD number, const char* writer,
                            Family family = kBoth) {
  return {key, name, kDword, nullptr, false, number, writer, family, 0, 0};
}
// These rows give no content to write: text is null even when the type is kText, and number is 0.
constexpr LayoutValue Numbered(const char* key, const char* name, ValueType type, const char* writer, int first,
                               int last) {
  return {key, name, type, nullptr, false, 0, writer, kBoth, first, last};
}

// This is a macro because one function call can't yield six elements of an array initializer. Both
// mailslot keys get the same six values through it.
#define MAILSLOT_VALUES(key, writer)                                                            \
  Dword(key, "MailslotReadTimeout", 2500, writer), Dword(key, "MailslotWriteRetryNumber", 3, writer), \
      Dword(key, "MailslotAckTimeout", 7500, writer), Dword(key, "MailslotReadDataTimeout", 120000, writer), \
      Dword(key, "MailslotMaxLen", 400, writer), Dword(key, "MailslotReadInterval", 100, writer)

// Order matters where a key and name occur twice: Find returns the upper row. StatusNoChkTime thus
// comes back as the Windows 9x row with 5000, and the Windows NT row with 2000 is reached only by
// walking Values.
constexpr LayoutValue kLayout[] = {
    // The request router.
    UnderTarget(kRouterKey, kExePathValue, "\\KLRR.EXE", "BASE"),
    Dword(kRouterKey, kQueueMaxValue, 64, "BASE"),
    Dword(kRouterKey, kShareBuffersValue, 300, "BASE"),
    // A route: "LPT", "iplink", "IPX" or "SHARE", at the first free number.
    Numbered(kRouterKey, kRouteValueFormat, kText, "LPT, IP, IPX, SHARE", 1, 99),
    // Installed components: 1 when processed in the run, else 0.
    Dword(kSetupKey, "LPT", 1, "BASE"),
    Dword(kSetupKey, "IP", 1, "BASE"),
    Dword(kSetupKey, "IPX", 1, "BASE"),
    Dword(kSetupKey, "SHARE", 1, "BASE"),
    Dword(kSetupKey, "AGENT", 1, "BASE"),
    Dword(kSetupKey, "PtP", 1, "BASE"),
    // Written unless it holds "DISABLED".
    UnderTarget(kSetupKey, "Install", "", "BASE"),
    // Never written; 1 means the printer-status programs are installed.
    Dword(kSetupKey, "IVG", 1, "none"),
    // Providers.
    Text(kLptKey, "ID01", "UFName:", "LPT"),
    UnderTarget(kLptKey, kProviderPathValue, "\\lptlink.DLL", "LPT"),
    Dword(kLptEnvironKey, "DevIDNoChkTime", 60000, "LPT"),
    Dword(kLptEnvironKey, "PacketRcvMaxTime", 20000, "LPT"),
    Dword(kLptEnvironKey, "PortNoReadTime", 500, "LPT"),
    Dword(kLptEnvironKey, "StatusNoChkTime", 5000, "LPT", k9x),
    Dword(kLptEnvironKey, "StatusNoChkTime", 2000, "LPT", kNt),
    Dword(kLptEnvironKey, "StatusBuffSize", 512, "LPT", kNt),
    Dword(kLptEnvironKey, "StatusCmdBuffSize", 256, "LPT", kNt),
    Dword(kLptEnvironKey, "RcvDatBuffSize", 2048, "LPT", kNt),
    Dword(kLptEnvironKey, "SndCmdBuffSize", 2048, "LPT", kNt),
    Dword(kLptEnvironKey, "RequestChkSleepTime", 100, "LPT", kNt),
    Dword(kLptEnvironKey, "OpenChkSleepTime", 1000, "LPT", kNt),
    Text(kIplinkKey, "ID00", "", "IP"),
    UnderTarget(kIplinkKey, kProviderPathValue, "\\iplink.DLL", "IP"),
    Dword(kIplinkKey, "RetryWaitCount", 2, "IP"),
    Dword(kIplinkKey, "RetryWaitTime", 5000, "IP"),
    Dword(kIplinkKey, "BroadSendRetryCount", 2, "IP"),
    Dword(kIplinkKey, "BroadSendWaitTime", 5000, "IP"),
    Dword(kIplinkKey, "BroadReceiveWaitTime", 5000, "IP"),
    Dword(kIplinkKey, "BroadSendRetryCount2", 1, "IP"),
    Dword(kIplinkKey, "BroadSendWaitTime2", 3000, "IP"),
    Dword(kIplinkKey, "BroadReceiveWaitTime2", 3000, "IP"),
    Dword(kIplinkKey, "BroadModelWait", 2, "IP"),
    Dword(kIplinkKey, "BroadLimit", 10, "IP"),
    Dword(kIplinkKey, "ModelReqIntervalTime", 500, "IP"),
    Dword(kIplinkKey, "ModelReqRetryCnt", 2, "IP"),
    Dword(kIplinkKey, "CardCheckRcvWaitTime", 5000, "IP"),
    Dword(kIplinkKey, "CardCheckRetryCnt", 2, "IP"),
    Dword(kIplinkKey, "NPPConnectWaitTime", 300, "IP"),
    Dword(kIplinkKey, "ZEV_Check", 1, "IP"),
    Dword(kIplinkKey, "DiscoverySendIntervalTime", 200, "IP"),
    Dword(kIplinkKey, "DiscoverySendRetryCount", 2, "IP"),
    Dword(kIplinkKey, "DiscoveryGetNextSendIntervalTime", 300, "IP"),
    Dword(kIplinkKey, "DiscoveryTimeout", 10000, "IP"),
    // Only while the network-provider component is installed.
    Text(kIplinkKey, "ID02", "\\\\QUARN_LPR\\", "PtP"),
    Text(kIpxKey, "ID00", "\\\\", "IPX"),
    Text(kIpxKey, "ID01", "\\\\\\QUARN_IPX_PRINTERS\\", "IPX"),
    UnderTarget(kIpxKey, kProviderPathValue, "\\ipxlink.DLL", "IPX"),
    Text(kIpxEnvKey, "IWversion", "5.05", "IPX"),
    // The /IPXHop= value, 0 to 15, only when given and not removing.
    Dword(kIpxEnvKey, "Hops", 0, "IPX"),
    Text(kShareKey, "ID00", "\\\\", "SHARE"),
    UnderTarget(kShareKey, kProviderPathValue, "\\SHARELINK.DLL", "SHARE"),
    MAILSLOT_VALUES(kShareMailslotKey, "SHARE"),
    // The agent; the whole key goes when the agent is switched off.
    Text(kAgentKey, "MainThreadID", "", "AGENT", k9x),
    UnderTarget(kAgentKey, "WardexNTExePath", "\\wardexnt.exe", "AGENT", kNt),
    Text(kAgentKey, "WardexNTDisplayedName", "Quarn Printer Wardex", "AGENT", kNt),
    Text(kAgentKey, "WardeNTInternalName", "Wardex", "AGENT", kNt),
    MAILSLOT_VALUES(kAgentMailslotKey, "AGENT"),
    UnderTarget(kRunServicesKey, "Wardex95ExePath", "\\wardex95.exe", "AGENT", k9x),
    // The installation record.
    UnderTarget(kInstallRecordKey, "InstallDir", "", "BASE"),
    // The package version from "KLAPI.ini", when it gives one.
    Text(kInstallRecordKey, "Version", "", "BASE"),
    // The highest package version installed so far (installs only).
    Text(kInstallRecordKey, "KLAPIVersion", "", "BASE"),
    Numbered(kAppNamesKey, "App%02d", kText, "BASE", 0, 99),
    // One reference count per shared file, named by its full path.
    Numbered(kSharedDllsKey, "", kDword, "BASE", 0, 0),
};

#undef MAILSLOT_VALUES

bool SameText(std::string_view a, std::string_view b) {
  // Equal lengths let the loop index both strings with one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "KLP07" against "KLP%02d" with 1..99: the prefix without regard to case, then exactly two digits in range.
bool MatchesNumbered(const LayoutValue& value, std::string_view name) {
  std::string_view pattern = value.name;
  std::size_t at = pattern.find("%02d");
  // Without a number pattern, only an empty row name matches, and it then accepts whatever value
  // name is asked for. SharedDLLs needs this, as its values are named by file paths.
  if (at == std::string_view::npos) return pattern.empty();
  // For "KLP%02d" the pattern starts at 3, so the name must have 5 characters. "KLP1" and "KLP001"
  // fail here, and the two reads below stay inside the name.
  if (name.size() != at + 2 || !SameText(name.substr(0, at), pattern.substr(0, at))) return false;
  char tens = name[at], units = name[at + 1];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return false;
  int number = (tens - '0') * 10 + (units - '0');
  // Both ends count: "KLP07" gives 7 and passes 1 to 99, while "KLP00" gives 0 and fails.
  return number >= value.first_number && number <= value.last_number;
}

// A failed query, another type or a wrong size gives 0, the same as a stored 0, so the caller
// can't tell them apart.
DWORD ReadDword(HKEY key, const char* name) {
  DWORD type = 0, value = 0, size = sizeof(value);
  // On entry size is the room in value, so longer data makes the query fail; on return it is the
  // stored length, which exposes shorter data.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return 0;
  }
  return value;
}

}  // namespace

std::span<const LayoutValue> Values() { return kLayout; }

// The family is not compared, so a caller that cares about it must check the returned row. The
// pointer leads into the static table and must not be freed.
const LayoutValue* Find(std::string_view key, std::string_view name) {
  for (const LayoutValue& value : kLayout) {
    if (!SameText(key, value.key)) continue;
    // A range of more than one number marks a family; the empty name is tested as well because the
    // SharedDLLs row has the range 0 to 0.
    bool numbered = value.first_number != value.last_number || std::string_view(value.name).empty();
    if (numbered ? MatchesNumbered(value, name) : SameText(name, value.name)) return &value;
  }
  return nullptr;
}

// Only 0 is replaced by the default; other small values pass, so 1 stays 1. Raw values of 0 and
// 70000 give 64 and 65536.
QueueSizes ClampQueueSizes(DWORD raw_queue_max, DWORD raw_share_buffers) {
  QueueSizes sizes{raw_queue_max, raw_share_buffers};
  if (sizes.queue_max == 0) sizes.queue_max = kDefaultQueueMax;
  if (sizes.queue_max > kLargestQueueMax) sizes.queue_max = kLargestQueueMax;
  if (sizes.share_buffers == 0) sizes.share_buffers = kDefaultShareBuffers;
  if (sizes.share_buffers > kLargestShareBuffers) sizes.share_buffers = kLargestShareBuffers;
  return sizes;
}

QueueSizes ReadQueueSizes() {
  // Both start at 0 so that a key that can't be opened still ends in the defaults, 64 and 200. The
  // 300 in the table is what gets installed, not the fallback.
  DWORD queue_max = 0, share_buffers = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRouterKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    queue_max = ReadDword(key, kQueueMaxValue);
    share_buffers = ReadDword(key, kShareBuffersValue);
    RegCloseKey(key);
  }
  return ClampQueueSizes(queue_max, share_buffers);
}

}  // namespace stacklayout
