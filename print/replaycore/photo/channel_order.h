// Moving the three colour channels between a source or destination pixel
// layout (3 or 4 bytes a pixel, channels at any offsets) and the engine's
// R, G, B byte lines. The byte-shuffle way and the plain loop give the same
// bytes; the shuffle runs only where the processor has it.
#pragma once

#include <cstdint>

#include "pixel_layouts.h"

namespace replaycore::photo {

enum class ShuffleWay { kPlain, kByteShuffle };

// Whether this processor can run the given way.
bool ProcessorHas(ShuffleWay way);
// The fastest way this processor has.
ShuffleWay FastestShuffleWay();

// to[3i], to[3i+1], to[3i+2] = from's red, green and blue bytes of pixel i.
void GatherChannels(ShuffleWay way, const std::uint8_t* from, const ChannelOffsets& layout, std::int32_t count,
                    std::uint8_t* to);
// The channels of rgb's pixel i to their offsets in to's pixel i; any other
// byte of a pixel keeps its value.
void ScatterChannels(ShuffleWay way, const std::uint8_t* rgb, const ChannelOffsets& layout, std::int32_t count,
                     std::uint8_t* to);

}  // namespace replaycore::photo
