/*
 * Brings the provider up and down with the library, and answers its connect and discovery calls
 * from a shared device table. InitInstance comes first, as the operations use the objects it
 * creates; ExitInstance ends the discoveries before it frees the client and socket they point to.
 * A connect lookup reads the table and, when the entry is missing or stale, runs a whole discovery
 * and reads again. Other discoveries run on threads of their own while the caller polls by ID.
 * discovery_lock_ serialises the discovery calls, pending_lock_ guards the channel, and the table
 * has its own lock.
 */
#include "provider/ipxlink_app.h"

#include <cstdio>
#include <cstring>

#include "bytes/binary_data.h"
#include "codecs/request_kinds.h"
#include "devices/process_clock.h"
#include "engine/notification_window.h"
#include "ipxdiscv/ipx_discv.h"
#include "platform/framework/module_state.h"
#include "platform/ui/messages.h"
#include "platform/winsock/winsock.h"
#include "provider/printer_path.h"
#include "provider/result_text.h"

namespace ipxlink {
namespace {

constexpr char kSource[] = "ipxlink";
constexpr UINT kAgeingPeriodMs = 1000;
constexpr UINT kEngineTickMs = 100;
constexpr int kSendBufferSize = 8000;
constexpr int kReceiveBufferSize = 16000;
constexpr std::uint32_t kRequestsInFlight = 50;
// The longest single wait on the discovery's event; RunDiscoveryToEnd then reads the result
// whether or not the event was set.
constexpr DWORD kDiscoveryWaitMs = 2000;
constexpr DWORD kDiscoveryThreadJoinMs = 5000;

// The ageing timer's tick count, counted from 0 (process-wide, as the timer is).
int g_ageing_ticks = 0;

// Windows calls this from DispatchMessage on the thread that set the timer, so ageing advances
// while that thread pumps messages. A timer procedure carries no object pointer, hence the lookup
// of the application object.
void CALLBACK AgeingTimerProcedure(HWND, UINT, UINT_PTR, DWORD) { TheIpxlinkApp().OnAgeingTick(); }

// Writes four bytes, high byte first, whatever the host's byte order: 0x01020304 becomes 01 02 03
// 04. BigEndian in provider_requests.cpp reads them back.
void PutBigEndian(std::uint8_t* bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 24);
  bytes[1] = static_cast<std::uint8_t>(value >> 16);
  bytes[2] = static_cast<std::uint8_t>(value >> 8);
  bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

// The table is complete before InitInstance runs. APIGetProviderInfo hands out a pointer to this
// member, so it stays valid as long as the application object. The operation count must agree with
// what FillOperations writes.
CIpxlinkApp::CIpxlinkApp() : CWinApp("ipxlink") {
  info_.address_length = kDeviceAddressSize;
  info_.fixed_value = 5;
  info_.operation_count = 9;
  FillOperations(info_);
}

CIpxlinkApp::~CIpxlinkApp() = default;

BOOL CIpxlinkApp::InitInstance() {
  // Comes before the first KLTRACE, because trace() dereferences this pointer.
  trace_ = std::make_unique<tracekit::TraceBinding>();
  KLTRACE(trace(), 128, kSource, "BEGIN InitInstance()");
  WSADATA data{};
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
    AfxMessageBox(kStringWinsockFailed);
    KLTRACE(trace(), 128, kSource, "END InitInstance() = %d", 0);
    return FALSE;
  }
  // Remembered so that ExitInstance calls WSACleanup only after a startup that succeeded.
  winsock_started_ = true;
  settings_ = ReadProviderSettings();
  netware_ = std::make_unique<NetWareQueues>(FolderOfModule(AfxGetInstanceHandle()), settings_.nw16helper_timeout);
  socket_ = std::make_unique<IPXSocket>();
  // The socket number goes in as it is carried on the wire, high byte first.
  const std::uint8_t wire_number[2] = {kProviderSocket >> 8, kProviderSocket & 0xFF};
  std::uint16_t socket_number = 0;
  // Copying the bytes keeps their order in memory on any host; assigning the number would store
  // the low byte first on a little-endian one.
  std::memcpy(&socket_number, wire_number, sizeof socket_number);
  BOOL ok = socket_->Create(&socket_number, kEngineTickMs, kSendBufferSize, kReceiveBufferSize);
  if (ok) {
    const std::uint32_t options[][2] = {{kOptionBroadcastsActive, settings_.max_bcast},
                                        {kOptionRequestsActive, kRequestsInFlight},
                                        {kOptionBroadcastSpacing, settings_.bcast_delay}};
    for (const auto& option : options) {
      // SetOption takes the length through a pointer, so each option gets a fresh one.
      std::uint32_t length = sizeof option[1];
      socket_->SetOption(option[0], &option[1], &length);
    }
    ripsap_ = std::make_unique<RipSapManager>();
    const std::uint16_t types[] = {0x0004, 0x9000, 0x090B};
    // The 3 is the number of entries in types and must change with the array.
    ok = ripsap_->Start(types, 3, CachePeriodSeconds(settings_.rip_cache_time),
                        CachePeriodSeconds(settings_.sap_cache_time));
  }
  if (ok) {
    // Set last, so no tick is scheduled unless the socket and the RIP and SAP client have started.
    // With no window, the returned ID is the one KillTimer needs.
    timer_id_ = SetTimer(nullptr, 0, kAgeingPeriodMs, AgeingTimerProcedure);
    ok = timer_id_ != 0;
  }
  KLTRACE(trace(), 128, kSource, "END InitInstance() = %d", ok ? 1 : 0);
  return ok;
}

// Undoes InitInstance, including one that stopped half way: the null, timer and Winsock checks
// skip what was never set up.
int CIpxlinkApp::ExitInstance() {
  KLTRACE(trace(), 128, kSource, "BEGIN ExitInstance()");
  // Closes the channel while the socket still exists; a receive in progress then finds it closed
  // and returns.
  if (socket_) APIReceiveCancel();
  if (timer_id_ != 0) KillTimer(nullptr, timer_id_);
  timer_id_ = 0;
  if (netware_) {
    // The helper is let go before its files are deleted, since Windows does not delete a file that
    // is still loaded as a module.
    netware_->FreeNwHelper();
    netware_->DeleteHelperFiles();
  }
  {
    // Each discovery holds plain pointers to the socket, the RIP and SAP client, the device table
    // and the settings, so the discoveries must be gone before any of these is freed or cleared.
    CriticalSectionHold guard(discovery_lock_);
    Discovery::DeleteAll();
    // The discoveries' threads run this library's code: end them before it goes.
    ReapDiscoveryThreads(true);
    DiscvThread::UnregisterWindowClass();
  }
  // The objects go before their window classes, because Windows refuses to unregister a class that
  // still has a window.
  ripsap_.reset();
  socket_.reset();
  // Their window procedures are this library's code, which may go with the unload.
  RipSapManager::UnregisterWindowClass();
  NotificationWindow::UnregisterWindowClass();
  netware_.reset();
  if (winsock_started_) WSACleanup();
  winsock_started_ = false;
  // The host may keep this library mapped after its last unload (its thread
  // data pins it), and a later load then meets this very object again: it
  // must start as a fresh load does, with no devices, requests or kept reply.
  devices_.Lock();
  devices_.Clear();
  devices_.Unlock();
  {
    CriticalSectionHold guard(pending_lock_);
    pending_.clear();
    channel_ = 0;
    channel_open_ = false;
    cancel_event_.ResetEvent();
  }
  kept_ = false;
  kept_reply_ = BinaryData();
  g_ageing_ticks = 0;
  const int result = CWinApp::ExitInstance();
  KLTRACE(trace(), 128, kSource, "END ExitInstance() = %d", result);
  return result;
}

// Ages the table on the second tick and on every tenth after it: the count is tested before it is
// raised, so it matches at 1, 11, 21. With a 1000 ms timer that is about every ten seconds.
void CIpxlinkApp::OnAgeingTick() {
  if (g_ageing_ticks % 10 == 1) {
    devices_.Lock();
    devices_.Age(static_cast<std::int32_t>(settings_.device_aging_time));
    devices_.Unlock();
  }
  ++g_ageing_ticks;
}

// Opens the channel that the requests and receives use, then returns once the RIP and SAP client
// is ready. A null info skips the table pointer but still opens the channel. After
// APIReceiveCancel, another call here is what opens a channel again.
int CIpxlinkApp::APIGetProviderInfo(ProviderInfo** info) {
  KLTRACE(trace(), 128, kSource, "BEGIN KLPGetProviderInfo()");
  if (info) *info = &info_;
  {
    CriticalSectionHold guard(pending_lock_);
    channel_ = socket_->OpenChannel(nullptr);
    channel_open_ = channel_ != 0;
    // A cancel that no receive took belonged to the channel it closed, not to this one.
    cancel_event_.ResetEvent();
  }
  // The client lives on the loading thread and needs its messages dispatched to become ready, so
  // the wait alternates between emptying the queue and short waits of 10.
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (ripsap_->WaitReady(10)) break;
  }
  KLTRACE(trace(), 128, kSource, "END KLPGetProviderInfo() = %d", 0);
  return 0;
}

