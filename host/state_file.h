// The save-state file of the numbered save states: the console's registers
// and address spaces as the file format fixes them, byte for byte.
//
//   0       P, A, X, Y, SP (a byte each)
//   5       PC as a little-endian signed 64-bit integer
//   13      the CPU's address space, $0000-$FFFF
//   65,549  the PPU's address space, $0000-$3FFF
//   81,933  the board's 256-byte block (serialize/deserialize; bytes the
//           board does not write are zero)
#pragma once

#include <cstdio>

namespace NES {
class CPU;
class PPU;
class APU;
} // namespace NES

namespace state_file {

// Writes the whole file. `ppu` may be null (its bytes are then zero).
void write(FILE *file, NES::CPU &cpu, NES::PPU *ppu, NES::APU *apu);
// Reads a whole file first and applies it only when it is complete and its
// PC is an address; otherwise nothing changes and the result is false. The
// board's block is put back last, after everything else is in place.
bool read(FILE *file, NES::CPU &cpu, NES::PPU *ppu, NES::APU *apu);

} // namespace state_file
