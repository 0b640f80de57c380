// The tray of task-bar notification icons, shared by the processes of a
// machine root through the file state/tray: records of fixed size, read and
// rewritten whole under an exclusive lock on the file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Six 32-bit fields (24 bytes), 8 bytes of padding and the 64-byte tip make 96. Read and Write
// must change together with this number, or every record after the first is read from the wrong
// offset.
constexpr std::size_t kTrayRecordSize = 96;
// Read takes in at most this many records (256 x 96 = 24576 bytes), and NIM_ADD refuses to go
// beyond it, so a rewrite does not drop icons past the end of the buffer.
constexpr std::size_t kTrayCapacity = 256;
constexpr std::size_t kTipCapacity = 64;  // 63 characters and a NUL

// The tray file opened and locked for one operation.
class LockedTray {
 public:
  // Any failure leaves fd_ at -1, so callers must check ok() before Read or Write. The folder's
  // error code is not looked at: without the folder, the open below fails.
  LockedTray() {
    std::error_code code;
    MakeMachineFolder(StateFolder(), code);
    fd_ = open((StateFolder() / "tray").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // A signal can interrupt the wait for the lock; only that error is retried.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockedTray() {
    if (fd_ >= 0) close(fd_);  // also drops the lock
  }
  // A copy would close the same descriptor twice and drop the lock while the other object still
  // counted on it.
  LockedTray(const LockedTray&) = delete;
  LockedTray& operator=(const LockedTray&) = delete;
  bool ok() const { return fd_ >= 0; }

  // The icons whose owners live; records of dead owners are left behind.
  std::vector<TrayIcon> Read() {
    std::vector<TrayIcon> icons;
    std::vector<std::uint8_t> bytes(kTrayRecordSize * kTrayCapacity);
    ssize_t got = pread(fd_, bytes.data(), bytes.size(), 0);
    if (got <= 0) return icons;
    // Whole records only: a file of 200 bytes gives 2, and the 8 bytes left over are ignored.
    std::size_t records = static_cast<std::size_t>(got) / kTrayRecordSize;
    for (std::size_t i = 0; i < records; ++i) {
      ByteReader reader(bytes.data() + i * kTrayRecordSize, kTrayRecordSize);
      TrayIcon icon;
      icon.owner = WindowHandle(reader.u32());
      icon.id = reader.u32();
      icon.flags = reader.u32();
      icon.callback_message = reader.u32();
      icon.icon = reader.u32();
      icon.process_id = reader.u32();
      // Steps over the two zero words that Write puts before the tip.
      reader.skip(8);
      const char* tip = reinterpret_cast<const char*>(bytes.data() + i * kTrayRecordSize + reader.position());
      // Bounding the length at 63 keeps the tip within its record even when no NUL is stored.
      icon.tip.assign(tip, strnlen(tip, kTipCapacity - 1));
      if (IsWindow(icon.owner)) icons.push_back(std::move(icon));
    }
    return icons;
  }

  // Replaces the whole list, so records that Read left out disappear from the file at the next
  // successful change.
  bool Write(const std::vector<TrayIcon>& icons) {
    ByteWriter writer;
    for (const auto& icon : icons) {
      writer.u32(HandleValue(icon.owner));
      writer.u32(icon.id);
      writer.u32(icon.flags);
      writer.u32(icon.callback_message);
      writer.u32(icon.icon);
      writer.u32(icon.process_id);
      writer.u32(0);
      writer.u32(0);
      char tip[kTipCapacity] = {};
      std::memcpy(tip, icon.tip.data(), std::min(icon.tip.size(), kTipCapacity - 1));
      writer.bytes(tip, sizeof tip);
    }
    std::vector<std::uint8_t> bytes = writer.take();
    // An empty list skips the write and is stored by the truncation alone; a short write counts as
    // failure.
    if (!bytes.empty() && pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return false;
    // Cuts off old records when the list has shrunk: going from 3 icons to 2 takes the file from
    // 288 to 192 bytes.
    return ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
  }

 private:
  int fd_ = -1;
};

// Owner and id together identify an icon, so two windows may use the same id. Returns end() when
// there is none.
std::vector<TrayIcon>::iterator find_icon(std::vector<TrayIcon>& icons, HWND owner, UINT id) {
  return std::find_if(icons.begin(), icons.end(),
                      [&](const TrayIcon& icon) { return icon.owner == owner && icon.id == id; });
}

// Copies only the fields that uFlags marks as valid, so a change of tip alone keeps the callback
// message and the icon.
void apply(TrayIcon& icon, const NOTIFYICONDATAA& data) {
  if (data.uFlags & NIF_MESSAGE) icon.callback_message = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data.hIcon));
  // The record's tip holds 63 characters and a NUL; a longer tip is cut.
  if (data.uFlags & NIF_TIP) icon.tip.assign(data.szTip, strnlen(data.szTip, kTipCapacity - 1));
  // Flags only accumulate: once NIF_MESSAGE is set it stays, and ClickTrayIcon relies on it to
  // know that callback_message was given.
  icon.flags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
}

}  // namespace

std::vector<TrayIcon> ListTrayIcons() {
  LockedTray tray;
  if (!tray.ok()) return {};
  return tray.Read();
}

BOOL ClickTrayIcon(HWND owner, UINT id, UINT mouse_message) {
  TrayIcon found;
  {
    LockedTray tray;
    if (!tray.ok()) return Fail(ERROR_FILE_NOT_FOUND);
    auto icons = tray.Read();
    auto it = find_icon(icons, owner, id);
    if (it == icons.end() || !(it->flags & NIF_MESSAGE)) return Fail(ERROR_FILE_NOT_FOUND);
    // The icon is copied out so that the file lock is released before the message is posted.
    found = *it;
  }
  // The owner gets the icon's id in wParam and the mouse message in lParam.
  return PostMessageA(found.owner, found.callback_message, found.id, static_cast<LPARAM>(mouse_message));
}

}  // namespace platform::ui

using namespace platform::ui;
using platform::Fail;

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
  if (!data || (data->cbSize != kNotifyIconDataFirstSize && data->cbSize != sizeof(NOTIFYICONDATAA)) ||
      message > NIM_DELETE)
    return Fail(ERROR_INVALID_PARAMETER);
  // The owner must be a window LocalWindow knows, not merely one that exists.
  if (!LocalWindow(HandleValue(data->hWnd))) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  // Held until the function returns, so reading, changing and writing the list is one step to
  // other processes.
  LockedTray tray;
  if (!tray.ok()) return Fail(ERROR_ACCESS_DENIED);
  auto icons = tray.Read();
  auto it = find_icon(icons, data->hWnd, data->uID);
  switch (message) {
    case NIM_ADD: {
      if (it != icons.end()) return Fail(ERROR_ALREADY_EXISTS);
      if (icons.size() >= kTrayCapacity) return Fail(ERROR_NOT_ENOUGH_QUOTA);
      TrayIcon icon;
      icon.owner = data->hWnd;
      icon.id = data->uID;
      icon.process_id = GetCurrentProcessId();
      apply(icon, *data);
      icons.push_back(std::move(icon));
      break;
    }
    case NIM_MODIFY:
      if (it == icons.end()) return Fail(ERROR_FILE_NOT_FOUND);
      apply(*it, *data);
      break;
    // Only NIM_DELETE gets here, since larger values were refused above.
    default:
      if (it == icons.end()) return Fail(ERROR_FILE_NOT_FOUND);
      icons.erase(it);
      break;
  }
  return tray.Write(icons) ? TRUE : Fail(ERROR_WRITE_FAULT);
}
