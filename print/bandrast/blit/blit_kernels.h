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
// so each byte costs a fixed handful of bitwise operations. A null s or p
// stands for an index that does not use the source or the pattern.
void Rop3Row(std::uint8_t* d, const std::uint8_t* s, const std::uint8_t* p, std::size_t n, unsigned index);

// The general evaluation of an index that reads at most one operand, in place:
// d holds that operand (pattern, source or destination), whose bit stands at
// `weight` (4, 2 or 1) in the truth table; weight 0 for an index that reads
// none. Each byte becomes the index's bit 0 where it was 0 and its bit
// `weight` where it was 1.
void Rop3UnaryRow(std::uint8_t* d, std::size_t n, unsigned index, unsigned weight);

// The truth-table weight of the one operand an index reads: 4 pattern, 2
// source, 1 destination, 0 none; -1 when it reads two or more.
int SingleOperandWeight(unsigned index);

}  // namespace bandrast
