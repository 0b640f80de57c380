/*
 * Keeps tables of neighbours, routes and SAP services up to date from network traffic. Start opens
 * two sockets and a thread timer; Tick first sweeps once through the service types, signals
 * readiness, and then repeats requests and ages the tables. Answers arrive through OnSocketReceive
 * and end in the Update methods, which stamp each entry with the time. One lock guards the tables,
 * and the getters hand out copies. Timer and sockets belong to the thread that called Start, which
 * must therefore run a message loop; Stop from another thread is passed on to it.
 */
#include "ripsap/rip_sap_manager.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>

#include "devices/process_clock.h"
#include "ipx/ipx_address.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "ripsap/packet_readers.h"

namespace ipxlink {
namespace {

constexpr int kTraceLevel = 128;
constexpr char kTraceSource[] = "RipSapManager";
constexpr int kSendBufferSize = 8192;
constexpr int kReceiveBufferSize = 24576;
constexpr DWORD kStopWaitMs = 5000;
constexpr UINT kStopMessage = WM_USER + 1;
constexpr char kStopWindowClass[] = "RipSapManager Stop";
constexpr std::uint8_t kAllNetworks[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kThisNetwork[4] = {0, 0, 0, 0};
constexpr std::uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Locks the section for the length of a scope. Methods holding it call others that take it again,
// for example Tick calling SendRipRequest, so the section must admit its owning thread repeatedly.
class Held {
 public:
  explicit Held(CCriticalSection& section) : section_(section) { section_.Lock(); }
  ~Held() { section_.Unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  CCriticalSection& section_;
};

// The thread timers' ids and their managers.
std::mutex g_timer_lock;
// A timer without a window passes its callback nothing but the id, so this map leads back to the
// manager. It is created with the first timer and deleted with the last.
std::map<UINT_PTR, RipSapManager*>* g_timers = nullptr;

void CALLBACK TimerProcedure(HWND, UINT, UINT_PTR id, DWORD) {
  // The lock is held throughout Tick so that the manager cannot be unregistered meanwhile.
  // std::mutex is not recursive: nothing called from Tick may reach StartTimer or StopTimer.
  std::lock_guard held(g_timer_lock);
  if (!g_timers) return;
  auto found = g_timers->find(id);
  if (found != g_timers->end()) found->second->Tick();
}

// Cut to 32 bits, so the value wraps after about 49.7 days.
std::uint32_t Now() { return static_cast<std::uint32_t>(ProcessClockMilliseconds()); }

std::uint16_t SocketOf(const SOCKADDR_IPX& address) { return SocketNumber(address); }

}  // namespace

// Runs on the thread that created the window, which is how a stop posted from elsewhere reaches
// the owning thread. The lparam carries the manager.
LRESULT CALLBACK RipSapStopProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kStopMessage) {
    reinterpret_cast<RipSapManager*>(lparam)->StopOnOwningThread();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

RipSapManager::RipSapManager() = default;

RipSapManager::~RipSapManager() {
  // Comes before the window is destroyed, since Stop may have to post to that window.
  Stop();
  if (stop_window_) DestroyWindow(stop_window_);
}

// Windows refuses to unregister a class while a window of it exists, so the managers have to be
// gone first.
void RipSapManager::UnregisterWindowClass() { UnregisterClassA(kStopWindowClass, nullptr); }

BOOL RipSapManager::Start(const std::uint16_t* types, std::uint32_t count, std::uint32_t rip_period,
                          std::uint32_t sap_period) {
  Held held(lock_);
  owning_thread_ = GetCurrentThreadId();
  if (!stop_window_) {
    WNDCLASSA window_class{0, RipSapStopProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kStopWindowClass};
    RegisterClassA(&window_class);  // a second registration fails harmlessly
    stop_window_ = CreateWindowExA(0, kStopWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  // The refresh takes its counter modulo the periods: 0 cannot run.
  bool started = rip_period >= 1 && sap_period >= 1 && sap_socket_.Create(this, kSendBufferSize, kReceiveBufferSize) &&
                 rip_socket_.Create(this, kSendBufferSize, kReceiveBufferSize);
  if (started) {
    SOCKADDR_IPX bound{};
    int length = sizeof bound;
    // The network the SAP socket was bound to becomes the local network, which SendRipRequest
    // enters as the manager's own route.
    started = sap_socket_.GetSockName(reinterpret_cast<SOCKADDR*>(&bound), &length);
    std::memcpy(local_network_.data(), bound.sa_netnum, 4);
  }
  if (started) {
    if (types && count > 0)
      types_.assign(types, types + count);
    else
      types_ = {kFileServerType};
    // Types and periods are stored before the timer starts, because Tick reads them.
    rip_period_ = rip_period;
    sap_period_ = sap_period;
    started = StartTimer(kRipSapTickMs);
  }
  if (!started) {
    // Also undoes a partial start, such as one socket open and the other not; closing an unopened
    // socket does nothing.
    StopOnOwningThread();
    return FALSE;
  }
  return TRUE;
}

void RipSapManager::Stop() {
  // On the owning thread the wait below would block the very loop that has to handle the message,
  // so there the stop runs directly. From another thread the wait is limited to kStopWaitMs.
  if (owning_thread_ != 0 && GetCurrentThreadId() != owning_thread_ && stop_window_) {
    // Thread timers and the sockets' notices belong to the starting thread.
    if (PostMessageA(stop_window_, kStopMessage, 0, reinterpret_cast<LPARAM>(this)))
      WaitForSingleObject(stopped_event_.m_hObject, kStopWaitMs);
    return;
  }
  StopOnOwningThread();
}

// Must run on the owning thread, because KillTimer reaches only the calling thread's timers. The
// neighbour, route and SAP tables are not cleared, so the getters still return their last
// contents. The event comes last, when timer and sockets are closed.
void RipSapManager::StopOnOwningThread() {
  Held held(lock_);
  StopTimer();
  types_.clear();
  rip_socket_.Close();
  sap_socket_.Close();
  stopped_event_.SetEvent();
}

BOOL RipSapManager::WaitReady(DWORD ms) {
  // The ready event stands first: if both are signalled, the lower index wins and the result is
  // TRUE. A stop or a timeout gives FALSE.
  HANDLE events[2] = {ready_event_.m_hObject, stopped_event_.m_hObject};
  return WaitForMultipleObjects(2, events, FALSE, ms) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

bool RipSapManager::StartTimer(UINT ms) {
  StopTimer();
  // With no window the system chooses the id. The callback is dispatched by this thread's message
  // loop, so it cannot run before the id is in the map below.
  const UINT_PTR id = SetTimer(nullptr, 0, ms, TimerProcedure);
  if (id == 0) return false;
  timer_id_ = id;
  std::lock_guard held(g_timer_lock);
  if (!g_timers) g_timers = new std::map<UINT_PTR, RipSapManager*>;
  (*g_timers)[id] = this;
  return true;
}

void RipSapManager::StopTimer() {
  if (timer_id_ == 0) return;
  KillTimer(nullptr, timer_id_);
  std::lock_guard held(g_timer_lock);
  if (g_timers) {
    g_timers->erase(timer_id_);
    if (g_timers->empty()) {
      delete g_timers;
      g_timers = nullptr;
    }
  }
  timer_id_ = 0;
}

void RipSapManager::Send(RipSap& socket, const BinaryData& packet, const std::uint8_t* network,
                         const std::uint8_t* node, std::uint16_t socket_number) {
  SOCKADDR_IPX to{};
  to.sa_family = AF_IPX;
  std::memcpy(to.sa_netnum, network, 4);
  std::memcpy(to.sa_nodenum, node, 6);
  // The address wants the socket number high byte first, whatever the machine's order: 0x1234
  // becomes 12 34.
  const std::uint8_t number[2] = {static_cast<std::uint8_t>(socket_number >> 8),
                                  static_cast<std::uint8_t>(socket_number)};
  std::memcpy(&to.sa_socket, number, 2);
  socket.SendPacket(packet, &to, 0);  // a lost request is sent again next period
}

void RipSapManager::SendRipRequest(const std::uint8_t* network) {
  Held held(lock_);
  // The local network is entered anew with each request, so it stays in the table although no
  // router need report it. Tick ages the routes after this call, when the entry is fresh.
  RouteEntry own;
  own.network = local_network_;
  own.hops = 0;
  own.ticks = 1;
  UpdateRoute(own);
  BinaryData packet("00 01");
  // A null network asks for all networks.
  packet.Append(BinaryData(network ? network : kAllNetworks, 4));
  packet.Append(BinaryData("FF FF FF FF"));
  Send(rip_socket_, packet, kThisNetwork, kBroadcast, kRipSocket);
}

void RipSapManager::SendSapQuery(std::uint16_t type) {
  Held held(lock_);
  // The query goes to one node, the head of the list, where UpdateNeighbour puts a neighbour
  // listed by a file server. With no neighbour known yet, nothing is sent.
  if (neighbours_.empty()) return;
  BinaryData packet("00 01");
  packet.AppendByte(static_cast<std::uint8_t>(type >> 8));
  packet.AppendByte(static_cast<std::uint8_t>(type));
  Send(sap_socket_, packet, kThisNetwork, neighbours_.front().node.data(), kSapSocket);
}

void RipSapManager::OnSocketReceive(RipSap* socket, int error) {
  Held held(lock_);
  if (error != 0 || (socket != &rip_socket_ && socket != &sap_socket_)) return;
  BinaryData data;
  SOCKADDR_IPX from{};
  const int size = socket->ReceivePacket(data, &from);
  if (size == -1 || size == 0) return;
  // Service queries leave through the SAP socket, while RIP requests and the neighbour dialogue
  // use the other one. The handlers check the sender's socket number themselves, so a packet that
  // does not concern them falls through.
  if (socket == &sap_socket_) {
    OnRipResponse(data, from);
    OnSapResponse(data, from);
  } else {
    OnNeighbourPacket(data, from);
    OnRipResponse(data, from);
  }
}

// Carries a dialogue with each neighbour, where the sender's socket tells which step was answered.
// A first RIP answer adds the node and sends it a SAP query; its SAP answer triggers a diagnostic
// request; the diagnostic answer lists nodes, and the first one already known moves to the head of
// the list.
void RipSapManager::OnNeighbourPacket(const BinaryData& data, const SOCKADDR_IPX& from) {
  Held held(lock_);
  const auto* node = reinterpret_cast<const std::uint8_t*>(from.sa_nodenum);
  const auto* network = reinterpret_cast<const std::uint8_t*>(from.sa_netnum);
  switch (SocketOf(from)) {
    case kRipSocket:
      if (NeighbourEntry* known = FindNeighbour(node)) {
        // UpdateNeighbour takes its entry by value, since it erases the list element that known
        // points to. The pointer must not be used after the call.
        UpdateNeighbour(*known);
      } else {
        NeighbourEntry added;
        std::memcpy(added.node.data(), node, 6);
        added.kind = kAnsweredRip;
        // A neighbour refused by a full table is not queried.
        if (UpdateNeighbour(added)) Send(rip_socket_, BinaryData("00 03 00 04"), network, node, kSapSocket);
      }
      break;
    case kSapSocket:
      if (NeighbourEntry* known = FindNeighbour(node)) {
        NeighbourEntry updated = *known;
        updated.kind = kAnsweredNearestQuery;
        UpdateNeighbour(updated);
        Send(rip_socket_, BinaryData("00 00"), network, node, kDiagnosticSocket);
      }
      break;
    case kDiagnosticSocket:
      for (const NodeBytes& listed : ReadDiagnosticNodes(data.bytes())) {
        if (NeighbourEntry* known = FindNeighbour(listed.data())) {
          NeighbourEntry updated = *known;
          updated.kind = kListedByFileServer;
          UpdateNeighbour(updated);
          break;
        }
      }
      break;
    default:
      break;
  }
}

void RipSapManager::OnRipResponse(const BinaryData& data, const SOCKADDR_IPX& from) {
  Held held(lock_);
  // Both sockets deliver here, so the sender's socket decides whether the packet is read as
  // routes.
  if (SocketOf(from) != kRipSocket) return;
  for (const RouteEntry& route : ReadRipResponse(data.bytes())) UpdateRoute(route);
}

void RipSapManager::OnSapResponse(const BinaryData& data, const SOCKADDR_IPX& from) {
  Held held(lock_);
  if (SocketOf(from) != kSapSocket) return;
  UpdateSaps(data.bytes(), Now());
}

// The first sweep sends the RIP request at tick 0 and leaves tick 1 free for answers, since
// queries need a neighbour. From tick 2 on it sends one query per tick. With three types these go
// out at ticks 2, 3 and 4, tick 5 is left for the last answers, and tick 6 signals readiness.
void RipSapManager::Tick() {
  Held held(lock_);
  if (!sweep_done_) {
    if (tick_count_ == 0) {
      SendRipRequest(nullptr);
    } else if (tick_count_ >= 2) {
      const std::size_t i = static_cast<std::size_t>(tick_count_ - 2);
      if (i < types_.size()) {
        SendSapQuery(types_[i]);
      } else if (i > types_.size()) {
        sweep_done_ = true;
        ready_event_.SetEvent();
      }
    }
  } else if (tick_count_ % 2 == 1 && rip_period_ > 0 && sap_period_ > 0) {
    // This counter moves on every second tick, and both periods are measured in its steps.
    const auto p = static_cast<std::uint32_t>(periodic_count_);
    if (p % rip_period_ == 0) {
      SendRipRequest(nullptr);
      AgeNeighbours(kEntryMaxAgeMs);
      AgeRoutes(kEntryMaxAgeMs);
      AgeSaps(kEntryMaxAgeMs);
      EndFullSpells();
    }
    // The queries are spread out, one type per step from the start of each SAP period: with a
    // period of 60 and two types, they go out at steps 0 and 1, then 60 and 61.
    const std::size_t i = p % sap_period_;
    if (i < types_.size()) SendSapQuery(types_[i]);
    ++periodic_count_;
  }
  const std::uint32_t now = Now();
  // A clock that went back (or wrapped) would age everything at once.
  if (now < last_tick_time_) Retime();
  last_tick_time_ = now;
  ++tick_count_;
}

// Decides whether a new entry fits. Callers ask only for entries not yet in the table, so a full
// table still refreshes what it holds. Each refusal is counted, but only the first of a full spell
// is traced, which keeps a busy network from flooding the trace.
bool RipSapManager::Admit(std::size_t size, std::size_t bound, bool& spell_traced, const char* table) {
  if (size < bound) return true;
  ++refused_entries_;
  if (!spell_traced) {
    KLTRACE(trace_, kTraceLevel, kTraceSource, "\nin RipSapManager: the %s table is full (%u entries), new entries are refused",
            table, static_cast<unsigned>(bound));
    spell_traced = true;
  }
  return false;
}

// After ageing, a table with room again starts a new spell: its next refusal is traced.
void RipSapManager::EndFullSpells() {
  if (neighbours_.size() < kMaxNeighbours) neighbours_full_traced_ = false;
  if (routes_.size() < kMaxRoutes) routes_full_traced_ = false;
  if (saps_.size() < kMaxSapEntries) saps_full_traced_ = false;
}

// Replaces the entry of the same node or adds a new one; false means the table was full. An entry
// listed by a file server goes to the head, where SendSapQuery looks, and others go to the tail.
bool RipSapManager::UpdateNeighbour(NeighbourEntry entry) {
  entry.time = Now();
  const auto known = std::find_if(neighbours_.begin(), neighbours_.end(),
                                  [&](const NeighbourEntry& e) { return e.node == entry.node; });
  if (known != neighbours_.end())
    neighbours_.erase(known);
  else if (!Admit(neighbours_.size(), kMaxNeighbours, neighbours_full_traced_, "neighbour"))
    return false;
  if (entry.kind == kListedByFileServer)
    neighbours_.push_front(entry);
  else
    neighbours_.push_back(entry);
  return true;
}

// A network is held once: the old entry is removed and the new one goes to the head, so the latest
// report replaces hops and ticks even if they are worse.
bool RipSapManager::UpdateRoute(RouteEntry entry) {
  entry.time = Now();
  const auto known =
      std::find_if(routes_.begin(), routes_.end(), [&](const RouteEntry& e) { return e.network == entry.network; });
  if (known != routes_.end())
    routes_.erase(known);
  else if (!Admit(routes_.size(), kMaxRoutes, routes_full_traced_, "route"))
    return false;
  routes_.push_front(entry);
  return true;
}

namespace {

// Network, node and socket lie side by side in an entry: one address of 12 bytes.
static_assert(offsetof(SapEntry, node) == offsetof(SapEntry, network) + 4);
static_assert(offsetof(SapEntry, socket) == offsetof(SapEntry, node) + 6);
constexpr std::size_t kSapAddressBytes = 12;
// The same offset at which ReadSapEntry finds the network; node and socket follow it.
constexpr std::size_t kSapAddressInPacket = 50;

const std::uint8_t* AddressOf(const SapEntry& entry) {
  return reinterpret_cast<const std::uint8_t*>(&entry) + offsetof(SapEntry, network);
}

bool SameAddress(const SapEntry& entry, const std::uint8_t* address) {
  return std::memcmp(AddressOf(entry), address, kSapAddressBytes) == 0;
}

// Writes a response entry (64 bytes) over a cache entry of the same address,
// as ReadSapEntry reads it: the name up to its first NUL, at most 47 bytes,
// and NULs after it. The name goes eight bytes at a time: a byte-wise copy of
// 48 bytes per entry would cost more than the rest of the update.
inline void FillSapEntry(SapEntry& entry, const std::uint8_t* bytes, std::uint32_t now) {
  static_assert(sizeof entry.server_name == 48);
  static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // Each word goes straight from the packet to the entry, without branches:
  // the bytes before the first NUL stay, all after it are cleared, and the
  // 48th byte is cleared in any case.
  // A refresh usually repeats the name the entry holds: then nothing changes.
  const bool same_name = std::memcmp(entry.server_name, bytes + 2, sizeof entry.server_name) == 0;
  std::uint64_t keep = ~0ull;  // cleared once the first NUL has passed
  for (std::size_t at = 0; at < sizeof entry.server_name && !same_name; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 2 + at, 8);
    const std::uint64_t nul = (word - kOnes) & ~word & kHighs;  // the lowest flag is the first NUL
    // Isolates the lowest flag. Flags above it can be false, because the subtraction borrows from
    // a zero byte into a 01 byte after it.
    const std::uint64_t first = nul & (0 - nul);
    // Turns the flag into a mask of the bytes before the NUL. For "AB" and a NUL, first is
    // 0x800000, and 0x7FFFFF shifted right by 7 gives 0xFFFF: two bytes stay. A NUL in the first
    // byte gives 0x7F and so a mask of 0.
    word &= keep & (first ? (first - 1) >> 7 : ~0ull);
    keep = first ? 0 : keep;
    // The last word covers bytes 40 to 47, and its highest byte is the terminator's place.
    if (at == 40) word &= 0x00FFFFFFFFFFFFFFull;
    std::memcpy(entry.server_name + at, &word, 8);
  }
  entry.server_type = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
  entry.hops = static_cast<std::uint16_t>(bytes[62] << 8 | bytes[63]);
  entry.time = now;
}

}  // namespace

bool RipSapManager::UpdateSap(SapEntry entry, std::uint32_t now) {
  entry.time = now;
  // Points into the local copy, so it stays valid while the list is changed.
  const std::uint8_t* address = AddressOf(entry);
  auto same = std::find_if(saps_.begin(), saps_.end(), [&](const SapEntry& e) { return SameAddress(e, address); });
  if (same == saps_.end()) {
    if (!Admit(saps_.size(), kMaxSapEntries, saps_full_traced_, "SAP")) return false;
    saps_.push_front(entry);
    return true;
  }
  // An address is in the cache at most once, so the entry is reused in place.
  *same = entry;
  saps_.splice(saps_.begin(), saps_, same);
  return true;
}

// The same as UpdateSap for each whole entry in packet order, without a
// search of the cache per entry in the usual case. Read from the last entry
// back, each address seen first is the one that would win and go nearer the
// head, so it goes just after those already placed; a refresh repeating the
// previous response finds each entry right there.
void RipSapManager::UpdateSaps(std::span<const std::uint8_t> packet, std::uint32_t now) {
  if (packet.size() <= 2) return;
  // Rounds down, so a cut last entry is left out: 130 to 193 bytes give 2 entries.
  const std::size_t count = (packet.size() - 2) / kSapEntrySize;
  auto place = saps_.begin();  // before it: the addresses this packet placed
  for (std::size_t i = count; i-- > 0;) {
    const std::uint8_t* bytes = packet.data() + 2 + i * kSapEntrySize;
    const std::uint8_t* address = bytes + kSapAddressInPacket;
    // Example: with the cache A, B, C and a packet of A then B, B is found first and moved before
    // A, then A is found at place, which steps on to C. The result is B, A, C, as two UpdateSap
    // calls would leave it, and the same packet next time moves nothing.
    auto same = std::find_if(place, saps_.end(), [&](const SapEntry& e) { return SameAddress(e, address); });
    if (same == saps_.end()) {
      // Repeated later in the packet: that later entry replaced this one.
      if (std::any_of(saps_.begin(), place, [&](const SapEntry& e) { return SameAddress(e, address); })) continue;
      if (!Admit(saps_.size(), kMaxSapEntries, saps_full_traced_, "SAP")) continue;
      SapEntry& added = *saps_.emplace(place);
      // Sets network, node and socket in one copy. FillSapEntry does not write them, as it expects
      // an entry whose address already matches.
      std::memcpy(added.network, address, kSapAddressBytes);
      FillSapEntry(added, bytes, now);
      continue;
    }
    FillSapEntry(*same, bytes, now);
    if (same == place) {
      ++place;
    } else {
      // Relinks the element before place without copying it. Iterators of a list survive this, so
      // place still marks the first entry not yet placed.
      saps_.splice(place, saps_, same);
    }
  }
}

NeighbourEntry* RipSapManager::FindNeighbour(const std::uint8_t* node) {
  for (auto& entry : neighbours_)
    if (std::memcmp(entry.node.data(), node, 6) == 0) return &entry;
  return nullptr;
}

void RipSapManager::AgeNeighbours(std::uint32_t max) {
  const std::uint32_t now = Now();
  // An entry exactly max old stays. The subtraction is unsigned, so a stamp later than now counts
  // as very old: 4000 - 5000 gives 4294966296.
  neighbours_.remove_if([&](const NeighbourEntry& e) { return now - e.time > max; });
}

void RipSapManager::AgeRoutes(std::uint32_t max) {
  const std::uint32_t now = Now();
  routes_.remove_if([&](const RouteEntry& e) { return now - e.time > max; });
}

void RipSapManager::AgeSaps(std::uint32_t max) {
  const std::uint32_t now = Now();
  saps_.remove_if([&](const SapEntry& e) { return now - e.time > max; });
}

// Stamps each entry with the current time. The loops run over copies, because the Update methods
// move or erase elements of the lists themselves. As each SAP entry and route goes to the head in
// turn, A, B, C ends as C, B, A.
void RipSapManager::Retime() {
  for (auto& entry : std::vector<SapEntry>(saps_.begin(), saps_.end())) UpdateSap(entry, Now());
  for (auto& entry : std::vector<RouteEntry>(routes_.begin(), routes_.end())) UpdateRoute(entry);
  for (auto& entry : std::vector<NeighbourEntry>(neighbours_.begin(), neighbours_.end())) UpdateNeighbour(entry);
}

// Replaces the contents of out with copies; type 0xFFFF selects every type.
void RipSapManager::GetSapEntries(std::list<SapEntry>& out, std::uint16_t type) {
  Held held(lock_);
  out.clear();
  for (const auto& entry : saps_)
    if (type == 0xFFFF || entry.server_type == type) out.push_back(entry);
}

// Lists the routes within max_hops whose network has no file server in the SAP cache, nearest
// first.
void RipSapManager::GetNetworksWithin(std::list<RouteEntry>& out, int max_hops) {
  Held held(lock_);
  out.clear();
  for (const auto& route : routes_) {
    // Compared as unsigned, so a max_hops of -1 becomes 4294967295 and sets no limit.
    if (static_cast<unsigned>(route.hops) > static_cast<unsigned>(max_hops)) continue;
    const bool file_server_there = std::any_of(saps_.begin(), saps_.end(), [&](const SapEntry& e) {
      return e.server_type == kFileServerType && std::memcmp(e.network, route.network.data(), 4) == 0;
    });
    if (file_server_there) continue;
    // Inserting before the first entry with as many or more hops keeps out sorted. Among equal
    // hops the route met later comes first: X with 2, Y with 1 and Z with 2 give Y, Z, X.
    auto place = std::find_if(out.begin(), out.end(), [&](const RouteEntry& e) { return e.hops >= route.hops; });
    out.insert(place, route);
  }
}

// The copy is made under the lock, so the caller can walk it while packets change the table.
std::list<NeighbourEntry> RipSapManager::Neighbours() {
  Held held(lock_);
  return neighbours_;
}

}  // namespace ipxlink
