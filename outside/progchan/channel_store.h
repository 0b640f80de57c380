// The channels, jobs and items of progchan, kept in one fixed-size image that
// the library places in shared memory (shared_store.h). Every count and size
// is bounded; the image is read as untrusted (another process may have died
// half-way through a write), so every index and size taken from it is checked.
// Readers are this process's own and live beside the image.
#pragma once

#include <array>
#include <cstddef>

#include "platform/win_types.h"

namespace progchan {

constexpr std::size_t kMaxChannels = 8;
constexpr std::size_t kMaxJobs = 16;
constexpr std::size_t kMaxItemsPerJob = 16;
constexpr std::size_t kMaxItemBytes = 512;
constexpr std::size_t kMaxNameBytes = 260;  // with the terminator
constexpr std::size_t kMaxReaders = 32;
constexpr DWORD kStoreMagic = 0x43475250;  // "PRGC"
constexpr DWORD kStoreVersion = 1;

struct ItemSlot {
  DWORD used;
  DWORD number;
  DWORD size;
  DWORD signals;
  DWORD last_signal;
  BYTE data[kMaxItemBytes];
};

struct JobSlot {
  DWORD used;
  DWORD generation;
  DWORD channel_slot;
  DWORD channel_generation;
  DWORD sequence;  // order of announcement on the machine
  ItemSlot items[kMaxItemsPerJob];
};

struct ChannelSlot {
  DWORD used;
  DWORD generation;
  char printer[kMaxNameBytes];
  char port[kMaxNameBytes];
};

struct StoreImage {
  DWORD magic;
  DWORD version;
  DWORD next_generation;
  DWORD next_sequence;
  ChannelSlot channels[kMaxChannels];
  JobSlot jobs[kMaxJobs];
};

// The size a PgSetItem of `item` stores: strings (items 0 and 1) their length
// with the terminator, fixed records their size; 0 for an unknown item or a
// string without a terminator within kMaxItemBytes.
DWORD ItemSize(DWORD item, const void* data);

class ChannelStore {
 public:
  // Works on `image`, initialising it when its magic is not set.
  explicit ChannelStore(StoreImage* image);
  void Attach(StoreImage* image);

  DWORD Create(const char* printer, const char* port);
  BOOL Destroy(DWORD channel);
  DWORD Open(DWORD channel, DWORD spool_job_id);
  BOOL Close(DWORD channel, DWORD job);
  BOOL SetItem(DWORD handle, DWORD job, DWORD item, const void* data);
  BOOL SignalItem(DWORD channel, DWORD job, DWORD item, DWORD value);
  BOOL GetItem(DWORD handle, DWORD job, DWORD item, void* buffer, DWORD size, DWORD* size_out);
  BOOL GetItemSignals(DWORD handle, DWORD job, DWORD item, DWORD* count);

  DWORD OpenReader(const char* printer, const char* port);
  BOOL CloseReader(DWORD reader);
  BOOL HasJobs(DWORD reader);
  DWORD NextJob(DWORD reader);
  BOOL JobAlive(DWORD reader, DWORD job);
  BOOL BeginJob(DWORD reader, DWORD job);
  BOOL EndJob(DWORD reader, DWORD job);

 private:
  struct Reader {
    bool used = false;
    DWORD generation = 0;
    DWORD channel_slot = 0;
    DWORD channel_generation = 0;
    DWORD cursor = 0;  // sequence of the last job visited
  };

  void InitialiseIfBlank();
  DWORD NextGeneration();
  ChannelSlot* FindChannel(const char* printer, const char* port, DWORD* slot);
  // The live channel a channel handle or a reader handle stands for; nullptr
  // (last error ERROR_INVALID_HANDLE) when stale or malformed.
  ChannelSlot* ChannelOfHandle(DWORD handle, DWORD* slot);
  Reader* ReaderOfHandle(DWORD handle);
  // The live job of `job` on channel `channel_slot`.
  JobSlot* JobOf(DWORD channel_slot, DWORD job);
  // The job a reader visits next: the live job of its channel with the
  // smallest sequence above the cursor.
  JobSlot* NextJobSlot(const Reader& reader, DWORD* slot);
  void FreeJob(JobSlot& job);

  StoreImage* image_;
  std::array<Reader, kMaxReaders> readers_{};
  DWORD reader_generation_ = 0;
};

}  // namespace progchan
