// Byte-wise row kernels of the blits: d is the band row, s the source row and
// p the pattern row, all already in band byte order and n bytes long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bandrast {

using BlitKernel = void (*)(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);

void KernelNotSrcErase(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelSrcErase(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelSrcInvert(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelSrcAnd(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelMergePaint(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelSrcPaint(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelPatInvert(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelMergeCopy(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelPatPaint(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void KernelDspdxax(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n);
void InvertRow(std::uint8_t* d, std::size_t n);

// The general evaluation of a ROP index: for each bit, the index's bit number
// 4p + 2s + d. Written as pattern-selected functions of source and destination
// so each byte costs a fixed handful of bitwise operations. A null p stands
// for an index that does not use the pattern.
void Rop3Row(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n, unsigned index);

}  // namespace bandrast
