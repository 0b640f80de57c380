// One document of the printer-command generator stand-in: reads the job and
// page information structures, halftones each band (or checksums it) and
// writes the raster command stream, framed as page-data records, through the
// engine's write callback.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/replaycore/replaycore.h"
#include "halftoner.h"
#include "raster_stream.h"

namespace cmdgen {

// Fields of the 92-byte job information structure the stream needs.
struct JobSettings {
  bool colour = false;
  std::uint32_t x_resolution = 0, y_resolution = 0;
  std::uint32_t paper_width = 0, paper_height = 0;
  std::uint32_t copies = 0;
};
JobSettings ReadJobInfo(const void* job_info);
PageStart ReadPageInfo(const void* page_info, std::uint32_t number);

class Generator {
 public:
  Generator(StreamMode mode, const VornInitBlock& init) : mode_(mode), init_(init) {}

  // Each returns 0, or a nonzero code with error() saying why.
  int Open(const JobSettings& job);
  int Reset(const JobSettings& job, const VornInitBlock& init);
  int StartPage(const PageStart& page);
  int Band(const VornRect& dirty, const VornPlane& plane0, const VornPlane* plane1, const VornRect& band);
  int EndPage(bool cancelled);
  int Close();

  std::uint32_t pages() const { return pages_; }
  const std::string& error() const { return error_; }

 private:
  int Emit(std::uint16_t section, const std::vector<std::uint8_t>& block);
  int EmitHeader();
  int Fail(int code, std::string why);
  int BandPlanes(const Rect& band, const Rect& dirty, const VornPlane& plane0);
  int BandChecksums(const Rect& band, const Rect& dirty, const VornPlane& plane0, const VornPlane* plane1);

  StreamMode mode_;
  VornInitBlock init_;
  JobSettings job_;
  Halftoner halftoner_;
  bool in_page_ = false;
  std::uint32_t pages_ = 0;
  std::string error_;
  std::vector<std::uint8_t> frame_, block_, plane_rows_;
};

}  // namespace cmdgen
