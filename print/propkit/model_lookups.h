// Questions about the printer model answered from its loaded data, and the
// operations that keep a device mode consistent with it: paper sizes and
// margins, the page recomputation, the print-mode fields, source switches,
// the poster and scale limits and the watermark's place on the page.
#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "devmode.h"
#include "model_data.h"
#include "services.h"

namespace propkit {

using Margins = std::array<std::int32_t, 4>;  // left, top, right, bottom

// The source record whose id is dmDefaultSource: its index, or -1.
int CurrentSourceIndex(const DevMode& devmode, const ModelData& model);
// The current resolution record (mode copy's resolution index, offset 384), or nullptr.
const ResolutionRecord* CurrentResolution(const DevMode& devmode, const ModelData& model);
// The current source record (offset 372), or nullptr.
const SourceRecord* SelectedSource(const DevMode& devmode, const ModelData& model);

// Width and length of a paper in 1/360 inch.
std::pair<std::int32_t, std::int32_t> PaperSize(const DevMode& devmode, const ModelData& model, int paper_id);
Margins PaperMargins(const DevMode& devmode, const ModelData& model, int paper_id);
// Margins for the info structure: without the 180-degree exchange; centring as asked.
Margins PaperMarginsForInfo(const DevMode& devmode, const ModelData& model, int paper_id, bool second_margins,
                            bool even_top_bottom);
int PapersOfCurrentSource(const DevMode& devmode, const ModelData& model, std::vector<int>* ids);
int OfferedSources(Services& services, const DevMode& devmode, const ModelData& model, std::vector<int>* ids);
void LargestUserSize(const DevMode& devmode, const ModelData& model, int& width, int& length);
void SmallestUserSize(const DevMode& devmode, const ModelData& model, int& width, int& length);

// Layout kind 0-8 from the layout code and the scaling bits.
int LayoutKind(const DevMode& devmode);
bool FitToPaper(const DevMode& devmode);
// Layout code with 0 read as 1.
int EffectiveLayoutCode(const DevMode& devmode);

// Derives every pixel size of the device mode (offsets 266-335) from its paper, resolution and layout.
void RecomputePage(DevMode& devmode, const ModelData& model, int flag);

void ChooseResolutionHalftoneMedia(DevMode& devmode, const ModelData& model);
void SetMediaIndex(DevMode& devmode, const ModelData& model);
void ResolutionFromMode(DevMode& devmode, const ModelData& model);
void ColourFromMode(DevMode& devmode);
void ApplySourceSwitches(DevMode& devmode, const ModelData& model, int source_index);
void UpdatePaperRuleBit(DevMode& devmode, const ModelData& model);
void ApplyPosterLimit(DevMode& devmode);
void ApplyScaleLimit(DevMode& devmode, const ModelData& model);
// Dither type of the halftone record whose code equals offset 396, plus the resolution code.
std::optional<int> DitherType(const DevMode& devmode, const ModelData& model);

void SelectWatermark(DevMode& devmode, const ModelData& model, long entry);
void CheckWatermark(DevMode& devmode, const ModelData& model);
void LayoutWatermark(Services& services, DevMode& devmode, const ModelData& model);
// Watermark entry of the table, or a zero entry for an index outside it.
WatermarkEntry WatermarkAt(const ModelData& model, long index);

void WidenByResolutionCode(const DevMode& devmode, std::int64_t& x, std::int64_t& y);
// 0 normal, 1 mirrored, 2 turned and mirrored, 3 turned.
int RotationCode(const DevMode& devmode);

// The factory default device mode of the model named by driver_name.
std::optional<DevMode> DefaultDevMode(Services& services, const std::string& printer, const std::string& driver_name);

}  // namespace propkit
