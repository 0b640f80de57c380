// The RIP and SAP client: a picture of the IPX internetwork around the
// machine (neighbours that answer for the local network, routes, SAP
// services), built by a start-up sweep and kept fresh by a periodic refresh,
// all driven by a 500 ms thread timer on the thread that starts it, and only
// while that thread pumps messages.
//
// Every answer from a new node, network or service address adds an entry, so
// each table has a bound: when it is full a new entry is refused (the first
// refusal of each full spell is traced), while the entries it holds are still
// renewed and age out as before. A flood of forged answers therefore cannot
// push out the real router, and takes room only until its entries age out.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "platform/framework/critical_section.h"
#include "platform/framework/object.h"
#include "outside/tracekit/tracekit.h"
#include "platform/framework/sync_objects.h"
#include "ripsap/rip_sap.h"
#include "ripsap/ripsap_entries.h"

namespace ipxlink {

constexpr UINT kRipSapTickMs = 500;
constexpr std::uint32_t kEntryMaxAgeMs = 180000;
constexpr std::size_t kMaxNeighbours = 64;
constexpr std::size_t kMaxRoutes = 4096;
constexpr std::size_t kMaxSapEntries = 4096;

class RipSapManager : public CObject {
 public:
  RipSapManager();
  ~RipSapManager() override;
  RipSapManager(const RipSapManager&) = delete;
  RipSapManager& operator=(const RipSapManager&) = delete;

  // Periods in seconds, each at least 1.
  BOOL Start(const std::uint16_t* types, std::uint32_t count, std::uint32_t rip_period, std::uint32_t sap_period);
  // From another thread, asks the starting thread to stop and waits up to 5 s for it.
  void Stop();
  BOOL WaitReady(DWORD ms);
  // When the code that registered the stop window's class goes (unloading).
  static void UnregisterWindowClass();
  void GetSapEntries(std::list<SapEntry>& out, std::uint16_t type);
  void GetNetworksWithin(std::list<RouteEntry>& out, int max_hops);
  void SendRipRequest(const std::uint8_t* network);
  void SendSapQuery(std::uint16_t type);

  void OnSocketReceive(RipSap* socket, int error);
  void OnNeighbourPacket(const BinaryData& data, const SOCKADDR_IPX& from);
  void OnRipResponse(const BinaryData& data, const SOCKADDR_IPX& from);
  void OnSapResponse(const BinaryData& data, const SOCKADDR_IPX& from);
  void Tick();

  std::list<NeighbourEntry> Neighbours();
  const NetworkBytes& local_network() const { return local_network_; }
  // New entries refused because their table was full, since construction.
  std::uint64_t refused_entries() const { return refused_entries_; }

 private:
  friend LRESULT CALLBACK RipSapStopProcedure(HWND, UINT, WPARAM, LPARAM);
  void StopOnOwningThread();
  bool StartTimer(UINT ms);
  void StopTimer();
  // Each is false when the entry is new and its table is full.
  bool UpdateNeighbour(NeighbourEntry entry);
  bool UpdateRoute(RouteEntry entry);
  bool UpdateSap(SapEntry entry, std::uint32_t now);
  // True when a table of this size takes a new entry; otherwise counts the
  // refusal and traces the first one of the spell.
  bool Admit(std::size_t size, std::size_t bound, bool& spell_traced, const char* table);
  void EndFullSpells();
  void UpdateSaps(std::span<const std::uint8_t> packet, std::uint32_t now);
  NeighbourEntry* FindNeighbour(const std::uint8_t* node);
  void AgeNeighbours(std::uint32_t max);
  void AgeRoutes(std::uint32_t max);
  void AgeSaps(std::uint32_t max);
  void Retime();
  void Send(RipSap& socket, const BinaryData& packet, const std::uint8_t* network, const std::uint8_t* node,
            std::uint16_t socket_number);

  tracekit::TraceBinding trace_;
  UINT_PTR timer_id_ = 0;
  NetworkBytes local_network_{};
  std::uint32_t last_tick_time_ = 0;
  RipSap rip_socket_;
  RipSap sap_socket_;
  std::list<NeighbourEntry> neighbours_;
  std::list<RouteEntry> routes_;
  std::list<SapEntry> saps_;
  CCriticalSection lock_;
  CEvent ready_event_{FALSE, TRUE};
  CEvent stopped_event_{FALSE, TRUE};
  std::vector<std::uint16_t> types_;
  std::uint32_t rip_period_ = 0;
  std::uint32_t sap_period_ = 0;
  // The sweep's and the refresh's counters.
  int tick_count_ = 0;
  int periodic_count_ = 0;
  bool sweep_done_ = false;
  // Whether the current full spell of each table was traced, and the refusals.
  bool neighbours_full_traced_ = false;
  bool routes_full_traced_ = false;
  bool saps_full_traced_ = false;
  std::uint64_t refused_entries_ = 0;
  // The starting thread and its hidden window, which a stop from another thread is posted to.
  DWORD owning_thread_ = 0;
  HWND stop_window_ = nullptr;
};

}  // namespace ipxlink
