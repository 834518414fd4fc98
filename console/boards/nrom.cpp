#include "console/boards/nrom.h"

#include "console/cpu.h"

namespace NES {

// The PRG fills $8000-$FFFF. An image of 16 KiB up to 32 KiB - 1 answers at
// $C000-$FFFF through $8000-$BFFF (the CPU folds the address); a smaller one
// repeats over the whole window.
void NROM::place_prg(CPU *cpu) {
    const int32_t size = cpu->rom->prg_size;
    cpu->fold_upper_prg = size >= 16384 && size <= 32767;
    copy_prg(cpu, 0x8000, 0, cpu->fold_upper_prg ? 16 : 32);
}

} // namespace NES
