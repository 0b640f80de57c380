// The RIP and SAP client on an in-process segment under a virtual clock, with
// a router station that answers as the simulated internetwork's routers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <atomic>
#include <functional>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "ripsap/packet_readers.h"
#include "ripsap/rip_sap_manager.h"
#include "segment_fixture.h"
#include "services.h"

namespace ipxlink {
namespace {

using namespace ipxlink::segment_testing;

// The order matters: the general queries go out in this order, and the tests compare them by
// index.
constexpr std::uint16_t kTypes[] = {0x0004, 0x9000, 0x090B};
const Node kRouter = StationNode(0x20);
constexpr std::uint32_t kFarNetwork = 0x00001234;
constexpr std::uint32_t kNearNetwork = 0x00000777;

ipxnet::IpxAddress At(std::uint32_t network, const Node& node, std::uint16_t socket) {
  ipxnet::IpxAddress address;
  address.network = network;
  std::copy(node.begin(), node.end(), address.node.begin());
  address.socket = socket;
  return address;
}

// High byte first. There is no bounds check, so the payload must hold two bytes at the given
// place.
std::uint16_t Word(const Bytes& payload, std::size_t at) {
  return static_cast<std::uint16_t>(payload[at] << 8 | payload[at + 1]);
}

// A router on the segment: RIP answers, nearest-server and general SAP
// answers and diagnostics naming itself.
class Router {
 public:
  // The fixture hands in its way of adding stations as a function. FS1 is a file server on the far
  // network and PSRV1 a service on the near one, and no service has the third type, so a query for
  // that type brings no entry.
  Router(SegmentTest& test, std::function<Station&(Node, std::uint16_t, Responder)> add) {
    services_ = {{0x0004, "FS1", At(kFarNetwork, StationNode(0x30), 0x0451), 2},
                 {0x9000, "PSRV1", At(kNearNetwork, StationNode(0x31), 0x8060), 1}};
    rip_ = &add(kRouter, ipxnet::kRipSocket, [](const Arrival& arrival) {
      if (!ipxnet::IsRipGeneralRequest(arrival.payload)) return std::vector<Reply>{};
      // Each route is a network, its hops and its ticks: the near network is 1 hop away, the far
      // one 3.
      return std::vector<Reply>{Reply(ipxnet::RipResponse({{kNearNetwork, 1, 2}, {kFarNetwork, 3, 7}}))};
    });
    // This responder keeps a pointer to the router, so the object must stay where it was built: a
    // copy or a move would leave the station reading the old one.
    sap_ = &add(kRouter, ipxnet::kSapSocket, [this](const Arrival& arrival) {
      std::vector<Reply> replies;
      const auto query = ipxnet::ReadSapQuery(arrival.payload);
      if (!query) return replies;
      std::vector<ipxnet::Service> matching;
      for (const auto& service : services_)
        if (service.type == query->type) matching.push_back(service);
      // The answer's operation follows the query's: 3, nearest server, gets 4, and a general query
      // gets 2.
      for (auto& packet : ipxnet::SapResponses(query->operation == 3 ? 4 : 2, matching)) replies.emplace_back(packet);
      return replies;
    });
    diagnostics_ = &add(kRouter, ipxnet::kDiagnosticSocket, [](const Arrival&) {
      return std::vector<Reply>{Reply(ipxnet::DiagnosticResponse({{kSegmentNetwork, kRouter}}))};
    });
    (void)test;
  }
  Station& rip() { return *rip_; }
  Station& sap() { return *sap_; }
  Station& diagnostics() { return *diagnostics_; }
  std::vector<ipxnet::Service> services_;

