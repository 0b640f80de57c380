// Status polling: the printing marker and the settings key while a job
// prints, the port library's status channel while the printer is idle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/debug_reply.h"
#include "app/settings_values.h"
#include "app/trace.h"
#include "common/portlibrary/kl_api_loader.h"
#include "common/portlibrary/port_library.h"
#include "common/settingskey/settings_key.h"
#include "dialog/device_model.h"
#include "dialog/display_tables.h"
#include "dialog/port_recovery.h"
#include "dialog/status_dialog.h"
#include "dialog/stored_status.h"
#include "platform/file_mapping.h"
#include "platform/registry.h"
#include "platform/ui/messages.h"
#include "status/common/profile.h"
#include "status/statwin/channels/channel_select.h"
#include "status/statwin/progress/job_watcher.h"

namespace statwin {

namespace {

// A channel of this type takes the branch of ReadPrinterStatus that shows kStatusBinaryReply
// without fetching a reply.
constexpr std::int32_t kBinaryReplyChannel = PROTOCOL_RIRO;

// A named mapping exists as long as some process holds it, so being able to open it is the whole
// signal. The handle is closed at once, or this window would itself keep the marker alive.
bool MarkerExists(const std::string& name) {
  HANDLE marker = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (marker == nullptr) return false;
  CloseHandle(marker);
  return true;
}

// A reply that is not empty must already end in a NUL; an empty one may have no data pointer at
// all.
const char* Text(const std::vector<BYTE>& reply) {
  return reply.empty() ? "" : reinterpret_cast<const char*>(reply.data());
}

}  // namespace

// Asks twice: first with no buffer, which is expected to fail with KLER_BUFFERSIZE and give the
// size, then with a buffer of that size. The printer name (kind 1) goes before the port (kind 0),
// and any failure gives an empty model.
std::string GetModelFromDeviceId(CKLApiLoader& binding, const std::string& printer, const std::string& port) {
  IvgTrace("KLGetDeviceID()\n");
  const int kind = printer.empty() ? 0 : 1;
  const char* name = printer.empty() ? port.c_str() : printer.c_str();
  DWORD size = 0;
  int result = binding.m_KLGetDeviceID(kind, name, nullptr, &size);
  IvgTrace("KLGetDeviceID() return=%d\n", result);
  std::string model;
  if (result == KLER_BUFFERSIZE && size > 0) {
    const DWORD asked = size;
    // One byte more than asked, so the text always ends; only the bytes the
    // library returned are searched.
    std::vector<char> id(static_cast<std::size_t>(asked) + 1, 0);
    result = binding.m_KLGetDeviceID(kind, name, id.data(), &size);
    IvgTrace("KLGetDeviceID() return=%d\n", result);
    if (result >= 0) model = ModelFromDeviceId(id.data(), std::min(size, asked));
  }
  IvgTrace("ModelID=\"%s\"\n", model.c_str());
  return model;
}

// One timer step. It settles a result code, then acts on it: 1 means that a status may be read, 0
// nothing new, -1 a failure, -2 another model and -3 a read failure already reported.
void CStatusDialog::PollStatus() {
  if (recovery_state_ == kRecoveryRunning) {
    // The setup program ended without posting its word: recovery failed, and
    // polling goes on. A word posted just before it ended may still be on its
    // way, so the poll after the one that saw the end decides.
    if (!setup_process_.valid() || WaitForSingleObject(setup_process_.get(), 0) != WAIT_OBJECT_0) return;
    if (!setup_ended_) {
      setup_ended_ = 1;
      return;
    }
    setup_process_.reset();
    recovery_state_ = kRecoveryGivenUp;
  }
  // The marker decides the source for this poll: the settings key while a job prints, the status
  // channel otherwise.
  printing_ = MarkerExists(marker_name_) ? 1 : 0;
  int result = 0;
  if (printing_) {
    switch (ComStatusAt(key_path_)) {
      case status::kComReadFailed: result = -1; break;
      case status::kComNewReply:
        result = 1;
        model_checked_ = 1;
        // Marking the reply as taken makes the next poll return 0 unless ComStatus has been set
        // again, so one reply is not handled twice.
        SetComStatusAt(key_path_, status::kComTaken);
        break;
      case status::kComOtherModel: result = -2; break;
      case status::kComReadFailedReported: result = -3; break;
      default: result = 0; break;
    }
  } else {
    if (debug_) model_checked_ = 1;
    // Done while idle too, so that a reply left over from one job does not look new when the next
    // one starts.
    SetComStatusAt(key_path_, status::kComTaken);
    result = 1;
    // The device is asked for its model at each idle poll until it matches once. No answer gives
    // -1, which can start recovery; a different model gives -2, which does not.
    if (!model_checked_) {
      const std::string device_model =
          binding_ != nullptr && binding_->IsReady() ? GetModelFromDeviceId(*binding_, printer_, port_) : "";
      if (device_model.empty()) {
        result = -1;
      } else if (device_model == model_) {
        model_checked_ = 1;
      } else {
        result = -2;
      }
    }
  }
  IvgTrace("---\nStatus Timer : ");
  IvgTrace(printing_ ? "Printing (%d)\n" : "Idling (%d)\n", result);
  // Printing to a file has no printer to report on, so the tray view ends here, before a channel
  // is opened.
  if (view_ == 3 && port_.compare(0, 5, "FILE:") == 0) {
    ShowStatusArea(false);
    return;
  }
  // Type 0 means that no channel is open, so opening is tried again at every poll until it
  // succeeds.
  if (channel_type_ == 0 && result >= 0) {
    if (debug_) {
      channel_type_ = kChannelTypeStatus;
      waiting_for_reply_ = 0;
    } else {
      const int opened = OpenStatusChannel();
      if (opened < 1) {
        result = -1;
      } else if (channel_flags_ & kChannelFoundByAdvertisement) {
        // A channel found by advertisement is polled at a third of the rate. This runs only when a
        // channel has just been opened, so the interval does not grow at every poll.
        poll_interval_ *= 3;
      }
    }
  }
  if (result == -1) FailedPoll();
  IvgTrace(" (iResult : %d)\n", result);
  if (result < 0) {
    // -2 and -3 have status numbers of their own. -1 becomes 0, which UpdateStatusDisplay may
    // still turn into kStatusUnreadable.
    status_ = result == -2 ? kStatusOtherModel : result == -3 ? kStatusUnreadable : 0;
    UpdateStatusDisplay(0, status_, 0);
    ShowInkMeters(1);
  } else if (result == 1 && channel_type_ != 0 && (!waiting_for_reply_ || printing_)) {
    // While idle, a request still waiting for its reply holds back another read until
    // OnKLAPIStatus completes it. While printing, the reply comes from the key, so that wait does
    // not matter.
    ReadPrinterStatus(printing_);
  }
  IvgTrace(" Total Status No. : %d\n", status_);
  if (view_ == 3) {
    int sound_on = 0, status_class = 0;
    const int attention = IsNotifyStatus(status_, &sound_on, &status_class);
    ShowStatusArea(attention || status_ != 0);
    if (attention) {
      // In view 3 a status needing attention opens a window: view 1 if the running job has
      // progress to show, otherwise view 2, and that only if the status differs from
      // last_status_shown_.
      JobProgressRecord record{};
      if (watcher_ != nullptr && watcher_->GetProgress(&record)) {
        SetView(1, 0);
      } else if (status_ != last_status_shown_) {
        SetView(2, 0);
      }
      SetHelpForStatus(status_);
    }
  }
  // The close is posted, not carried out here, so the window is not destroyed while this method is
  // still using it.
  if (ShouldAutoClose(status_) && OnStatusCleared() == 1) PostMessage(WM_CLOSE, 0, 0);
}

// The installation report appears only while install_errors_shown_ is 0; a good read sets it to 2
// and so rules it out for good. Recovery starts only from kRecoveryNone, so an attempt that was
// given up is not started again from here.
void CStatusDialog::FailedPoll() {
  if (install_errors_shown_ == 0 && view_ != 3) {
    install_errors_shown_ = 1;
    ShowInstallErrors(m_hWnd);
  }
  if (recovery_state_ == kRecoveryNone) StartPortRecovery();
}

// Gives 1 when a channel is open, 0 when none is available and -1 when the library or the
// selection fails. PollStatus treats both 0 and -1 as a failed poll.
int CStatusDialog::OpenStatusChannel() {
  if (binding_ == nullptr || !binding_->IsReady()) return -1;
  const std::string& name = port_mode_ ? port_ : printer_;
  const int kind = port_mode_ ? 0 : 1;
  IvgTrace("ChannelSelect\n");
  CChannelSelect select(kind, name.c_str(), kChannelTypeStatus);
  IvgTrace("ChannelSelect Result=%d\n", select.GetError());
  if (select.GetError() == -1) return -1;
  if (select.GetError() != 0) return 0;
  IvgTrace("ChanSel.GetStatChannel()\n");
  std::int32_t type = 0;
  std::uint16_t id = 0;
  if (select.GetStatChannel(&type, &id) != 0) return 0;
  IvgTrace("KLOpenChannel()\n");
  m_hStat = binding_->m_KLOpenChannel(kind, name.c_str(), type);
  IvgTrace("KLOpenChannel() m_hStat=%d\n", m_hStat);
  if (m_hStat == 0) {
    channel_type_ = 0;
    return 0;
  }
  channel_type_ = type;
  channel_id_ = id;
  HWND window = m_hWnd;
  // The option takes the address of the handle. OnKLAPIStatus later matches a message to this
  // channel by m_hStat.
  binding_->m_KLSetOption(m_hStat, KLOPTION_NOTIFY_WINDOW, &window);
  // The flags of the list's first entry, whichever entry was chosen.
  KLChanneInfo_ first{};
  channel_flags_ = select.GetEntry(0, &first) ? first.flags : 0;
  return 1;
}

// Fetches a reply from the debug source, the settings key or the port library, in that order of
// preference, then parses and shows it. Within the method 1 means a reply, 0 none yet and -1 a
// failure; only 1 is returned as success.
int CStatusDialog::ReadPrinterStatus(int from_registry) {
  int result = 0;
  if (IsTextStatusChannelType(channel_type_) || from_registry) {
    std::vector<BYTE> reply;
    const bool from_port = !debug_ && !from_registry;
    if (debug_) {
      reply = DebugReply();
      result = reply.empty() ? -1 : 1;
      if (result < 0) {
        reply_ = PrinterStatus{};
        reply_.st = 0;
        picture_index_ = 6;
        status_ = 0;
      }
    } else if (from_registry) {
      result = ReadStatusReplyAt(key_path_, reply);
    } else if (binding_ != nullptr && binding_->IsReady()) {
      DWORD size = 0;
      // This call only asks for the size. KLER_BUFFERSIZE is the expected answer here, and other
      // negative results are failures.
      result = binding_->m_KLGetStatus(m_hStat, nullptr, &size);
      if (result < 0 && result != KLER_BUFFERSIZE) {
        result = -1;
      } else {
        const DWORD asked = result == 0 ? 0 : size;
        // One byte more than asked and a NUL, so the reply is text before it is
        // traced; a count above the size asked is cut to it.
        std::vector<BYTE> buffer;
        // The size comes from the library. If memory for it cannot be had, this read is dropped
        // and the display keeps its last state.
        try {
          buffer.assign(static_cast<std::size_t>(asked) + 1, 0);
        } catch (const std::bad_alloc&) {
          return 0;
        }
        size = asked;
        const int read = binding_->m_KLGetStatus(m_hStat, reinterpret_cast<char*>(buffer.data()), &size);
        if (read < 0) {
          result = -1;
        } else if (read == 0 || asked == 0) {
          result = 0;
        } else {
          result = 1;
          // With 200 bytes asked for, a count of 180 keeps 180 bytes and a count of 250 keeps 200.
          buffer.resize(std::min<DWORD>(static_cast<DWORD>(read), asked));
          reply = std::move(buffer);
        }
      }
    } else {
      result = -1;
    }
    if (!debug_) {
      // The NUL is there only for the trace. It is removed again so that the parser gets the
      // reply's true length.
      reply.push_back(0);
      IvgTrace(from_registry ? " Printer status (Registry) : %s\n" : " Printer status (KLAPI) : %s\n", Text(reply));
      reply.pop_back();
    }
    if (result == 0) {
      // Only the port answers later by message. Setting this for the other sources would hold back
      // idle polls for a reply that is not coming.
      if (from_port) waiting_for_reply_ = 1;
      ShowInkMeters(0);
      return 0;
    }
    int status = 0;
    if (result > 0) {
      // A reply that does not parse is no state of the printer: the status is
      // the reset record's, never one read from the fields before the fault.
      if (ParseStatusReply(reply.data(), reply.size(), reply_) != 0) reply_ = PrinterStatus{};
      waiting_for_reply_ = 0;
      status = GetStatusNumber(reply_);
    } else {
      status = StatusErrorDisplay() > 0 ? kStatusUnreadable : 0;
    }
    status_ = status;
    ink_flags_ = GetInkFlags(reply_, static_cast<WORD>(status));
    IvgTrace(" -> Status No. : %d\n", status);
    UpdateStatusDisplay(result, status, ink_flags_);
    // Once a read succeeds, FailedPoll no longer shows the installation report.
    if (result >= 0) install_errors_shown_ = 2;
  } else if (channel_type_ == kBinaryReplyChannel && !from_registry) {
    // Nothing is fetched from a binary channel; the -1 also leads to FailedPoll below.
    result = -1;
    status_ = kStatusBinaryReply;
    ShowHbmStatus(result, status_);
  }
  ShowInkMeters(0);
  if (result < 0) FailedPoll();
  return result > 0 ? 1 : 0;
}

// Fills the display from the settings key before any poll. The key is opened only to learn whether
// it exists, and without it the display shows a failed read.
void CStatusDialog::ReadStoredStatus() {
  HKEY key = nullptr;
  if (key_path_.empty() || RegOpenKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    status_ = 0;
    UpdateStatusDisplay(-1, 0, 0);
    return;
  }
  RegCloseKey(key);
  // SoundForStatus is silent unless printing_ is set, so this lets the stored status sound. The
  // next poll sets the flag again from the marker.
  printing_ = 1;
  const DWORD com_status = ComStatusAt(key_path_);
  if (com_status != status::kComNewReply) {
    if (com_status == status::kComOtherModel) {
      UpdateStatusDisplay(0, kStatusOtherModel, 0);
    } else if (com_status == status::kComReadFailedReported) {
      UpdateStatusDisplay(0, kStatusUnreadable, 0);
    } else {
      UpdateStatusDisplay(-1, 0, 0);
    }
    return;
  }
  std::vector<BYTE> value;
  // The result is not needed: a failed read that leaves the value empty is classified as
  // unreadable.
  ReadStatusReplyAt(key_path_, value);
  const StoredStatus stored = ClassifyStoredStatus(value.data(), value.size(), reply_);
  switch (stored.kind) {
    case StoredStatus::kBinaryReply: ShowHbmStatus(0, kStatusBinaryReply); break;
    case StoredStatus::kUnreadable:
      picture_index_ = 6;
      status_ = 0;
      UpdateStatusDisplay(-1, 0, 0);
      break;
    case StoredStatus::kStatus:
      status_ = stored.status;
      ink_flags_ = stored.ink_flags;
      UpdateStatusDisplay(0, stored.status, stored.ink_flags);
      break;
  }
}

LRESULT CStatusDialog::OnKLAPIStatus(WPARAM, LPARAM lparam) {
  // Messages for a channel other than the open one are dropped, as are all messages while none is
  // open.
  if (m_hStat == 0 || static_cast<int>(lparam) != m_hStat) return 0;
  IvgTrace("---\nOnKLAPIStatus : ");
  ReadPrinterStatus(0);
  if (ShouldAutoClose(status_) && OnStatusCleared() == 1) PostMessage(WM_CLOSE, 0, 0);
  return 0;
}

// Applies to a window opened in or now in view 1, or one that rose from view 3 to view 2. Such a
// window may close once its status is not one to notify; callers also need OnStatusCleared to
// return 1.
int CStatusDialog::ShouldAutoClose(int status) {
  if (status == -1) return 0;
  const bool simple = opened_view_ == 1 || view_ == 1 || (opened_view_ == 3 && view_ == 2);
  if (!simple) return 0;
  int sound_on = 0, status_class = 0;
  return IsNotifyStatus(status, &sound_on, &status_class) == 0 ? 1 : 0;
}

}  // namespace statwin
