#include "platform/spooler/internal/kept_printer_records.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler/internal/port_target.h"

namespace platform::spool {
namespace {

struct KeptRecord {
  std::uint64_t root = 0;
  std::uint64_t stamp = 0;
  PrinterRecord record;
};

class KeptRecords {
 public:
  std::optional<PrinterRecord> Find(std::uint64_t root, std::uint64_t stamp, const std::string& name) {
    std::lock_guard guard(lock_);
    for (const KeptRecord& kept : records_)
      if (kept.root == root && kept.stamp == stamp && SameName(kept.record.name, name)) return kept.record;
    return std::nullopt;
  }

  void Keep(std::uint64_t root, std::uint64_t stamp, const PrinterRecord& record) {
    std::lock_guard guard(lock_);
    // Records of other stamps or roots never serve again; one of the same printer is replaced.
    std::erase_if(records_, [&](const KeptRecord& kept) {
      return kept.root != root || kept.stamp != stamp || SameName(kept.record.name, record.name);
    });
    if (records_.size() >= kCapacity) records_.erase(records_.begin());
    records_.push_back(KeptRecord{root, stamp, record});
  }

 private:
  static constexpr std::size_t kCapacity = 16;
  std::mutex lock_;
  std::vector<KeptRecord> records_;
};

// Never destroyed: printers may be opened from static destructors.
KeptRecords& kept_records() {
  static auto* records = new KeptRecords;
  return *records;
}

}  // namespace

std::optional<PrinterRecord> ReadKeptPrinterRecord(const std::string& name) {
  // The stamp is taken before the read, so a write during the read is never missed.
  const std::uint64_t root = MachineRootGeneration();
  const std::optional<std::uint64_t> stamp = RegistryChangeStamp();
  if (stamp)
    if (auto kept = kept_records().Find(root, *stamp, name)) return kept;
  std::optional<PrinterRecord> record = FindPrinter(name);
  if (stamp && record) kept_records().Keep(root, *stamp, *record);
  return record;
}

}  // namespace platform::spool