 private:
  Station* rip_;
  Station* sap_;
  Station* diagnostics_;
};

class RipSapTest : public SegmentTest {
 protected:
  // The manager is made after the segment is set up and destroyed before it is taken down, so it
  // never outlives what it runs on.
  void SetUp() override {
    SegmentTest::SetUp();
    manager_ = std::make_unique<RipSapManager>();
  }
  void TearDown() override {
    manager_.reset();
    SegmentTest::TearDown();
  }
  Router MakeRouter() {
    // Returned as a temporary, which C++17 builds directly in the caller's variable; the pointer
    // held by the SAP responder therefore stays valid.
    return Router(*this, [this](Node node, std::uint16_t socket, Responder responder) -> Station& {
      return AddStation(node, socket, std::move(responder));
    });
  }
  // Runs until the ready event is set; the virtual time it took.
  std::uint64_t RunUntilReady(std::uint64_t limit) {
    // The event is tested before each step of 10 ms, so the result is a multiple of 10 with no
    // step too many. The largest 64-bit value means that the limit passed, and it equals no time a
    // test expects.
    const std::uint64_t start = Now();
    for (std::uint64_t done = 0; done <= limit; done += 10) {
      if (manager_->WaitReady(0)) return Now() - start;
      clock_.Advance(10);
      Settle();
    }
    return ~0ull;
  }
  void RunSteps(std::uint64_t milliseconds, std::uint64_t step) {
    // Smaller steps let the traffic settle in between. A duration that is not a multiple of the
    // step is rounded up.
    for (std::uint64_t done = 0; done < milliseconds; done += step) {
      clock_.Advance(step);
      Settle();
    }
  }
  // Type 0xFFFF stands for every type.
  std::list<SapEntry> Saps(std::uint16_t type = 0xFFFF) {
    std::list<SapEntry> out;
    manager_->GetSapEntries(out, type);
    return out;
  }
  static std::vector<std::uint32_t> Networks(const std::list<RouteEntry>& routes) {
    std::vector<std::uint32_t> networks;
    // Joins the four bytes high byte first, so 00 00 12 34 gives 0x1234. The first byte is widened
    // before its shift, because from 0x80 on a shift by 24 would not fit an int.
    for (const auto& route : routes)
      networks.push_back(static_cast<std::uint32_t>(route.network[0]) << 24 | route.network[1] << 16 |
                         route.network[2] << 8 | route.network[3]);
    return networks;
  }

