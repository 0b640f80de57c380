// The mailbox lives in the printer's existing driver-data key, which the
// mailbox never creates. Post, peek and take run under one named mutex per
// printer, so a command posted between a take's read and its reset is never lost.
#include <string>

#include "jobmailbox.h"
#include "platform/exports.h"
#include "platform/handle_table.h"
#include "platform/registry.h"
#include "platform/sync.h"

namespace {

constexpr const char* kValueName = "Replay Control";
constexpr DWORD kNoMailbox = 0xFFFFFFFF;
constexpr DWORD kPostFailed = 0xFFFF;
// Longest printer name the spooler accepts.
constexpr std::size_t kMaxPrinterName = 220;

bool valid_printer_name(LPCSTR name) {
  if (!name || !*name) return false;
  std::string text(name);
  return text.size() <= kMaxPrinterName && text.find('\\') == std::string::npos;
}

// The printer's driver-data key opened for reading and writing, and the
// printer's mailbox mutex held, for the life of the object.
class MailboxAccess {
 public:
  explicit MailboxAccess(LPCSTR printer) {
    if (!valid_printer_name(printer)) return;
    std::string mutex_name = std::string("QNIJobControl:") + printer;
    mutex_ = CreateMutexA(nullptr, FALSE, mutex_name.c_str());
    if (mutex_) {
      DWORD wait = WaitForSingleObject(mutex_, INFINITE);
      owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
    std::string path = std::string("System\\CurrentControlSet\\control\\Print\\Printers\\") + printer + "\\PrinterDriverData";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~MailboxAccess() {
    if (key_) RegCloseKey(key_);
    if (owned_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  MailboxAccess(const MailboxAccess&) = delete;
  MailboxAccess& operator=(const MailboxAccess&) = delete;

  bool open() const { return key_ != nullptr; }
  DWORD Read() const {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key_, kValueName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
        size != sizeof value)
      return 0;
    return value;
  }
  bool Write(DWORD value) const {
    return RegSetValueExA(key_, kValueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
  }

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
  HKEY key_ = nullptr;
};

}  // namespace

extern "C" {

DWORD QNISetJobControl(LPCSTR printer_name, WORD command, WORD index) {
  MailboxAccess mailbox(printer_name);
  if (!mailbox.open()) return kPostFailed;
  return mailbox.Write((static_cast<DWORD>(index) << 16) | command) ? 0 : kPostFailed;
}

DWORD QNIisJobControlAvailable(LPCSTR printer_name) {
  MailboxAccess mailbox(printer_name);
  return mailbox.open() ? mailbox.Read() : kNoMailbox;
}

DWORD QNIReplayGetControl(LPCSTR printer_name) {
  MailboxAccess mailbox(printer_name);
  if (!mailbox.open()) return kNoMailbox;
  DWORD value = mailbox.Read();
  if (value != kNoMailbox) mailbox.Write(0);
  return value;
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(2, QNISetJobControl), PLATFORM_EXPORT(4, QNIisJobControlAvailable),
                      PLATFORM_EXPORT(102, QNIReplayGetControl));