// Looks a path up in the device table and copies the entry out, with a result that tells fresh
// from stale. It also fills key, the discovery key with which the caller can search when there is
// no entry. A path that is no IPX printer path is resolved as a NetWare queue to its print server
// and port.
int CIpxlinkApp::FindTargetDevice(const char* path, DeviceEntry* found, std::string* key) {
  IpxPrinterPath parsed;
  DeviceEntry* entry = nullptr;
  if (ParsePrinterPath(path, &parsed)) {
    *key = BinaryData(parsed.address.data(), 10).HexText(0, 0) + ":" + std::to_string(parsed.port);
    NodeAddress node{};
    // The node is the last six of the ten address bytes, after the four of the network.
    std::memcpy(node.data(), parsed.address.data() + 4, 6);
    devices_.Lock();
    // Without a port in the path, the first printer on the node is taken; with one, the printer
    // whose SNMP attribute equals that port.
    entry = parsed.port < 0 ? devices_.FindFirstPrinter(node, true)
                            : devices_.FindByAttribute(node, kDevicePrinter, PROTOCOL_SNMP,
                                                       static_cast<std::uint32_t>(parsed.port), true);
  } else {
    std::string server;
    std::uint32_t port = 0;
    // Returns before the table is locked. Past this point both branches hold the lock, which the
    // single Unlock below releases.
    if (netware_->GetLinkedPrintServer(path, server, port) != 0) return TARGDEV_RET_BAD_PATH;
    if (port == 255) port = 0;
    *key = "Hops=" + std::to_string(settings_.hops);
    devices_.Lock();
    entry = devices_.FindPrinterByServer(server, port, true);
  }
  int result = TARGDEV_RET_NO_ENTRY;
  if (entry) {
    // Copied under the lock, as the entry belongs to the table and ageing may remove it
    // afterwards.
    found->CopyFrom(*entry);
    const std::int32_t age = ProcessClockMilliseconds() - entry->refresh_time;
    // An age equal to the limit is still fresh: with a limit of 60000, 60000 passes and 60001 is
    // timed out.
    result = age > static_cast<std::int32_t>(settings_.device_cache_time) ? TARGDEV_RET_CACHED_TIMEOUT
                                                                          : TARGDEV_RET_FRESH;
  }
  devices_.Unlock();
  return result;
}