  std::unique_ptr<RipSapManager> manager_;
};

// A tick is 500 ms and tick 0 comes 500 ms after the start, so tick n is at 500 * (n + 1). The
// sweep is ready at tick 6, which is 3500.
TEST_F(RipSapTest, TheSweepFindsTheRouterAsFileServerNeighbourAndAsksItForEachType) {
  Router router = MakeRouter();
  const std::uint64_t start = Now();
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  EXPECT_EQ(RunUntilReady(10000), 3500u);
  // The RIP request at tick 0, broadcast.
  ASSERT_EQ(router.rip().arrivals().size(), 1u);
  EXPECT_EQ(router.rip().arrivals()[0].time, start + 500);
  // Operation 1, a request, for network FFFFFFFF, which asks for all routes; hops and ticks are
  // filled with FF too.
  EXPECT_EQ(router.rip().arrivals()[0].payload, (Bytes{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(router.rip().arrivals()[0].destination.node, platform::ipx::kBroadcastNode);
  EXPECT_EQ(router.rip().arrivals()[0].packet_type, 0);
  // The nearest query at once, then the three general queries at ticks 2, 3 and 4.
  const auto& queries = router.sap().arrivals();
  ASSERT_EQ(queries.size(), 4u);
  // Operation 3, the nearest server, of type 0x0004.
  EXPECT_EQ(queries[0].payload, (Bytes{0, 3, 0, 4}));
  // The same instant as the RIP request: the router's answer makes it a neighbour at once, and the
  // query follows without waiting for a tick.
  EXPECT_EQ(queries[0].time, start + 500);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The three queries come at 1500, 2000 and 2500, one tick apart.
    EXPECT_EQ(queries[1 + i].time, start + 1500 + 500u * i);
    EXPECT_EQ(queries[1 + i].payload, (Bytes{0, 1, static_cast<std::uint8_t>(kTypes[i] >> 8),
                                             static_cast<std::uint8_t>(kTypes[i])}));
    EXPECT_EQ(queries[1 + i].destination.node, kRouter) << "directed to the neighbour";
  }
  ASSERT_EQ(router.diagnostics().arrivals().size(), 1u);
  EXPECT_EQ(router.diagnostics().arrivals()[0].payload, (Bytes{0, 0}));
  const auto neighbours = manager_->Neighbours();
  ASSERT_EQ(neighbours.size(), 1u);
  EXPECT_EQ(neighbours.front().kind, kListedByFileServer);
  const auto saps = Saps();
  // Three types were asked for, but the router has services of only two.
  ASSERT_EQ(saps.size(), 2u);
  // Type 0x0004 was asked first and 0x9000 after it, so PSRV1 arrived later and stands at the
  // head.
  EXPECT_STREQ(saps.front().server_name, "PSRV1");  // newest first
  EXPECT_EQ(Saps(0x0004).size(), 1u);
  // At 3 hops the far network lies well within 15, so only the file server FS1 on it can be the
  // reason for its absence.
  EXPECT_EQ(Networks([&] {
              std::list<RouteEntry> out;
              manager_->GetNetworksWithin(out, 15);
              return out;
            }()),
            (std::vector<std::uint32_t>{kSegmentNetwork, kNearNetwork}))
      << "in hop order, without the network of a known file server";
}

TEST_F(RipSapTest, WithoutNeighboursNoSapQueryGoesOutAndTheSweepStillEnds) {
  // Placed where the router would be but without a responder, it only records what arrives, so a
  // query sent there would be seen.
  Station& listener = AddStation(kRouter, kSapSocket);
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  // The sweep takes just as long with nobody answering; a caller waiting for ready is not held up
  // by an empty segment.
  EXPECT_EQ(RunUntilReady(10000), 3500u);
  EXPECT_TRUE(listener.arrivals().empty());
  EXPECT_TRUE(Saps().empty());
  std::list<RouteEntry> local;
  // A limit of 0 hops leaves only the network the machine is on.
  manager_->GetNetworksWithin(local, 0);
  EXPECT_EQ(Networks(local), std::vector<std::uint32_t>{kSegmentNetwork});
}

TEST_F(RipSapTest, StartFailsAndStopsWithoutAStationOrWithAPeriodOfZero) {
  // Either period may be the zero one, here the first and below the second. A failed start must
  // also leave the ready event unset.
  ASSERT_TRUE(manager_->Start(kTypes, 3, 0, 60) == FALSE);
  EXPECT_FALSE(manager_->WaitReady(0));
  RipSapManager second;
  EXPECT_FALSE(second.Start(kTypes, 3, 120, 0));
  platform::WriteMachineSetting("ipx", "node", "");
  RipSapManager third;
  EXPECT_FALSE(third.Start(kTypes, 3, 120, 60));
  // Longer than the 3500 ms of a sweep, so a manager that had gone on running after its failed
  // start would be ready by now.
  Run(5000);
  EXPECT_FALSE(third.WaitReady(0));
}

TEST_F(RipSapTest, RefreshFollowsThePeriodsAndAgesWhatWasNotRenewed) {
  Router router = MakeRouter();
  const std::uint64_t start = Now();
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  ASSERT_EQ(RunUntilReady(10000), 3500u);
  // The first refresh sends at 4000, 5000 and 6000 ms, so after these 10 s its answers are in and
  // the stations can go.
  RunSteps(10000, 50);
  router.rip().Detach();
  router.sap().Detach();
  router.diagnostics().Detach();
  // The run ends 263500 ms after the start, past the second check at p = 240, which falls at
  // 244000.
  RunSteps(250000, 50);
  // p = 0 is the first odd tick after the sweep (tick 7, start + 4000).
  std::vector<std::uint64_t> rip;
  for (const auto& arrival : router.rip().arrivals()) rip.push_back(arrival.time - start);
  // The arrivals recorded before the station was detached remain readable, so the list ends with
  // the first refresh.
  EXPECT_EQ(rip, (std::vector<std::uint64_t>{500, 4000}));
  std::vector<std::uint64_t> general;
  for (const auto& arrival : router.sap().arrivals())
    if (Word(arrival.payload, 0) == 1) general.push_back(arrival.time - start);
  // During the sweep the queries are one tick apart, in the refresh two.
  EXPECT_EQ(general, (std::vector<std::uint64_t>{1500, 2000, 2500, 4000, 5000, 6000}));
  // Unrenewed since about start + 6000: still there at p = 120, gone at p = 240.
  EXPECT_TRUE(Saps().empty());
  EXPECT_TRUE(manager_->Neighbours().empty());
  std::list<RouteEntry> routes;
  manager_->GetNetworksWithin(routes, 15);
  // The machine's own network needs no router to renew it and stays when everything else has aged
  // out.
  EXPECT_EQ(Networks(routes), std::vector<std::uint32_t>{kSegmentNetwork});
}

TEST_F(RipSapTest, EntriesSurviveAtTheFirstRipPeriodWithinTheirAge) {
  Router router = MakeRouter();
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  ASSERT_EQ(RunUntilReady(10000), 3500u);
  RunSteps(10000, 50);
  // Only SAP goes silent; RIP is still answered, so the outcome rests on the age of the SAP
  // entries alone.
  router.sap().Detach();
  // This ends at 128500 ms, after the check at 124000 and long before the next one at 244000.
  RunSteps(115000, 50);  // past p = 120 (start + 124000)
  EXPECT_EQ(Saps().size(), 2u);
}

// A SAP response of the given entries as it arrives from a router's SAP socket.
void FeedSap(RipSapManager& manager, const std::vector<ipxnet::Service>& services) {
  // The response goes straight to the handler, so a manager that was never started can be fed too.
  // The sender has a socket and no node, and a long list may be split over several packets.
  SOCKADDR_IPX from{};
  from.sa_family = AF_IPX;
  const std::uint8_t socket[2] = {0x04, 0x52};
  std::memcpy(&from.sa_socket, socket, 2);
  for (const auto& packet : ipxnet::SapResponses(2, services))
    manager.OnSapResponse(BinaryData(packet.data(), static_cast<int>(packet.size())), from);
}

void FeedRip(RipSapManager& manager, const std::vector<ipxnet::Route>& routes) {
  // All routes go into a single packet, so the caller has to keep the list short enough; the flood
  // below feeds 100 at a time.
  SOCKADDR_IPX from{};
  from.sa_family = AF_IPX;
  const std::uint8_t socket[2] = {0x04, 0x53};
  std::memcpy(&from.sa_socket, socket, 2);
  const auto packet = ipxnet::RipResponse(routes);
  manager.OnRipResponse(BinaryData(packet.data(), static_cast<int>(packet.size())), from);
}

// A forged answer's node: one per number, far from the stations'.
Node ForgedNode(std::uint32_t i) {
  // The number's low 24 bits fill three bytes, so 300 gives 00 01 2C, and nodes differ for all
  // numbers below 2^24.
  return {2, 0xEE, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1};
}

void FeedRipAnswerFrom(RipSapManager& manager, const Node& node) {
  SOCKADDR_IPX from{};
  from.sa_family = AF_IPX;
  std::copy(node.begin(), node.end(), reinterpret_cast<std::uint8_t*>(from.sa_nodenum));
  const std::uint8_t socket[2] = {0x04, 0x53};
  std::memcpy(&from.sa_socket, socket, 2);
  // Two bytes are enough here: operation 2, a RIP response without routes. What gets entered is
  // the sender, taken from the node in the address.
  manager.OnNeighbourPacket(BinaryData("00 02"), from);
}

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  // The search goes on one character after each hit, so overlapping matches would count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A flood of answers from new nodes, networks and service addresses fills
// each table only to its bound: later new entries are refused (the first
// refusal of the spell traced), the entry that came first is still renewed,
// and once the flood has aged out new entries are taken again.
TEST_F(RipSapTest, AFloodFillsEachTableToItsBoundAndTheFirstEntryStays) {
  ASSERT_TRUE(manager_->Start(kTypes, 3, 1, 60));
  Run(600);  // the RIP request enters the local network
  // One row per table, so that the same steps run on all three: how to feed numbered entries, how
  // to count them, and how to see whether number 0 is still there. The name must match the word in
  // the trace line.
  const struct Table {
    const char* name;
    std::size_t bound;
    std::function<void(RipSapManager&, std::uint32_t first, std::uint32_t count)> feed;
    std::function<std::size_t(RipSapManager&)> size;
    std::function<bool(RipSapManager&)> holds_first;
  } tables[] = {
      {"neighbour", kMaxNeighbours,
       [](RipSapManager& m, std::uint32_t first, std::uint32_t count) {
         for (std::uint32_t i = first; i < first + count; ++i) FeedRipAnswerFrom(m, ForgedNode(i));
       },
       [](RipSapManager& m) { return m.Neighbours().size(); },
       [](RipSapManager& m) {
         auto neighbours = m.Neighbours();
         return std::any_of(neighbours.begin(), neighbours.end(),
                            [](const NeighbourEntry& e) { return e.node == ForgedNode(0); });
       }},
      {"route", kMaxRoutes,
       [](RipSapManager& m, std::uint32_t first, std::uint32_t count) {
         // In batches of 100; the last one is cut short where the count runs out.
         for (std::uint32_t i = first; i < first + count; i += 100) {
           std::vector<ipxnet::Route> routes;
           // The networks run from 0x00500000 upwards, so number 0 is the one the last function
           // looks for.
           for (std::uint32_t n = i; n < std::min(i + 100, first + count); ++n) routes.push_back({0x00500000 + n, 2, 3});
           FeedRip(m, routes);
         }
       },
       [](RipSapManager& m) {
         std::list<RouteEntry> routes;
         m.GetNetworksWithin(routes, 15);
         return routes.size();
       },
       [](RipSapManager& m) {
         std::list<RouteEntry> routes;
         m.GetNetworksWithin(routes, 15);
         return std::any_of(routes.begin(), routes.end(), [](const RouteEntry& r) {
           return r.network == NetworkBytes{0x00, 0x50, 0x00, 0x00};
         });
       }},
      {"SAP", kMaxSapEntries,
       [](RipSapManager& m, std::uint32_t first, std::uint32_t count) {
         std::vector<ipxnet::Service> services;
         // The number goes into the node, which makes each address distinct. Entries sharing an
         // address would replace each other and never fill the table.
         for (std::uint32_t i = first; i < first + count; ++i)
           services.push_back({0x9000, "PS" + std::to_string(i), At(kNearNetwork, ForgedNode(i), 0x8060), 1});
         FeedSap(m, services);
       },
       [](RipSapManager& m) {
         std::list<SapEntry> saps;
         m.GetSapEntries(saps, 0xFFFF);
         return saps.size();
       },
       [](RipSapManager& m) {
         std::list<SapEntry> saps;
         m.GetSapEntries(saps, 0xFFFF);
         return std::any_of(saps.begin(), saps.end(), [](const SapEntry& e) { return std::strcmp(e.server_name, "PS0") == 0; });
       }},
  };
  for (const Table& table : tables) {
    const std::string full = std::string("the ") + table.name + " table is full";
    const std::uint64_t refused_before = manager_->refused_entries();
    table.feed(*manager_, 0, 1);
    // What the table holds after the first forged entry. It can be more than one, since the route
    // table also has the machine's own network.
    const std::size_t before = table.size(*manager_);
    // Ten more than the bound are offered while only the bound less the earlier entries are free,
    // so the earlier count plus 10 are refused. With 2 entries already there that makes 12.
    table.feed(*manager_, 1, static_cast<std::uint32_t>(table.bound) + 10);
    EXPECT_EQ(table.size(*manager_), table.bound) << table.name;
    EXPECT_EQ(manager_->refused_entries() - refused_before, before + 10) << table.name;
    // A dozen refusals in one flood still leave a single line, so a flood cannot fill the trace.
    EXPECT_EQ(CountOf(TraceLog(), full), 1) << table.name;
    table.feed(*manager_, 0, 1);
    // The count stays put because a full table refuses only entries it does not know.
    EXPECT_EQ(manager_->refused_entries() - refused_before, before + 10) << table.name << ": a known entry is renewed";
    EXPECT_TRUE(table.holds_first(*manager_)) << table.name;
  }
  // The forged entries age out with the rest; then new ones are taken again,
  // and a new flood is traced again.
  RunSteps(185000, 50);
  for (const Table& table : tables) {
    const std::string full = std::string("the ") + table.name + " table is full";
    const std::size_t before = table.size(*manager_);
    // At most one entry is left; in the route table that is the machine's own network, which does
    // not age.
    EXPECT_LT(before, 2u) << table.name;
    // One more than the bound, so at least one entry is refused even if the table was empty, and
    // that starts a new spell.
    table.feed(*manager_, 0, static_cast<std::uint32_t>(table.bound) + 1);
    EXPECT_EQ(table.size(*manager_), table.bound) << table.name;
    EXPECT_TRUE(table.holds_first(*manager_)) << table.name;
    // The log still holds the line of the first flood, so the second brings the count to two.
    EXPECT_EQ(CountOf(TraceLog(), full), 2) << table.name;
  }
}

TEST_F(RipSapTest, ASapEntryAtAKnownAddressReplacesItWhateverItsType) {
  const auto address = At(kNearNetwork, StationNode(0x31), 0x8060);
  // Both entries share network and socket and differ in the node alone, so only the first has the
  // address that the next packet reuses.
  FeedSap(*manager_, {{0x9000, "OLD", address, 1}, {0x0004, "OTHER", At(kNearNetwork, StationNode(0x32), 0x8060), 1}});
  FeedSap(*manager_, {{0x090B, "NEW", address, 2}});
  const auto saps = Saps();
  ASSERT_EQ(saps.size(), 2u);
  // The replacement moves to the head instead of taking the old entry's place.
  EXPECT_STREQ(saps.front().server_name, "NEW");
  EXPECT_EQ(saps.front().server_type, 0x090B);
  EXPECT_EQ(saps.front().hops, 2);
  // The old entry is gone, not merely hidden behind the new one.
  EXPECT_TRUE(Saps(0x9000).empty());
}

TEST_F(RipSapTest, NetworksWithinComeInHopOrderWithoutFileServerNetworks) {
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  Run(600);  // the RIP request enters the local network
  // Fed out of hop order, with one network beyond the limit and one at 0xFFFF hops.
  FeedRip(*manager_, {{0x30, 3, 4}, {0x10, 1, 2}, {0x20, 2, 3}, {0x11, 1, 2}, {0x40, 0xFFFF, 1}});
  std::list<RouteEntry> out;
  manager_->GetNetworksWithin(out, 2);
  // The machine's own network counts as 0 hops and comes first, then the two at 1 hop and the one
  // at 2; 0x30 at 3 hops is past the limit.
  EXPECT_EQ(Networks(out), (std::vector<std::uint32_t>{kSegmentNetwork, 0x10, 0x11, 0x20}));
  // The same list is passed again without clearing: the call replaces what it holds.
  manager_->GetNetworksWithin(out, 0);
  EXPECT_EQ(Networks(out), std::vector<std::uint32_t>{kSegmentNetwork});
  // A file server hides even the machine's own network, while a service of another type leaves
  // network 0x10 in the list.
  FeedSap(*manager_, {{0x0004, "FS", At(kSegmentNetwork, StationNode(0x40), 0x0451), 0},
                      {0x9000, "PS", At(0x10, StationNode(0x41), 0x8060), 1}});
  manager_->GetNetworksWithin(out, 2);
  EXPECT_EQ(Networks(out), (std::vector<std::uint32_t>{0x10, 0x11, 0x20}));
}

// Set up by hand instead of through the fixture, because the clock has to start just before the
// wrap.
TEST(RipSapClock, AClockThatWrapsRetimesEveryEntryAndAgesNothing) {
  platform::testing::ScopedMachineRoot root;
  // The clock wraps after about 1200 ms, and the 400 steps of 10 ms below carry it to about 2800
  // beyond the wrap.
  platform::VirtualClock clock(0xFFFFFFFFull - 1200);
  platform::ipx::InProcessSegment segment(kSegmentNetwork);
  platform::ipx::UseInProcessSegment(&segment);
  // Written before the start, which needs a station on the segment.
  platform::WriteMachineSetting("ipx", "node", "020000000001");
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  {
    RipSapManager manager;
    ASSERT_TRUE(manager.Start(kTypes, 3, 1, 60));
    FeedSap(manager, {{0x9000, "PSRV1", At(kNearNetwork, StationNode(0x31), 0x8060), 1}});
    for (int i = 0; i < 400; ++i) {
      clock.Advance(10);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    std::list<SapEntry> saps;
    manager.GetSapEntries(saps, 0xFFFF);
    ASSERT_EQ(saps.size(), 1u);
    // An entry that kept its stamp from before the wrap would show a time near the 32-bit maximum,
    // so a value below 4000 proves that it was given a new one.
    EXPECT_LT(saps.front().time, 4000u) << "retimed after the wrap";
  }
  WSACleanup();
  // The segment is a local variable, so the platform has to let go of it before it is destroyed.
  platform::ipx::UseInProcessSegment(nullptr);
}

// Stop() waits until the starting thread has done the work, so that thread must keep handling
// messages; joining first would leave both waiting for each other.
TEST_F(RipSapTest, StopFromAnotherThreadRunsOnTheStartingThread) {
  ASSERT_TRUE(manager_->Start(kTypes, 3, 120, 60));
  std::atomic<bool> returned{false};
  std::thread other([&] {
    manager_->Stop();
    returned = true;
  });
  // Bounded to about 5 s of real time; the flag is atomic because both threads use it.
  for (int i = 0; i < 5000 && !returned; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  other.join();
  // The virtual clock runs past the 3500 ms at which the sweep would have ended, and ready must
  // still be unset.
  Run(5000);
  EXPECT_FALSE(manager_->WaitReady(0));
  manager_->Stop();  // again, harmlessly
}

// The cache after SAP responses, against the rule applied entry by entry
// (remove the entry with the same network, node and socket; put the new one
// at the head), written here from the bytes alone. Seeded random responses
// repeat addresses within and across packets, refresh earlier ones in the
// same or another order, and end in a cut entry now and then.
TEST(RipSapCache, ResponsesLeaveTheCacheAsEntryByEntryUpdatesWould) {
  struct Expected {
    std::uint16_t type;
    std::string name;
    Bytes address;
    std::uint16_t hops;
  };
  // Offsets within a 64-byte entry: type at 0, name at 2, the 12 address bytes at 50, hops at 62.
  // An entry counts only if all its 64 bytes are there.
  const auto reference = [](std::list<Expected>& cache, const Bytes& packet) {
    for (std::size_t at = 2; packet.size() > 2 && at + 64 <= packet.size(); at += 64) {
      Expected entry;
      entry.type = static_cast<std::uint16_t>(packet[at] << 8 | packet[at + 1]);
      // At most 47 characters, although the field has 48, so a name without a terminator is cut as
      // the cache cuts it.
      for (std::size_t i = 0; i < 47 && packet[at + 2 + i] != 0; ++i) entry.name += static_cast<char>(packet[at + 2 + i]);
      entry.address.assign(packet.begin() + static_cast<long>(at) + 50, packet.begin() + static_cast<long>(at) + 62);
      entry.hops = static_cast<std::uint16_t>(packet[at + 62] << 8 | packet[at + 63]);
      // Removed before the insert, so an address appears once and its newest entry is at the head.
      cache.remove_if([&](const Expected& e) { return e.address == entry.address; });
      cache.push_front(entry);
    }
  };
  const std::uint32_t seed = 0x5A9C0DE;
  // The generator's sequence is fixed by the standard, so the seed in a failure message is enough
  // to repeat the run.
  std::mt19937 random(seed);
  RipSapManager manager;
  std::list<Expected> expected;
  SOCKADDR_IPX from{};
  from.sa_family = AF_IPX;
  reinterpret_cast<std::uint8_t*>(&from.sa_socket)[0] = 0x04;
  reinterpret_cast<std::uint8_t*>(&from.sa_socket)[1] = 0x52;
  std::vector<Bytes> sent;
  for (int round = 0; round < 400; ++round) {
    Bytes packet;
    if (!sent.empty() && random() % 3 == 0) {
      packet = sent[random() % sent.size()];  // a refresh of an earlier response
      // Swaps the first two entries, bytes 2 to 65 with 66 to 129, so that known addresses are
      // refreshed in another order. It needs more than 130 bytes.
      if (random() % 2 && packet.size() > 2 + 128) std::swap_ranges(packet.begin() + 2, packet.begin() + 66, packet.begin() + 66);
    } else {
      packet = {0x00, 0x02};
      // Between 0 and 8 entries; with none the packet is just its operation and must change
      // nothing.
      const int entries = static_cast<int>(random() % 9);
      for (int e = 0; e < entries; ++e) {
        Bytes entry(64, 0);
        entry[1] = static_cast<std::uint8_t>(random() % 3);
        // One name in five or so fills all 48 bytes and leaves no terminator; the others have up
        // to 11 characters, and none at all is possible.
        const std::size_t name_length = random() % 5 == 0 ? 48 : random() % 12;
        for (std::size_t i = 0; i < name_length; ++i) entry[2 + i] = static_cast<std::uint8_t>('A' + random() % 26);
        // Two networks, twelve nodes and two sockets make only 48 addresses, so repeats are
        // frequent within a packet and across packets.
        entry[53] = static_cast<std::uint8_t>(random() % 2);   // network
        entry[59] = static_cast<std::uint8_t>(random() % 12);  // node
        entry[61] = static_cast<std::uint8_t>(random() % 2);   // socket
        entry[63] = static_cast<std::uint8_t>(random() % 16);  // hops
        packet.insert(packet.end(), entry.begin(), entry.end());
      }
      // Adds 1 to 63 bytes, always less than a whole entry.
      if (random() % 4 == 0) packet.resize(packet.size() + 1 + random() % 63, 0x41);
      sent.push_back(packet);
    }
    manager.OnSapResponse(BinaryData(packet.data(), static_cast<int>(packet.size())), from);
    reference(expected, packet);

    std::list<SapEntry> cache;
    manager.GetSapEntries(cache, 0xFFFF);
    // The sizes are compared first so that the walk below cannot run past the expected list.
    ASSERT_EQ(cache.size(), expected.size()) << "seed " << seed << ", round " << round;
    auto want = expected.begin();
    // Both lists are walked in step, so the order is checked along with the contents.
    for (const SapEntry& got : cache) {
      ASSERT_EQ(got.server_type, want->type) << "seed " << seed << ", round " << round;
      ASSERT_EQ(std::string(got.server_name), want->name) << "seed " << seed << ", round " << round;
      ASSERT_EQ(Bytes(got.network, got.network + 4), Bytes(want->address.begin(), want->address.begin() + 4));
      ASSERT_EQ(Bytes(got.node, got.node + 6), Bytes(want->address.begin() + 4, want->address.begin() + 10));
      ASSERT_EQ(Bytes(got.socket, got.socket + 2), Bytes(want->address.begin() + 10, want->address.end()));
      ASSERT_EQ(got.hops, want->hops) << "seed " << seed << ", round " << round;
      ++want;
    }
  }
}

// Short packets: what the bytes give as whole entries, nothing beyond them.
TEST(RipSapReaders, ShortLastEntriesAndShortDiagnosticsAreIgnored) {
  // After the operation an entry takes 8 bytes: network 0x10, 1 hop, 2 ticks. The three bytes that
  // follow must not become a second route.
  const Bytes rip = {0, 2, 0, 0, 0, 0x10, 0, 1, 0, 2, /* cut: */ 0, 0, 0};
  const auto routes = ReadRipResponse(rip);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].hops, 1);
  EXPECT_EQ(routes[0].ticks, 2);

  auto sap = ipxnet::SapResponses(2, {{0x9000, "PSRV1", At(1, StationNode(1), 0x8060), 3}}).front();
  // These four bytes look like the start of a file server entry, yet without the rest of its 64
  // bytes it must not be reported.
  sap.insert(sap.end(), {0x00, 0x04, 'F', 'S'});
  const auto services = ReadSapResponse(sap);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_STREQ(services[0].server_name, "PSRV1");
  EXPECT_EQ(services[0].hops, 3);
  EXPECT_TRUE(ReadSapResponse(Bytes{0, 2}).empty());

  Bytes long_name = {0, 2, 0x90, 0};
  // Everything after the type becomes N, so the name field has no terminator, and the reader must
  // stop at 47 characters to leave room for its own.
  long_name.resize(2 + 64, 'N');
  EXPECT_EQ(std::string(ReadSapResponse(long_name)[0].server_name).size(), 47u);

  // Each packet breaks off one step later than the one before; none yields a node, not even a
  // partly filled one.
  const Bytes diagnostics_cases[] = {
      {1, 0, 0, 0},                                      // no component count
      {1, 0, 0, 0, 1, 6},                                // no network count
      {1, 0, 0, 0, 1, 6, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0},  // the entry is cut
  };
  for (const auto& packet : diagnostics_cases) EXPECT_TRUE(ReadDiagnosticNodes(packet).empty());
  const auto whole = ipxnet::DiagnosticResponse({{5, kRouter}, {6, StationNode(2)}});
  // The nodes come in packet order and without their networks.
  EXPECT_EQ(ReadDiagnosticNodes(whole), (std::vector<NodeBytes>{kRouter, StationNode(2)}));
}

}  // namespace
}  // namespace ipxlink
