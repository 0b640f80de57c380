/*
 * Runs one segment of a line through the kernel that suits a halftone context. The context is
 * locked for the whole call, the segment is checked against the line width, and the source is
 * widened into the context's own buffer when pixels repeat. Kernel choice is made afresh on each
 * call from the context, and KernelFor exposes the same choice without running anything.
 */
#include "halftone/dispatcher.h"

#include <cstring>

#include "halftone/halftone_setup.h"
#include "kernels/kernels.h"
#include "support/blocks.h"

namespace inkdither {
namespace {

// Writes n pixels into the replicated line, each source pixel repeat times.
void ReplicateLine(const HalftoneContext& ctx, const std::uint8_t* source, std::uint32_t n) {
  const std::size_t bpp = static_cast<std::size_t>(ctx.bytes_per_source_pixel);
  std::uint8_t* out = ctx.replicated();
  const std::uint32_t repeat = static_cast<std::uint32_t>(ctx.repeat_factor);
  std::uint32_t written = 0;
  while (written < n) {
    // The second test cuts the last group short: with repeat 3 and n 7 the groups are 3, 3 and 1.
    // The repeat must be at least 1, or written would never advance.
    for (std::uint32_t r = 0; r < repeat && written < n; ++r, ++written) std::memcpy(out + written * bpp, source, bpp);
    source += bpp;
  }
}

}  // namespace

// Answers kCount when the lock fails or the set-up is not finished.
KernelId KernelFor(HGLOBAL handle) {
  auto* ctx = static_cast<HalftoneContext*>(LockHandle(handle));
  if (!ctx) return KernelId::kCount;
  std::int32_t flag;
  KernelId id = ctx->state == HalftoneState::kReady ? ChooseKernel(*ctx, flag) : KernelId::kCount;
  UnlockHandle(handle);
  return id;
}

DWORD HalftoneLine(HGLOBAL handle, const unsigned char* source, unsigned char* destination, int plane_stride,
                   int bit_position, unsigned count, unsigned start_x, int enable, int line_y, int option) {
  auto* ctx = static_cast<HalftoneContext*>(LockHandle(handle));
  if (!ctx) return CM_ERR_LOCK;
  // Releases the lock on every return below; it is declared after the null check, so a failed lock
  // is not undone.
  struct Unlock {
    HGLOBAL h;
    ~Unlock() { UnlockHandle(h); }
  } unlock{handle};
  // Tables exist only once the set-up has answered -1.
  if (ctx->state != HalftoneState::kReady) return CM_ERR_RESOURCE;
  const std::uint32_t width = static_cast<std::uint32_t>(ctx->params.line_width);
  // Subtracting avoids the wrap that start_x + count could have, and the first test keeps width -
  // count from going below zero.
  if (count > width || start_x > width - count) return CM_ERR_SEGMENT;
  const std::int32_t bits = ctx->params.bits_per_pixel == 2 ? 2 : 1;
  // The position counts pixels within a byte: 0 to 7 at one bit, 0 to 3 at two.
  if (bit_position < 0 || bit_position >= 8 / bits) return CM_ERR_PARAM;
  std::int32_t mode_flag;
  const KernelId kernel = ChooseKernel(*ctx, mode_flag);
  if (kernel == KernelId::kCount) return CM_ERR_MODE;
  if (count > 0 && (!source || !destination)) return CM_ERR_PARAM;

  const std::uint8_t* line = source;
  if (ctx->repeat_factor != 1) {
    // With pixel doubling in the kernel, the last of an odd count still needs its source pixel.
    const std::uint32_t n = ctx->params.replication == 1 ? (count + 1) / 2 : count;
    ReplicateLine(*ctx, source, n);
    line = ctx->replicated();
  }
  KernelArgs args{ctx, line, destination, plane_stride, bit_position, count, start_x, enable,
                  static_cast<std::uint32_t>(line_y), mode_flag, option};
  return RunKernel(kernel, args);
}

}  // namespace inkdither