// Runs one discovery under the reserved ID and blocks until it is over. The results read here are
// dropped; what counts is the device table handed to the discovery, which the caller looks up
// again. The lock is held throughout, so other discovery calls wait, and the reserved ID is in use
// once at a time.
void CIpxlinkApp::RunDiscoveryToEnd(const std::string& key) {
  CriticalSectionHold guard(discovery_lock_);
  ReapDiscoveryThreads(false);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DiscvThreadPtr thread = DiscvThread::Launch();
  HWND window = thread ? thread->GetWindow() : nullptr;
  auto* discovery = new IPXDiscv(socket_.get(), ripsap_.get(), &devices_, &settings_);
  // Until SendStart succeeds the discovery belongs to this function, which deletes it on failure.
  // A thread that failed to launch gives a null window and ends here too.
  if (!window || discovery->Begin(window, key.c_str(), kReservedDiscoveryId, event, nullptr) != DISCV_OK ||
      Discovery::SendStart(kReservedDiscoveryId) != DISCV_OK) {
    delete discovery;
  } else {
    for (;;) {
      WaitForSingleObject(event, kDiscoveryWaitMs);
      DiscoveryResult result;
      const int code = Discovery::ReadResult(kReservedDiscoveryId, &result);
      // A result or an empty queue means the discovery is still going. Any other code, finished or
      // failed, ends the loop.
      if (code == DISCV_OK || code == DISCV_EMPTY) continue;
      Discovery::SendStop(kReservedDiscoveryId, 1);
      break;
    }
  }
  // The thread is asked to quit before the event is closed, since the discovery was given that
  // handle.
  if (thread) thread->Quit(kDiscoveryThreadJoinMs);
  CloseHandle(event);
}

