/*
 * Runs the progress reporting of one job from start to end, between the job's source and the
 * channel. RunProgress waits for a spooler job id, opens the bridge, publishes the fixed items
 * once and then repeats RunProgressCycle until printing is done. Progress flows out through the
 * bridge's items, and commands come back by the same way and are applied to the source. Values go
 * out as little-endian bytes.
 */
#include "progress/progress_publisher.h"

#include <memory>
#include <new>
#include <string>

#include "platform/byte_order.h"
#include "platform/clock.h"

namespace jobkeep {
namespace {

enum ProgressCommand : DWORD { kCommandPause = 1, kCommandResume = 2, kCommandCancel = 3 };

void SleepFor(const ProgressTiming& timing, DWORD ms) {
  if (timing.sleep) timing.sleep(ms);
  else Sleep(ms);
}

}  // namespace

void PublishJobItems(ProgressSource& source, CProgressBridge& bridge) {
  const std::string document = source.GetDocumentName();
  WORD paper_size = 0, media_type = 0, default_source = 0;
  source.GetPaperInfo(&paper_size, &media_type, &default_source);
  BYTE paper[6];
  // The order is the reverse of GetPaperInfo's: source 7, media 1 and size 9 give 07 00 01 00 09
  // 00. SetItem passes no length, so the layout and size of each buffer must be what the item's
  // reader expects.
  platform::store_le16(paper, default_source);
  platform::store_le16(paper + 2, media_type);
  platform::store_le16(paper + 4, paper_size);
  const SYSTEMTIME start = source.GetSpoolStartTime();
  // The order is that of SYSTEMTIME itself, with the day of the week before the day.
  const WORD fields[8] = {start.wYear, start.wMonth,  start.wDayOfWeek, start.wDay,
                          start.wHour, start.wMinute, start.wSecond,    start.wMilliseconds};
  BYTE job_info[16];
  for (int i = 0; i < 8; ++i) platform::store_le16(job_info + 2 * i, fields[i]);
  BYTE state[4];
  platform::store_le32(state, kProgressStatePrinting);

  bridge.SetItem(PROGITEM_DOCNAME, document.c_str());
  bridge.SetItem(PROGITEM_PAPER, paper);
  bridge.SetItem(PROGITEM_STATE, state);
  bridge.SetItem(PROGITEM_JOBINFO, job_info);
  // Signalled only after all four are written, so whoever wakes on the first finds the others in
  // place.
  for (DWORD item : {PROGITEM_DOCNAME, PROGITEM_PAPER, PROGITEM_STATE, PROGITEM_JOBINFO}) bridge.SignalItem(item, 1);
}

bool RunProgressCycle(ProgressSource& source, CProgressBridge& bridge) {
  ProgressReading reading{};
  const DWORD flags = source.ComputeProgress(reading);
  // Asked after the computation, so a job that ended meanwhile publishes nothing more and takes no
  // command.
  if (source.IsPrintingDone()) return false;
  BYTE pair[8];
  if (flags & kProgressUnits) {
    platform::store_le32(pair, reading.units.done);
    platform::store_le32(pair + 4, reading.units.total);
    bridge.SetItem(PROGITEM_SHEETS, pair);
    bridge.SignalItem(PROGITEM_SHEETS, 1);
  }
  if (flags & kProgressPerMille) {
    platform::store_le32(pair, reading.per_mille.done);
    platform::store_le32(pair + 4, reading.per_mille.total);
    bridge.SetItem(PROGITEM_PROGRESS, pair);
    bridge.SignalItem(PROGITEM_PROGRESS, 1);
  }
  // Without an estimate the item keeps its earlier value; -1 would otherwise go out as 0xFFFFFFFF.
  if ((flags & kProgressRemaining) && reading.remaining >= 0) {
    BYTE remaining[4];
    platform::store_le32(remaining, static_cast<DWORD>(reading.remaining));
    bridge.SetItem(PROGITEM_REMAINING, remaining);
    bridge.SignalItem(PROGITEM_REMAINING, 1);
  }
  BYTE command[4] = {};
  DWORD size = 0;
  // Only a full four-byte value counts as a command; unknown numbers are ignored.
  if (bridge.GetItem(PROGITEM_COMMAND, command, sizeof command, &size) && size == sizeof command) {
    switch (platform::load_le32(command)) {
      case kCommandPause: source.Pause(); break;
      case kCommandResume: source.Resume(); break;
      // Reason 0 is what the queue words as a cancel from the spooler or the progress window.
      case kCommandCancel: source.Abort(0, 0); break;
      default: break;
    }
  }
  BYTE state[4];
  // Read after the command, so a pause or resume applied above already shows in this cycle's
  // state.
  platform::store_le32(state, source.IsPaused() ? kProgressStatePaused : kProgressStatePrinting);
  bridge.SetItem(PROGITEM_STATE, state);
  return true;
}

int RunProgress(ProgressSource& source, const ProgressTiming& timing) {
  DWORD job_id = 0;
  do {
    job_id = source.GetProgressJobId();
    if (source.IsPrintingDone()) return 0;
    // Also sleeps once after the id is found, since the loop tests it afterwards. A job that ends
    // before it has an id returns 0.
    SleepFor(timing, timing.wait_ms);
  } while (job_id == 0);

  std::unique_ptr<CProgressBridge> bridge(new (std::nothrow)
                                              CProgressBridge(source.GetPrinterName(), source.GetOutputName(), job_id));
  if (!bridge) return 0;
  if (!bridge->LoadChannelLibrary()) {
    bridge->Close();
    return 0;
  }
  // The result is not checked: if no job was opened, the item calls do nothing, the loop still
  // runs until printing is done, and the return is 1.
  bridge->OpenChannel();
  PublishJobItems(source, *bridge);
  while (!source.IsPrintingDone()) {
    if (!RunProgressCycle(source, *bridge)) break;
    SleepFor(timing, timing.cycle_ms);
  }
  bridge->Close();
  return 1;
}

}  // namespace jobkeep
