/*
 * Gathers what a job needs to know before it starts and decides how its page data travels.
 * ReadJobNames comes first: it takes the names from the journal and classifies the port.
 * ReadJobOptions then reads the print properties into the same JobSettings, may add a flag to the
 * option word and uses the port result to choose the route, so the two cannot change places. Both
 * fill the settings as they go, so after an error the record is partly written.
 */
#include "controller/job_settings.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controller/disk_space.h"
#include "controller/port_classification.h"
#include "output/port_writer.h"
#include "platform/byte_order.h"
#include "platform/records.h"

namespace jobkeep {
namespace {

constexpr int kLayoutEntrySize = 84;
// Room for kMaximumPositions entries: 25 times 84 is 2100, and the last entry starts at offset
// 2016.
constexpr int kLayoutTableSize = 2100;
constexpr std::size_t kDevModePaperSize = offsetof(DEVMODEA, dmPaperSize);
constexpr std::size_t kDevModeDefaultSource = offsetof(DEVMODEA, dmDefaultSource);
constexpr std::size_t kDevModeMediaType = offsetof(DEVMODEA, dmMediaType);

// A 4-byte replay option; `fallback` when the read fails.
DWORD ReadOption(CPrintPropsModule& module, HGLOBAL props, int id, DWORD fallback = 0) {
  DWORD value = 0;
  // Only a full 4-byte answer counts; a shorter one gives the fallback even if part of the value
  // was written.
  return module.Get_ReplayOption(props, id, 1, &value, sizeof value) == sizeof value ? value : fallback;
}

}  // namespace

OutputRoute ChooseOutputRoute(bool printer_port, bool page_files_allowed, DWORD copies, bool copy_document) {
  if (printer_port) {
    // Page files pay off when the output repeats them: a port job of 3 copies writes them once,
    // while a single copy goes through the pipe.
    if (page_files_allowed && copies != 1) return {SPLKIND_FILE, false, true};
    return {SPLKIND_PIPE, true, false};
  }
  return {copy_document ? SPLKIND_FILEAPPEND : SPLKIND_FILE, false, false};
}

JobSettingsError ReadJobNames(CJournal& journal, CSpoolIoModule& spool, JobSettings* settings) {
  const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
  settings->properties_path = text(journal.GetSheetPropertiesPath(0));
  settings->printer_name = text(journal.Lookup(kKeyPrinterName, true));
  const std::string output = text(journal.GetOutputName());
  settings->document_name = text(journal.Lookup(kKeyDocumentName, true));
  // The key's own value decides: a full path is built even from an empty name.
  const bool has_draw_object = !text(journal.Lookup(kKeyDrawObject, true)).empty();
  settings->draw_object_path = has_draw_object ? text(journal.GetDrawObjectPath()) : std::string();
  if (settings->properties_path.empty() || settings->printer_name.empty() || output.empty() ||
      settings->draw_object_path.empty()) {
    return JobSettingsError::kMissingKey;
  }
  const PortClassification port = ClassifyPort(output.c_str(), spool);
  // The classified name replaces the journal's, so "lpt1" can become the spooler's own "LPT1:".
  settings->output_name = port.output_name;
  settings->port_class = port.port_class;
  settings->option_word = journal.GetSysPrintOption();
  // Class 1 and class -1 both count as a printer port; only 0 means a file.
  settings->printer_port = port.port_class != 0;
  return JobSettingsError::kNone;
}

JobSettingsError ReadJobOptions(CPrintPropsModule& module, HGLOBAL props, const char* spool_path,
                                JobSettings* settings) {
  if (props == nullptr) return JobSettingsError::kNoProperties;
  settings->copies = ReadOption(module, props, 7);
  // The sign picks the meaning. 0xFFFFFFFC is -4, one page spread over 4 tiles; 4 is four pages on
  // one sheet. -25 is the lowest value accepted, since tile_selected has 25 entries and the loop
  // below writes one per tile.
  const auto layout = static_cast<std::int32_t>(ReadOption(module, props, 3));
  settings->tile_selected.fill(0);
  if (layout < 0) {
    // More tiles than a sheet record holds cannot be tracked; the job is refused.
    if (layout < -kMaximumPositions) return JobSettingsError::kTooManyPositions;
    settings->positions_per_sheet = -layout;
    settings->pages_per_sheet = 1;
  } else {
    settings->positions_per_sheet = 1;
    // 0 stands for a plain sheet of one page.
    settings->pages_per_sheet = layout > 0 ? layout : 1;
  }
  if (settings->positions_per_sheet > 1) {
    // The table starts zeroed, so an entry the module does not write counts as not selected.
    std::vector<BYTE> table(kLayoutTableSize);
    module.Get_ReplayOption(props, 4, 1, table.data(), kLayoutTableSize);
    settings->selected_positions = 0;
    for (int i = 0; i < settings->positions_per_sheet; ++i) {
      // The first 4 bytes of an entry are its selection; tile 2 is read at offset 168. Any nonzero
      // value is stored as 1, so flags 1, 0, 1 add up to 2 selected positions.
      settings->tile_selected[i] = platform::load_le32(table.data() + i * kLayoutEntrySize) != 0;
      settings->selected_positions += settings->tile_selected[i];
    }
  } else {
    settings->tile_selected[0] = 1;
    settings->selected_positions = 1;
  }
  bool page_files = ReadOption(module, props, 5) != 0;
  const int room = CheckDiskSpace(ReadOption(module, props, 19), spool_path);
  if (!(room & kSpoolDriveHasRoom)) page_files = false;
  // Adds to the option word that ReadJobNames assigned; run later, that assignment would wipe the
  // flag.
  if (!(room & kWindowsDriveHasRoom)) settings->option_word |= kDirectOutputFlag;
  settings->publish_progress = ReadOption(module, props, 10);
  settings->preview = ReadOption(module, props, 11);
  settings->reverse = ReadOption(module, props, 9);
  settings->collate = ReadOption(module, props, 8);
  settings->watermark = ReadOption(module, props, 14);
  settings->copy_document = ReadOption(module, props, 16);
  settings->writer_option = ReadOption(module, props, 24, 1);
  if (settings->copy_document) page_files = false;
  const int devmode_size = module.Get_DevModeProperty(props, nullptr);
  if (devmode_size > 0) {
    // The buffer reaches at least to the end of the media type, so the three loads below stay
    // inside it even for a short device mode. If the second read fails, the defaults in
    // JobSettings stay.
    std::vector<BYTE> devmode(static_cast<std::size_t>(devmode_size) < kDevModeMediaType + 4
                                  ? kDevModeMediaType + 4
                                  : static_cast<std::size_t>(devmode_size));
    if (module.Get_DevModeProperty(props, devmode.data()) > 0) {
      settings->paper_size = platform::load_le16(devmode.data() + kDevModePaperSize);
      settings->default_source = platform::load_le16(devmode.data() + kDevModeDefaultSource);
      settings->media_type = static_cast<WORD>(platform::load_le32(devmode.data() + kDevModeMediaType));
    }
  }
  settings->route = ChooseOutputRoute(settings->printer_port, page_files, settings->copies, settings->copy_document);
  return JobSettingsError::kNone;
}

}  // namespace jobkeep