// Fills in the device's address and protocols for a printer path, with at most one discovery in
// between. A bad path, or an entry still missing or stale after that discovery, gives
// PROV_RET_FAILED.
int CIpxlinkApp::APIGetConnectInfo(const char* path, DeviceAddress* address, ProtocolEntry* entries) {
  if (!path || !address || !entries) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPGetConnectInfo( prnpath=%s )", path);
  DeviceEntry entry;
  std::string key;
  int found = FindTargetDevice(path, &entry, &key);
  if (found == TARGDEV_RET_NO_ENTRY) {
    KLTRACE(trace(), 128, kSource, "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY");
    RunDiscoveryToEnd(key);
    found = FindTargetDevice(path, &entry, &key);
  } else if (found == TARGDEV_RET_CACHED_TIMEOUT) {
    KLTRACE(trace(), 128, kSource, "APIGetConnectInfo::TARGDEV_RET_CACHED_TIMEOUT");
    // The device is known, so the search is narrowed to its own network and node instead of the
    // key made from the path.
    RunDiscoveryToEnd(BinaryData(entry.ipx_address.data(), 10).HexText(0, 0));
    found = FindTargetDevice(path, &entry, &key);
  }
  int result = PROV_RET_FAILED;
  if (found == TARGDEV_RET_FRESH) {
    // The address is the node in bytes 0 to 5, the device type in 6 to 9 and the unit in 10 to 13,
    // so unit 258 ends in 00 00 01 02. QueueProviderRequest takes it apart by the same layout.
    std::memcpy(address->bytes, entry.node.data(), 6);
    PutBigEndian(address->bytes + 6, static_cast<std::uint32_t>(entry.device_type));
    PutBigEndian(address->bytes + 10, static_cast<std::uint32_t>(entry.unit));
    result = entry.protocols.CopyOut(entries);
  }
  KLTRACE(trace(), 128, kSource, "END KLPGetConnectInfo( pAddress=%s ) = %d",
          BinaryData(address->bytes, kDeviceAddressSize).HexText(0, 0).c_str(), result);
  return result;
}

