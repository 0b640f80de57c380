/*
 * Models a network segment in memory, with optional loss, duplication and delay. Send checks a
 * frame, draws its faults, and either calls the matching receivers at once or queues the frame by
 * due time. No thread runs here: queued frames move only during a Send or a DeliverDue call, and
 * NextDue tells when the next is ready. Segment and ports share one State, so a port may outlive
 * the segment; its lock is released around each receiver call.
 */
#include "platform/winsock/in_process_segment.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"

namespace platform::ipx {

namespace segment_parts {

struct Attachment {
  Node node;
  std::uint16_t socket;
  FrameReceiver receiver;
};

struct Delayed {
  std::uint64_t due;
  std::uint64_t order;  // send order breaks ties, so equal delays keep their order
  std::vector<std::uint8_t> frame;
  // Keeps the sender's attachment alive, so comparing its address in Targets stays valid after its
  // port is gone.
  std::shared_ptr<Attachment> from;
};

}  // namespace segment_parts

using segment_parts::Attachment;
using segment_parts::Delayed;

namespace {
std::atomic<InProcessSegment*> current_segment{nullptr};
}  // namespace

struct InProcessSegment::State {
  std::uint32_t network;
  SegmentFaults faults;
  mutable std::mutex lock;
  std::mt19937_64 random;
  std::vector<std::shared_ptr<Attachment>> attachments;
  // Sorted by (due, order), so begin() is the next frame to deliver.
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, Delayed> delayed;
  std::uint64_t next_order = 0;
  SegmentCounts counts;

  // A probability of 0 uses up no random number, so a fault that is off does not shift the draws
  // of the others.
  bool Draw(double probability) {
    if (probability <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < probability;
  }

  // The ports the frame reaches; under the lock.
  std::vector<std::shared_ptr<Attachment>> Targets(const Frame& frame, const Attachment* from) const {
    std::vector<std::shared_ptr<Attachment>> targets;
    // Network 0 in a destination stands for the local segment.
    if (frame.destination.network != 0 && frame.destination.network != network) return targets;
    const bool broadcast = IsBroadcast(frame.destination.node);
    for (const auto& attachment : attachments) {
      // The sender is skipped, so it does not hear its own broadcast.
      if (attachment->socket != frame.destination.socket || attachment.get() == from) continue;
      if (broadcast || attachment->node == frame.destination.node) targets.push_back(attachment);
    }
    return targets;
  }

  // Hands a frame to its ports, outside the lock: a receiver may send again.
  void Deliver(std::unique_lock<std::mutex>& held, const std::vector<std::uint8_t>& bytes, const Attachment* from) {
    // Decoding cannot fail here, because Send has already decoded these bytes before passing or
    // queuing them.
    auto frame = DecodeFrame(bytes);
    auto targets = Targets(*frame, from);
    // Counts receiving ports, not frames: a broadcast that reaches three ports adds 3.
    counts.delivered += targets.size();
    held.unlock();
    for (const auto& target : targets) target->receiver(bytes);
    held.lock();
  }

  void DeliverDue(std::unique_lock<std::mutex>& held) {
    const std::uint64_t now = ClockMilliseconds();
    while (!delayed.empty() && delayed.begin()->first.first <= now) {
      // Taken out of the queue before Deliver, which releases the lock so that other calls may
      // change the map. The loop then starts again from begin().
      Delayed next = std::move(delayed.begin()->second);
      delayed.erase(delayed.begin());
      Deliver(held, next.frame, next.from.get());
    }
  }

  // Returns true even for rejected or lost frames, as a sender on a real wire would not learn of
  // them.
  bool Send(const std::shared_ptr<Attachment>& from, std::span<const std::uint8_t> bytes) {
    std::unique_lock held(lock);
    // Frames already due go first, ahead of the new one.
    DeliverDue(held);
    auto frame = DecodeFrame(bytes);
    if (!frame || frame->source.node != from->node || frame->source.socket != from->socket) {
      ++counts.rejected;
      return true;  // dropped on the wire, as a hub would
    }
    ++counts.sent;
    if (Draw(faults.loss)) {
      ++counts.lost;
      return true;
    }
    const int copies = Draw(faults.duplicate) ? 2 : 1;
    if (copies == 2) ++counts.duplicated;
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    // Each copy draws its own delay, so a duplicate may arrive well after its twin.
    for (int i = 0; i < copies; ++i) {
      std::uint32_t delay = 0;
      if (faults.delay_max_ms > 0) {
        delay = std::uniform_int_distribution<std::uint32_t>(faults.delay_min_ms,
                                                             std::max(faults.delay_min_ms, faults.delay_max_ms))(random);
      }
      // A frame without delay still queues when others wait, so it cannot overtake one due at the
      // same moment. At clock 1000 with order 7 it follows (1000, 6) but precedes (1020, 5), and
      // the DeliverDue below hands it over right away.
      if (delay == 0 && delayed.empty()) {
        Deliver(held, copy, from.get());
      } else {
        const std::uint64_t due = ClockMilliseconds() + delay;
        const std::uint64_t order = next_order++;
        delayed.emplace(std::make_pair(due, order), Delayed{due, order, copy, from});
        DeliverDue(held);
      }
    }
    return true;
  }
};

namespace {

class InProcessPort : public SegmentPort {
 public:
  InProcessPort(std::shared_ptr<InProcessSegment::State> state, std::shared_ptr<Attachment> attachment)
      : state_(std::move(state)), attachment_(std::move(attachment)) {}
  // Frames this port sent that are still queued are delivered all the same.
  ~InProcessPort() override {
    std::lock_guard held(state_->lock);
    std::erase(state_->attachments, attachment_);
  }
  std::uint32_t network() const override { return state_->network; }
  bool Send(std::span<const std::uint8_t> frame) override { return state_->Send(attachment_, frame); }

