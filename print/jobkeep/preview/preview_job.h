// What the preview bridge asks of the job controller: the job's names and
// counts, the replay options of a sheet's print properties, the sheets'
// journals and properties for rendering, and the preview's results (page
// selection, watermark). Every call locks the controller itself.
#pragma once

#include <string>
#include <vector>

#include "bindings/replay_module.h"
#include "platform/records.h"
#include "sequencing/pass_cursor.h"
#include "sheets/job_sheets.h"

namespace jobkeep {

// Replay option 2's 60-byte form, as DWORDs.
constexpr int kGeometryBlockWords = 15;
// Replay option 4: at most 25 entries of 84 bytes.
constexpr int kPreviewLayoutEntrySize = 84;
constexpr int kPreviewLayoutTableSize = 25 * kPreviewLayoutEntrySize;
constexpr int kOptionPathSize = 260;

class PreviewJob {
 public:
  virtual ~PreviewJob() = default;

  virtual bool IsAborting() = 0;
  virtual int AllSheetsKnown() = 0;
  // Reads new complete sheets from the journal; false when memory ran out.
  virtual bool LoadNewSheets() = 0;
  virtual int GetSheetsLoaded() = 0;
  virtual int GetTileCount() = 0;
  virtual int GetPagesPerSheet() = 0;
  virtual DWORD GetCopies() = 0;
  virtual int IsReverseOrder() = 0;
  virtual int IsCopyDocumentMode() = 0;
  virtual std::string GetPrinterName() = 0;
  virtual std::string GetOutputName() = 0;
  virtual std::string GetDocumentName() = 0;
  virtual ReplayJobHandle GetReplayJob() = 0;
  // A string of the printer's catalogue; empty when absent.
  virtual std::string GetCatalogueString(int id) = 0;

  // Replay options of sheet `sheet`. A sheet at or beyond those loaded gives
  // 0, or -1 as a read result.
  // The larger of the two resolutions.
  virtual int GetResolution(int sheet) = 0;
  // Margins and printable size brought to the higher resolution; 0 when
  // they cannot be read.
  virtual int GetMargins(int sheet, RECT* margins) = 0;
  virtual int GetPrintableSize(int sheet, SIZE* size) = 0;
  // The 60-byte form of option 2; 0 when it cannot be read (block zeroed).
  virtual int GetGeometryBlock(int sheet, DWORD* block) = 0;
  virtual int GetRotation(int sheet) = 0;
  virtual int GetAutoRotate(int sheet) = 0;
  // The bytes of the layout table read into `buffer`, -1 on failure.
  virtual int GetLayoutTable(int sheet, BYTE* buffer, int size) = 0;
  // Option 17 is 1 or 2.
  virtual int IsMirrored(int sheet) = 0;
  // Option 0 is 2.
  virtual int GetColourModeFlag(int sheet) = 0;
  // The first sheet's option 14 (8-byte form) allows editing.
  virtual int CanEditWatermark() = 0;
  // 260-byte paths of options 18, 20 and 21: the bytes read, -1 on failure.
  virtual int GetWatermarkFilePath(int sheet, char* buffer) = 0;
  virtual int GetWatermarkLibraryPath(int sheet, char* buffer) = 0;
  virtual int GetWatermarkResourcePath(int sheet, char* buffer) = 0;

  // The job's 814-byte watermark block: 0 without the watermark option.
  virtual int GetWatermark(WatermarkBlock* block) = 0;
  virtual void SetWatermark(const WatermarkBlock& block) = 0;
  virtual void AddPageSelection(const SelectionEntry& entry) = 0;
  virtual HGLOBAL GetSheetProps(int sheet) = 0;
  virtual bool GetSheetJournals(int sheet, std::vector<ReplayJournalHandle>* journals) = 0;
};

}  // namespace jobkeep