// Starts a discovery on a new thread and returns at once; the caller then polls
// APIGetDiscoveryResult with the same ID. result_length is written only on success.
int CIpxlinkApp::APIStartDiscovery(std::uint32_t id, const char* key, std::uint32_t device_type,
                                   int* result_length, HANDLE event) {
  if (!key || !result_length || !event) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPStartDiscovery( ID=%u, Key=%s, DeviceType=%X )", id, key, device_type);
  int result = PROV_RET_FAILED;
  if (device_type != static_cast<std::uint32_t>(kDevicePrinter)) {
    result = PROV_RET_BAD_DEVICE_TYPE;
  } else {
    CriticalSectionHold guard(discovery_lock_);
    ReapDiscoveryThreads(false);
    DiscvThreadPtr thread = DiscvThread::Launch();
    HWND window = thread ? thread->GetWindow() : nullptr;
    auto* discovery = new IPXDiscv(socket_.get(), ripsap_.get(), &devices_, &settings_);
    const int begun = window ? discovery->Begin(window, key, id, event, nullptr) : DISCV_BAD_ARGUMENT;
    if (begun == DISCV_OK && Discovery::SendStart(id) == DISCV_OK) {
      *result_length = kDiscoveryResultSize;
      // Keeps the running thread until ReapDiscoveryThreads finds that it has ended.
      discovery_threads_.push_back(std::move(thread));
      result = 0;
    } else {
      delete discovery;
      if (thread) thread->Quit(kDiscoveryThreadJoinMs);
      // When Begin succeeded but SendStart did not, begun is still DISCV_OK and falls through to
      // PROV_RET_FAILED, as a missing window does.
      result = begun == DISCV_KEY_REJECTED ? PROV_RET_BAD_ARGUMENT
               : begun == DISCV_UNKNOWN_ID ? PROV_RET_UNKNOWN_DISCOVERY
                                           : PROV_RET_FAILED;
    }
  }
  KLTRACE(trace(), 128, kSource, "END KLPStartDiscovery( ResultLen=%d ) = %d", *result_length, result);
  return result;
}

// Takes one result per call without waiting. PROV_RET_NO_RESULT_YET means ask again later,
// PROV_RET_DISCOVERY_DONE that no more will come.
int CIpxlinkApp::APIGetDiscoveryResult(std::uint32_t id, int* device_type, char* text) {
  if (!device_type || !text) return PROV_RET_BAD_ARGUMENT;
  KLTRACE(trace(), 128, kSource, "BEGIN KLPGetDiscoveryResult( ID=%u )", id);
  CriticalSectionHold guard(discovery_lock_);
  DiscoveryResult result;
  const int code = Discovery::ReadResult(id, &result);
  if (code == DISCV_OK) {
    const std::string line = DiscoveryResultText(result, settings_.debug_mode != 0);
    // The extra byte is the terminating zero.
    std::memcpy(text, line.c_str(), line.size() + 1);
    *device_type = kDevicePrinter;
    KLTRACE(trace(), 128, kSource, "END KLPGetDiscoveryResult( DeviceType=%d, Data=%s ) = %d", *device_type, text, 0);
    return 0;
  }
  const int mapped = code == DISCV_EMPTY        ? PROV_RET_NO_RESULT_YET
                     : code == DISCV_FINISHED   ? PROV_RET_DISCOVERY_DONE
                     : code == DISCV_UNKNOWN_ID ? PROV_RET_UNKNOWN_DISCOVERY
                                                : PROV_RET_FAILED;
  KLTRACE(trace(), 128, kSource, "END KLPGetDiscoveryResult() = %d", mapped);
  return mapped;
}

int CIpxlinkApp::APITerminateDiscovery(std::uint32_t id) {
  KLTRACE(trace(), 128, kSource, "BEGIN KLPTerminateDiscovery( ID=%u )", id);
  CriticalSectionHold guard(discovery_lock_);
  const int code = Discovery::SendStop(id, 1);
  const int result = code == DISCV_OK ? 0 : code == DISCV_UNKNOWN_ID ? PROV_RET_UNKNOWN_DISCOVERY : PROV_RET_FAILED;
  // The stopped discovery's thread may not have ended yet; it then stays in the list for a later
  // call to drop.
  ReapDiscoveryThreads(false);
  KLTRACE(trace(), 128, kSource, "END KLPTerminateDiscovery() = %d", result);
  return result;
}

// Callers hold discovery_lock_, which guards the thread list.
void CIpxlinkApp::ReapDiscoveryThreads(bool all) {
  if (all) {
    // Unloading: a thread cannot end while the loader lock is held, only be
    // done with this library's discovery.
    for (DiscvThreadPtr& thread : discovery_threads_)
      DiscvThread::QuitWhileUnloading(std::move(thread), kDiscoveryThreadJoinMs);
    // The loop has moved the pointers out, so this drops the emptied entries.
    discovery_threads_.clear();
    return;
  }
  std::erase_if(discovery_threads_, [](const DiscvThreadPtr& thread) { return thread->HasEnded() != FALSE; });
}

}  // namespace ipxlink