 private:
  std::shared_ptr<InProcessSegment::State> state_;
  std::shared_ptr<Attachment> attachment_;
};

}  // namespace

InProcessSegment::InProcessSegment(std::uint32_t network, SegmentFaults faults)
    : network_(network), state_(std::make_shared<State>()) {
  state_->network = network;
  state_->faults = faults;
  // The same seed and the same sequence of sends give the same draws.
  state_->random.seed(faults.seed);
}

// Clears the current segment only if it is still this one. The exchange overwrites its first
// argument on failure, hence the local copy.
InProcessSegment::~InProcessSegment() {
  InProcessSegment* self = this;
  current_segment.compare_exchange_strong(self, nullptr);
}

std::unique_ptr<SegmentPort> InProcessSegment::Attach(const Node& node, std::uint16_t socket, FrameReceiver receiver,
                                                      DWORD& error) {
  // The lock covers both the search and the insertion, so two callers cannot both take the same
  // node and socket.
  std::lock_guard held(state_->lock);
  for (const auto& attachment : state_->attachments) {
    if (attachment->node == node && attachment->socket == socket) {
      error = WSAEADDRINUSE;
      return nullptr;
    }
  }
  auto attachment = std::make_shared<Attachment>(Attachment{node, socket, std::move(receiver)});
  state_->attachments.push_back(attachment);
  error = 0;
  return std::make_unique<InProcessPort>(state_, std::move(attachment));
}

void InProcessSegment::DeliverDue() {
  std::unique_lock held(state_->lock);
  state_->DeliverDue(held);
}

// The time is on the ClockMilliseconds scale and may already have passed.
std::optional<std::uint64_t> InProcessSegment::NextDue() const {
  std::lock_guard held(state_->lock);
  if (state_->delayed.empty()) return std::nullopt;
  return state_->delayed.begin()->first.first;
}

SegmentCounts InProcessSegment::counts() const {
  std::lock_guard held(state_->lock);
  return state_->counts;
}

// Only the pointer is stored; the caller keeps ownership, and null means no segment is in use.
void UseInProcessSegment(InProcessSegment* segment) { current_segment.store(segment); }
InProcessSegment* CurrentInProcessSegment() { return current_segment.load(); }

}  // namespace platform::ipx
