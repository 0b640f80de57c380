/*
 * Keeps printing channels, their jobs and the jobs' items in a shared image of fixed tables, and
 * hands out number handles instead of pointers. A channel is created first, jobs are opened on it
 * and items are set on a job; a reader, opened by printer and port, then walks the jobs in order
 * of announcement. Every handle carries a slot and a generation, and each call resolves it anew,
 * so handles to freed slots are refused. Nothing here takes a lock, so callers sharing an image
 * must serialise their calls themselves.
 */
#include "channel_store.h"

#include <algorithm>
#include <cstring>

#include "common/progchan/progchan.h"
#include "platform/errors.h"
#include "platform/last_error.h"

namespace progchan {
namespace {

enum HandleKind : DWORD { kChannelHandle = 1, kReaderHandle = 2, kJobHandle = 3 };

// Bits 28 to 31 hold the kind, 16 to 27 the slot plus one, 0 to 15 the low half of the generation.
// Job slot 2 with generation 5 gives 0x30030005. As no kind is zero, a handle is never 0, which
// leaves 0 free to mean failure.
DWORD MakeHandle(HandleKind kind, std::size_t slot, DWORD generation) {
  return (static_cast<DWORD>(kind) << 28) | (static_cast<DWORD>(slot + 1) << 16) | (generation & 0xFFFF);
}

// The slot a handle of `kind` names, or -1 when it is of another kind or out of range.
long SlotOfHandle(DWORD handle, HandleKind kind, std::size_t count) {
  if ((handle >> 28) != kind) return -1;
  DWORD slot = (handle >> 16) & 0xFFF;
  if (slot == 0 || slot > count) return -1;
  return static_cast<long>(slot - 1);
}

// A handle has room for 16 bits only, so both sides are cut to their low half.
bool GenerationMatches(DWORD handle, DWORD generation) { return (handle & 0xFFFF) == (generation & 0xFFFF); }

// Printer and port names compare without regard to case, as the spooler's do.
bool SameName(const char* stored, const char* name) {
  // The bound matters for the stored name, which may lack a terminator in a damaged image; such a
  // name matches nothing. Only ASCII letters are folded.
  for (std::size_t i = 0; i < kMaxNameBytes; ++i) {
    char a = stored[i];
    char b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
  return false;
}

// The longest name accepted is 259 characters, which is what lets Create copy it with strcpy.
bool NameFits(const char* name) { return name != nullptr && ::strnlen(name, kMaxNameBytes) < kMaxNameBytes; }

// Functions that return a handle use this too; FALSE then serves as the zero handle.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

DWORD ItemSize(DWORD item, const void* data) {
  switch (item) {
    case 0:
    case PROGITEM_DOCNAME: {
      if (data == nullptr) return 0;
      std::size_t length = ::strnlen(static_cast<const char*>(data), kMaxItemBytes);
      // A string of 511 characters still fits with its terminator; at 512 the result is 0, which
      // SetItem rejects.
      return length < kMaxItemBytes ? static_cast<DWORD>(length + 1) : 0;
    }
    case PROGITEM_JOBINFO:
      return 16;
    case PROGITEM_JOBID:
    case 100:
    case PROGITEM_STATE:
    case PROGITEM_REMAINING:
    case 200:
    case PROGITEM_COMMAND:
      return 4;
    case PROGITEM_PAPER:
      return 6;
    case PROGITEM_SHEETS:
    case PROGITEM_PROGRESS:
      return 8;
    default:
      return 0;
  }
}

ChannelStore::ChannelStore(StoreImage* image) : image_(image) { InitialiseIfBlank(); }

void ChannelStore::Attach(StoreImage* image) {
  // Readers are kept across the switch; their stored slot and generation are checked against the
  // new image at the next use.
  image_ = image;
  InitialiseIfBlank();
}

void ChannelStore::InitialiseIfBlank() {
  // An image of another version is wiped like a blank one, with all its channels and jobs.
  if (image_->magic == kStoreMagic && image_->version == kStoreVersion) return;
  std::memset(image_, 0, sizeof *image_);
  image_->magic = kStoreMagic;
  image_->version = kStoreVersion;
  image_->next_generation = 1;
  // Sequences start at 1 because a new reader's cursor is 0 and only larger sequences are visited.
  image_->next_sequence = 1;
}

DWORD ChannelStore::NextGeneration() {
  DWORD generation = image_->next_generation++;
  // Values whose low half is zero are skipped, so a live slot never has 0 in its handle's
  // generation bits: after 0xFFFF comes 0x10001. Channels and jobs draw from this one counter.
  if ((generation & 0xFFFF) == 0) generation = image_->next_generation++;
  return generation;
}

ChannelSlot* ChannelStore::FindChannel(const char* printer, const char* port, DWORD* slot) {
  for (std::size_t i = 0; i < kMaxChannels; ++i) {
    ChannelSlot& channel = image_->channels[i];
    if (channel.used && SameName(channel.printer, printer) && SameName(channel.port, port)) {
      *slot = static_cast<DWORD>(i);
      return &channel;
    }
  }
  return nullptr;
}

ChannelStore::Reader* ChannelStore::ReaderOfHandle(DWORD handle) {
  long slot = SlotOfHandle(handle, kReaderHandle, kMaxReaders);
  // Sets no last error, since ChannelOfHandle also calls this merely to find out which kind of
  // handle it has.
  if (slot < 0 || !readers_[slot].used || !GenerationMatches(handle, readers_[slot].generation)) return nullptr;
  return &readers_[slot];
}

ChannelSlot* ChannelStore::ChannelOfHandle(DWORD handle, DWORD* slot) {
  long index = SlotOfHandle(handle, kChannelHandle, kMaxChannels);
  DWORD generation = handle;
  if (index < 0) {
    Reader* reader = ReaderOfHandle(handle);
    // The slot was stored when the reader was opened; it is still bounded before it indexes the
    // image.
    if (reader == nullptr || reader->channel_slot >= kMaxChannels) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    index = static_cast<long>(reader->channel_slot);
    generation = reader->channel_generation;
  }
  ChannelSlot& channel = image_->channels[index];
  // For a reader this compares the generation noted at opening, so a reader goes stale once its
  // channel is destroyed, even if a new channel takes the same slot.
  if (!channel.used || !GenerationMatches(generation, channel.generation)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  *slot = static_cast<DWORD>(index);
  return &channel;
}

JobSlot* ChannelStore::JobOf(DWORD channel_slot, DWORD job) {
  long index = SlotOfHandle(job, kJobHandle, kMaxJobs);
  if (index >= 0) {
    JobSlot& slot = image_->jobs[index];
    const ChannelSlot& channel = image_->channels[channel_slot];
    // The job must belong to this very channel, by slot and by generation; a valid job handle used
    // with another channel is refused. The caller must have resolved channel_slot through
    // ChannelOfHandle, as it is used as an index unchecked.
    if (slot.used && GenerationMatches(job, slot.generation) && slot.channel_slot == channel_slot &&
        slot.channel_generation == channel.generation)
      return &slot;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Zeroing clears the used mark and all items together, so the next job in this slot inherits
// nothing.
void ChannelStore::FreeJob(JobSlot& job) { std::memset(&job, 0, sizeof job); }

DWORD ChannelStore::Create(const char* printer, const char* port) {
  // Both names are checked before the search and the copying below, which rely on the terminator
  // being in range.
  if (!NameFits(printer) || !NameFits(port)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD slot = 0;
  // One channel per printer and port: a second create finds the first.
  if (ChannelSlot* existing = FindChannel(printer, port, &slot))
    return MakeHandle(kChannelHandle, slot, existing->generation);
  for (std::size_t i = 0; i < kMaxChannels; ++i) {
    ChannelSlot& channel = image_->channels[i];
    if (channel.used) continue;
    std::memset(&channel, 0, sizeof channel);
    channel.used = 1;
    channel.generation = NextGeneration();
    std::strcpy(channel.printer, printer);
    std::strcpy(channel.port, port);
    return MakeHandle(kChannelHandle, i, channel.generation);
  }
  return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ChannelStore::Destroy(DWORD channel_handle) {
  // ChannelOfHandle accepts reader handles as well, so this check is what keeps a reader from
  // destroying the channel. Open, Close and SignalItem begin the same way. Creates are not
  // counted: one Destroy ends the channel for everyone holding its handle.
  if (SlotOfHandle(channel_handle, kChannelHandle, kMaxChannels) < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD slot = 0;
  ChannelSlot* channel = ChannelOfHandle(channel_handle, &slot);
  if (channel == nullptr) return FALSE;
  // Jobs are matched by slot alone, so none is left behind to occupy the table.
  for (JobSlot& job : image_->jobs)
    if (job.used && job.channel_slot == slot) FreeJob(job);
  std::memset(channel, 0, sizeof *channel);
  return TRUE;
}

DWORD ChannelStore::Open(DWORD channel_handle, DWORD spool_job_id) {
  if (SlotOfHandle(channel_handle, kChannelHandle, kMaxChannels) < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD slot = 0;
  ChannelSlot* channel = ChannelOfHandle(channel_handle, &slot);
  if (channel == nullptr) return 0;
  for (std::size_t i = 0; i < kMaxJobs; ++i) {
    JobSlot& job = image_->jobs[i];
    if (job.used) continue;
    FreeJob(job);
    job.used = 1;
    job.generation = NextGeneration();
    job.channel_slot = slot;
    job.channel_generation = channel->generation;
    // The counter covers all channels, and readers depend on it growing with each job, because
    // slots are reused in any order.
    job.sequence = image_->next_sequence++;
    DWORD handle = MakeHandle(kJobHandle, i, job.generation);
    // SetItem looks the job up by its handle, so used, generation and the channel fields must be
    // filled in before this call.
    SetItem(channel_handle, handle, PROGITEM_JOBID, &spool_job_id);
    return handle;
  }
  return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ChannelStore::Close(DWORD channel_handle, DWORD job_handle) {
  if (SlotOfHandle(channel_handle, kChannelHandle, kMaxChannels) < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD slot = 0;
  if (ChannelOfHandle(channel_handle, &slot) == nullptr) return FALSE;
  JobSlot* job = JobOf(slot, job_handle);
  if (job == nullptr) return FALSE;
  FreeJob(*job);
  return TRUE;
}

BOOL ChannelStore::SetItem(DWORD handle, DWORD job_handle, DWORD item, const void* data) {
  DWORD slot = 0;
  if (ChannelOfHandle(handle, &slot) == nullptr) return FALSE;
  JobSlot* job = JobOf(slot, job_handle);
  if (job == nullptr) return FALSE;
  DWORD size = ItemSize(item, data);
  if (data == nullptr || size == 0 || size > kMaxItemBytes) return Fail(ERROR_INVALID_PARAMETER);
  ItemSlot* target = nullptr;
  // The scan goes on past a free slot, because the item may be stored further back; stopping early
  // would store it twice. The first free slot is used only when no match turns up.
  for (ItemSlot& candidate : job->items) {
    if (candidate.used && candidate.number == item) {
      target = &candidate;
      break;
    }
    if (!candidate.used && target == nullptr) target = &candidate;
  }
  if (target == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // Overwriting an existing item skips this block and so keeps its signal count.
  if (!target->used) {
    std::memset(target, 0, sizeof *target);
    target->used = 1;
    target->number = item;
  }
  std::memcpy(target->data, data, size);
  target->size = size;
  return TRUE;
}

BOOL ChannelStore::SignalItem(DWORD channel_handle, DWORD job_handle, DWORD item, DWORD value) {
  if (SlotOfHandle(channel_handle, kChannelHandle, kMaxChannels) < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD slot = 0;
  if (ChannelOfHandle(channel_handle, &slot) == nullptr) return FALSE;
  JobSlot* job = JobOf(slot, job_handle);
  if (job == nullptr) return FALSE;
  // An item can be signalled only after it has been set; its data stays as it is.
  for (ItemSlot& candidate : job->items) {
    if (candidate.used && candidate.number == item) {
      ++candidate.signals;
      candidate.last_signal = value;
      return TRUE;
    }
  }
  return Fail(ERROR_NOT_FOUND);
}

BOOL ChannelStore::GetItem(DWORD handle, DWORD job_handle, DWORD item, void* buffer, DWORD size, DWORD* size_out) {
  DWORD slot = 0;
  if (ChannelOfHandle(handle, &slot) == nullptr) return FALSE;
  JobSlot* job = JobOf(slot, job_handle);
  if (job == nullptr) return FALSE;
  for (ItemSlot& candidate : job->items) {
    if (!candidate.used || candidate.number != item) continue;
    // The size comes from the shared image, so it is capped before it controls a copy.
    DWORD stored = std::min<DWORD>(candidate.size, kMaxItemBytes);
    // Reports the whole stored size, even if the buffer is smaller and gets only the first bytes:
    // 20 stored and a buffer of 8 copies 8 and reports 20.
    if (size_out != nullptr) *size_out = stored;
    // Asking for the size without a buffer returns before the removal below, so a command stays
    // available for the real read. Reads through a reader handle never remove it.
    if (buffer == nullptr) return TRUE;
    std::memcpy(buffer, candidate.data, std::min(stored, size));
    // The printing program takes each command once.
    if (item == PROGITEM_COMMAND && (handle >> 28) == kChannelHandle) std::memset(&candidate, 0, sizeof candidate);
    return TRUE;
  }
  if (size_out != nullptr) *size_out = 0;
  return Fail(ERROR_NOT_FOUND);
}

BOOL ChannelStore::GetItemSignals(DWORD handle, DWORD job_handle, DWORD item, DWORD* count) {
  DWORD slot = 0;
  if (count == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (ChannelOfHandle(handle, &slot) == nullptr) return FALSE;
  JobSlot* job = JobOf(slot, job_handle);
  if (job == nullptr) return FALSE;
  // On failure the count is left untouched. It grows by one per signal, so a poller can notice new
  // ones by comparing with its last value.
  for (const ItemSlot& candidate : job->items) {
    if (candidate.used && candidate.number == item) {
      *count = candidate.signals;
      return TRUE;
    }
  }
  return Fail(ERROR_NOT_FOUND);
}

DWORD ChannelStore::OpenReader(const char* printer, const char* port) {
  if (!NameFits(printer) || !NameFits(port)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD slot = 0;
  ChannelSlot* channel = FindChannel(printer, port, &slot);
  // A reader can't wait for a channel that doesn't exist yet; the caller has to try again.
  if (channel == nullptr) return Fail(ERROR_FILE_NOT_FOUND);
  for (std::size_t i = 0; i < kMaxReaders; ++i) {
    Reader& reader = readers_[i];
    if (reader.used) continue;
    reader.used = true;
    reader.generation = ++reader_generation_;
    if ((reader.generation & 0xFFFF) == 0) reader.generation = ++reader_generation_;
    reader.channel_slot = slot;
    reader.channel_generation = channel->generation;
    // Starting at 0 makes the reader visit jobs that were already open, too.
    reader.cursor = 0;
    return MakeHandle(kReaderHandle, i, reader.generation);
  }
  return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL ChannelStore::CloseReader(DWORD handle) {
  // Only the reader is looked up, so it can be closed after its channel is gone.
  Reader* reader = ReaderOfHandle(handle);
  if (reader == nullptr) return Fail(ERROR_INVALID_HANDLE);
  *reader = Reader{};
  return TRUE;
}

JobSlot* ChannelStore::NextJobSlot(const Reader& reader, DWORD* slot) {
  JobSlot* next = nullptr;
  for (std::size_t i = 0; i < kMaxJobs; ++i) {
    JobSlot& job = image_->jobs[i];
    if (!job.used || job.channel_slot != reader.channel_slot || job.channel_generation != reader.channel_generation)
      continue;
    // With jobs of sequence 7, 4 and 9 and a cursor of 4, the 7 is chosen, wherever it lies in the
    // table.
    if (job.sequence <= reader.cursor) continue;
    if (next == nullptr || job.sequence < next->sequence) {
      next = &job;
      *slot = static_cast<DWORD>(i);
    }
  }
  return next;
}

BOOL ChannelStore::HasJobs(DWORD handle) {
  Reader* reader = ReaderOfHandle(handle);
  DWORD slot = 0;
  if (reader == nullptr || ChannelOfHandle(handle, &slot) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The cursor stays put, so asking doesn't use up a job. FALSE for "no job" sets no last error,
  // unlike FALSE for a bad handle.
  return NextJobSlot(*reader, &slot) != nullptr ? TRUE : FALSE;
}

DWORD ChannelStore::NextJob(DWORD handle) {
  Reader* reader = ReaderOfHandle(handle);
  DWORD slot = 0;
  if (reader == nullptr || ChannelOfHandle(handle, &slot) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // slot held the channel's index until here and now receives the job's, which the handle below
  // needs.
  JobSlot* job = NextJobSlot(*reader, &slot);
  if (job == nullptr) return Fail(ERROR_NO_MORE_ITEMS);
  // Moving the cursor is what makes each job come up once per reader; a job closed before its turn
  // is passed over.
  reader->cursor = job->sequence;
  return MakeHandle(kJobHandle, slot, job->generation);
}

BOOL ChannelStore::JobAlive(DWORD handle, DWORD job) {
  DWORD slot = 0;
  // The reader check turns away channel handles, which ChannelOfHandle alone would accept.
  if (ReaderOfHandle(handle) == nullptr || ChannelOfHandle(handle, &slot) == nullptr)
    return Fail(ERROR_INVALID_HANDLE);
  // For a job that is gone, JobOf sets ERROR_INVALID_HANDLE, the same error as for a stale reader.
  return JobOf(slot, job) != nullptr ? TRUE : FALSE;
}

// Beginning a job only tests that it is alive; no state is recorded, so it may be repeated.
BOOL ChannelStore::BeginJob(DWORD handle, DWORD job) { return JobAlive(handle, job); }

BOOL ChannelStore::EndJob(DWORD handle, DWORD job) {
  (void)job;
  // The job isn't looked up, so ending succeeds even when the printing program has already closed
  // it.
  return ReaderOfHandle(handle) != nullptr ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

}  // namespace progchan
