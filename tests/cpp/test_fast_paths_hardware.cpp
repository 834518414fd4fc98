// The hardware profile's fast paths against lock-step single_cycle, on
// small programs: wait loops counted at once beside the APU's events, on
// PPUSTATUS and on the data latch, a look-alike of a counted wait, OAM DMA
// without catch-ups, board and PPUCTRL writes that leave the PPU behind.
#include <vector>

#include <gtest/gtest.h>

#include "lock_step.h"

// Waits while the APU acts on its own: the DMC fetching a looped sample
// (each fetch halts the CPU for 3 or 4 cycles) and the frame sequencer
// raising its IRQ, whose handler ends the wait on a RAM byte; the wait's
// branch back crosses a page (a round of 7 cycles, not 6). Counting a
// wait's rounds must stop short of every fetch and of the IRQ, as running
// them does. (The hardware profile's APU: the standard one raises no frame
// IRQ.)
TEST(FastPaths, HardwareWaitsBesideTheApuEqualLockStep) {
    std::vector<uint8_t> program = {
        0xA9, 0x4F, 0x8D, 0x10, 0x40, // $8000 LDA #$4F, STA $4010: loop, fastest rate
        0xA9, 0x00, 0x8D, 0x12, 0x40, // $8005 LDA #0, STA $4012: sample at $C000
        0xA9, 0x03, 0x8D, 0x13, 0x40, // $800A LDA #3, STA $4013: 49 bytes
        0xA9, 0x10, 0x8D, 0x15, 0x40, // $800F LDA #$10, STA $4015: DMC on
        0xA9, 0x00, 0x8D, 0x17, 0x40, // $8014 LDA #0, STA $4017: frame IRQ on
        0x58,                         // $8019 CLI
        0x4C, 0xFD, 0x80,             // $801A JMP $80FD
    };
    program.resize(0x130, 0xEA);
    const std::vector<uint8_t> wait = {
        0xA5, 0x10, 0xF0, 0xFC, // $80FD LDA $10, BEQ $80FD (from $8101: another page)
        0xA9, 0x00, 0x85, 0x10, // $8101 LDA #0, STA $10
        0xE6, 0x12,             // $8105 INC $12
        0x4C, 0xFD, 0x80,       // $8107 JMP $80FD
    };
    std::copy(wait.begin(), wait.end(), program.begin() + 0xFD);
    const std::vector<uint8_t> handlers = {
        0xE6, 0x10, 0xE6, 0x11, // $8120 IRQ: INC $10, INC $11
        0xAD, 0x15, 0x40, 0x40, // $8124 LDA $4015 (acknowledged), RTI
        0x40,                   // $8128 NMI: RTI
    };
    std::copy(handlers.begin(), handlers.end(), program.begin() + 0x120);
    uint8_t ram[16];
    program_equals_lock_step(program, 0x8128, 0x8120, "beside_apu", ram, NES::Accuracy::hardware);
    EXPECT_GT(ram[1], 20) << "frame IRQs taken";
    EXPECT_GT(ram[2], 20) << "waits ended by the IRQ";
}

// Waits on PPUSTATUS while rendering: for the vertical blank (BIT, BPL),
// for the sprite 0 hit to clear and then to come (BIT, BVS / BVC; sprite 0
// on lines 100-107), and for the overflow (LDA, AND #$20, BEQ; nine sprites
// on lines 150-157). runFrame counts their rounds while the flags cannot
// change; each round's read keeps the data latch's bits 5-7 fresh, the
// vertical blank wait's first read clears the flag. The states must stay
// those of lock-step.
TEST(FastPaths, HardwareStatusWaitsEqualLockStep) {
    const std::vector<uint8_t> program = {
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $8000 BIT $2002, BPL $8000: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $8005 BIT $2002, BPL $8005
        0xA2, 0x00, 0xA9, 0xFF,             // $800A LDX #0, LDA #$FF
        0x9D, 0x00, 0x02, 0xE8, 0xD0, 0xFA, // $800E STA $0200,X, INX, BNE: all Y $FF
        0xA9, 0x63, 0x8D, 0x00, 0x02,       // $8014 LDA #99, STA $0200: sprite 0 Y
        0xA9, 0x32, 0x8D, 0x03, 0x02,       // $8019 LDA #50, STA $0203: X
        0xA9, 0x00, 0x8D, 0x01, 0x02,       // $801E LDA #0, STA $0201: tile 0
        0x8D, 0x02, 0x02,                   // $8023 STA $0202: attributes 0
        0xA2, 0x24, 0xA9, 0x95,             // $8026 LDX #36, LDA #149
        0x9D, 0x00, 0x02, 0xCA, 0xCA, 0xCA, // $802A STA $0200,X, DEX x 4
        0xCA, 0xD0, 0xF7,                   // $8030 BNE $802A: entries 1-9 Y 149
        0xA9, 0x02, 0x8D, 0x14, 0x40,       // $8033 LDA #2, STA $4014: OAM DMA
        0xA9, 0x1E, 0x8D, 0x01, 0x20,       // $8038 LDA #$1E, STA $2001: both layers
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $803D BIT $2002, BPL $803D: vertical blank
        0xE6, 0x10,                         // $8042 INC $10
        0x2C, 0x02, 0x20, 0x70, 0xFB,       // $8044 BIT $2002, BVS $8044: hit clear
        0x2C, 0x02, 0x20, 0x50, 0xFB,       // $8049 BIT $2002, BVC $8049: the hit
        0xE6, 0x11,                         // $804E INC $11
        0xAD, 0x02, 0x20, 0x29, 0x20,       // $8050 LDA $2002, AND #$20
        0xF0, 0xF9,                         // $8055 BEQ $8050: the overflow
        0xE6, 0x12, 0x4C, 0x3D, 0x80,       // $8057 INC $12, JMP $803D
        0x40,                               // $805C NMI, IRQ: RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x805C, 0x805C, "status_waits", ram, NES::Accuracy::hardware);
    EXPECT_GT(ram[0], 30) << "vertical blanks seen";
    EXPECT_GT(ram[1], 30) << "sprite 0 hits seen";
    EXPECT_GT(ram[2], 30) << "overflows seen";
}

// A PPUSTATUS read answers bits 0-4 from the PPU's data latch, whose bits
// fade about 0.6 s after they were last driven with 1. A wait for them to
// fade (a $FF write to $2002, then BIT $2002 with A = $1F until Z) must not
// have its rounds counted past the moment a bit fades: about 36 frames.
TEST(FastPaths, HardwareLatchDecayWaitEqualsLockStep) {
    const std::vector<uint8_t> program = {
        0x2C, 0x02, 0x20, 0x10, 0xFB, // $8000 BIT $2002, BPL $8000: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB, // $8005 BIT $2002, BPL $8005
        0xA9, 0xFF, 0x8D, 0x02, 0x20, // $800A LDA #$FF, STA $2002: the latch all 1
        0xA9, 0x1F,                   // $800F LDA #$1F
        0x2C, 0x02, 0x20, 0xD0, 0xFB, // $8011 BIT $2002, BNE $8011: until bits 0-4 fade
        0xE6, 0x10, 0x4C, 0x0A, 0x80, // $8016 INC $10, JMP $800A
        0x40,                         // $801B NMI, IRQ: RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x801B, 0x801B, "latch_decay", ram, NES::Accuracy::hardware,
                             45);
    EXPECT_EQ(ram[0], 1) << "the latch faded once";
}

// OAM DMA from cartridge memory, started a little later in each frame
// (the NMI handler waits $10 x 131 cycles, about a line, first), so that
// the copies sweep from the vertical blank across the pre-render line into
// the picture: writes that store their bytes, then writes during rendering
// that only step OAMADDR, which each line's sprite fetches hold at 0 (a
// byte stored right after the copy, with rendering off, shows where
// OAMADDR was left). Only copies that
// stay within lines 240-260 (or with rendering off) may skip the PPU's
// catch-up at each write; the states must stay those of lock-step.
TEST(FastPaths, HardwareOamDmaAcrossTheBlankEqualsLockStep) {
    const std::vector<uint8_t> program = {
        0x2C, 0x02, 0x20, 0x10, 0xFB, // $8000 BIT $2002, BPL $8000: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB, // $8005 BIT $2002, BPL $8005
        0xA9, 0x1E, 0x8D, 0x01, 0x20, // $800A LDA #$1E, STA $2001: both layers
        0xA9, 0x80, 0x8D, 0x00, 0x20, // $800F LDA #$80, STA $2000: NMI on
        0x4C, 0x14, 0x80,             // $8014 JMP $8014
        0xA4, 0x10, 0xF0, 0x08,       // $8017 NMI: LDY $10, BEQ $8023
        0xA2, 0x19, 0xCA, 0xD0, 0xFD, // $801B LDX #25, DEX, BNE $801D
        0x88, 0xD0, 0xF8,             // $8020 DEY, BNE $801B
        0xA9, 0x80, 0x8D, 0x14, 0x40, // $8023 LDA #$80, STA $4014: OAM from $8000
        0xA9, 0x00, 0x8D, 0x01, 0x20, // $8028 LDA #0, STA $2001: rendering off,
        0xA9, 0xAA, 0x8D, 0x04, 0x20, // $802D LDA #$AA, STA $2004: a byte at OAMADDR
        0xA9, 0x1E, 0x8D, 0x01, 0x20, // $8032 LDA #$1E, STA $2001: on again
        0xE6, 0x10, 0x40,             // $8037 INC $10, RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x8017, 0x8014, "oam_dma_sweep", ram, NES::Accuracy::hardware,
                             45);
    EXPECT_GE(ram[0], 40) << "copies made";
}

// An MMC3 (program in its fixed bank at $E000) counting the A12 rises of
// the sprite fetches from $1000, every line, while the main loop rewrites
// the IRQ latch (a new value each round), enables IRQs and asks for a
// reload every few dozen dots; the handler acknowledges. A write to the
// IRQ registers may leave the PPU behind only while A12 cannot rise (here
// it rises every line): the counts, and so the IRQs, must be lock-step's.
TEST(FastPaths, HardwareMmc3IrqWritesEqualLockStep) {
    const std::vector<uint8_t> program = {
        0xA9, 0x40, 0x8D, 0x17, 0x40,       // $E000 LDA #$40, STA $4017: no frame IRQ
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $E005 BIT $2002, BPL $E005: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $E00A BIT $2002, BPL $E00A
        0xA9, 0x08, 0x8D, 0x00, 0x20,       // $E00F LDA #$08, STA $2000: sprites at $1000
        0xA9, 0x1E, 0x8D, 0x01, 0x20,       // $E014 LDA #$1E, STA $2001: both layers
        0xA9, 0x05, 0x8D, 0x00, 0xC0,       // $E019 LDA #5, STA $C000: the latch
        0x8D, 0x01, 0xC0, 0x8D, 0x01, 0xE0, // $E01E STA $C001 (reload), STA $E001 (on)
        0x58,                               // $E024 CLI
        0xE6, 0x10, 0xA6, 0x10,             // $E025 INC $10, LDX $10
        0x8E, 0x00, 0xC0, 0x8D, 0x01, 0xE0, // $E029 STX $C000, STA $E001
        0x8D, 0x01, 0xC0, 0x4C, 0x25, 0xE0, // $E02F STA $C001, JMP $E025
        0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0, // $E035 IRQ: STA $E000, STA $E001
        0xE6, 0x11, 0x40,                   // $E03B INC $11, RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0xE03D, 0xE035, "mmc3_irq_writes", ram,
                             NES::Accuracy::hardware, 40, 0x40, 0xE000);
    EXPECT_GT(ram[1], 40) << "IRQs taken";
}

// The MMC3's IRQ registers written with what they hold: $E000 again with
// IRQs off (the handler turns them off twice), $E001 again with IRQs on,
// the latch with its own value, while A12 rises every line and the counter
// runs on, reaching 0 again and again through the dozen lines IRQs stay
// off. Such writes change nothing the PPU's dots reach and may leave it
// behind; the $E001 that turns them on may not (rises it has yet to run
// would raise the line). The counts, the lines and so the IRQs must still
// be lock-step's.
TEST(FastPaths, HardwareMmc3UnchangedIrqWritesEqualLockStep) {
    const std::vector<uint8_t> program = {
        0xA9, 0x40, 0x8D, 0x17, 0x40,       // $E000 LDA #$40, STA $4017: no frame IRQ
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $E005 BIT $2002, BPL $E005: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $E00A BIT $2002, BPL $E00A
        0xA9, 0x08, 0x8D, 0x00, 0x20,       // $E00F LDA #$08, STA $2000: sprites at $1000
        0xA9, 0x1E, 0x8D, 0x01, 0x20,       // $E014 LDA #$1E, STA $2001: both layers
        0xA9, 0x05, 0x8D, 0x00, 0xC0,       // $E019 LDA #5, STA $C000: the latch
        0x8D, 0x01, 0xC0, 0x8D, 0x01, 0xE0, // $E01E STA $C001 (reload), STA $E001 (on)
        0x58,                               // $E024 CLI
        0xE6, 0x10, 0xA5, 0x10,             // $E025 INC $10, LDA $10
        0x29, 0x3F, 0xD0, 0x06,             // $E029 AND #$3F, BNE $E033
        0x8D, 0x01, 0xE0, 0x8D, 0x01, 0xE0, // $E02D STA $E001 (on), STA $E001 (on again)
        0xA2, 0x05, 0x8E, 0x00, 0xC0,       // $E033 LDX #5, STX $C000 (the latch it holds)
        0x4C, 0x25, 0xE0,                   // $E038 JMP $E025
        0x8D, 0x00, 0xE0, 0x8D, 0x00, 0xE0, // $E03B IRQ: STA $E000 (off), STA $E000 (off again)
        0xE6, 0x11, 0x40,                   // $E041 INC $11, RTI
        0x40,                               // $E044 NMI: RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0xE044, 0xE03B, "mmc3_unchanged_irq_writes", ram,
                             NES::Accuracy::hardware, 40, 0x40, 0xE000);
    EXPECT_GT(ram[1], 40) << "IRQs taken";
}

// PPUCTRL written again with the value it holds, all through the picture:
// such a write changes only the PPU's data latch, unless $2006 has just
// put other nametable bits into t, which the write then clears (and the
// next line's scroll shows it). Only the former may leave the PPU behind.
TEST(FastPaths, HardwareRepeatedCtrlWritesEqualLockStep) {
    const std::vector<uint8_t> program = {
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $8000 BIT $2002, BPL $8000: warm-up
        0x2C, 0x02, 0x20, 0x10, 0xFB,       // $8005 BIT $2002, BPL $8005
        0xA9, 0x0A, 0x8D, 0x01, 0x20,       // $800A LDA #$0A, STA $2001: background
        0xA9, 0x00,                         // $800F LDA #0
        0x8D, 0x00, 0x20, 0x8D, 0x00, 0x20, // $8011 STA $2000 x 2: the same value
        0xE6, 0x10, 0xA6, 0x10,             // $8017 INC $10, LDX $10
        0x8E, 0x06, 0x20, 0x8E, 0x06, 0x20, // $801B STX $2006 x 2: t, then v
        0x8D, 0x00, 0x20,                   // $8021 STA $2000: t's nametable bits cleared
        0x4C, 0x11, 0x80,                   // $8024 JMP $8011
        0x40,                               // $8027 NMI, IRQ: RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x8027, 0x8027, "ctrl_writes", ram, NES::Accuracy::hardware);
}

// A loop shaped like a counted wait (LDA, BNE out, DEX, BNE back) whose
// branch out is always taken: its rounds run another way, which also
// counts X down and comes back, but takes a cycle more once X is below
// $40 (CPX, BCS over a NOP). Only a round that falls through the branch
// out is a counted wait's; this one must run as lock-step runs it.
TEST(FastPaths, HardwareWaitLookalikeEqualsLockStep) {
    const std::vector<uint8_t> program = {
        0xA9, 0x01, 0x85, 0x10,       // $8000 LDA #1, STA $10
        0xA2, 0xFF,                   // $8004 LDX #$FF
        0xA5, 0x10, 0xD0, 0x08,       // $8006 LDA $10, BNE $8012: always
        0xCA, 0xD0, 0xF9,             // $800A DEX, BNE $8006
        0xE6, 0x11, 0x4C, 0x04, 0x80, // $800D INC $11, JMP $8004
        0xE0, 0x40, 0xB0, 0x01, 0xEA, // $8012 CPX #$40, BCS $8017, NOP
        0xCA, 0xD0, 0xEC,             // $8017 DEX, BNE $8006
        0xE6, 0x12, 0x4C, 0x04, 0x80, // $801A INC $12, JMP $8004
        0x40,                         // $801F NMI, IRQ: RTI
    };
    uint8_t ram[16];
    program_equals_lock_step(program, 0x801F, 0x801F, "wait_lookalike", ram,
                             NES::Accuracy::hardware);
    // 40 frames of rounds of 16 and 17 cycles, X from $FF: about 280
    // countdowns ($12 keeps them modulo 256), none through the first way.
    EXPECT_EQ(ram[1], 0) << "the branch out always taken";
    EXPECT_GT(ram[2], 10) << "countdowns of the other way";
}

// Interrupt storms, as programs that never acknowledge the frame IRQ run
// them: with I clear the IRQ is taken after every instruction of the
// program (the handler's RTI clears I again), the program itself is a run
// of BRKs through zeroed RAM ($0300-$03FF, then JMP $0300 at $0400), whose
// handler calls a subroutine and clears I by PHP, PLA, AND, PHA, PLP (its
// poll comes first: the RTI still runs), NMIs
// arrive at each vertical blank and take over the vectors of BRKs and IRQs
// under way, and a looped DMC sample halts the CPU for its fetches in the
// middle of those sequences. Interrupt sequences and stack instructions
// that no other chip can see run at once in runFrame; every sample of the lines
// and every halt must fall on the cycles of lock-step. Rendering on puts
// more of the PPU's events among them.
TEST(FastPaths, HardwareInterruptStormsEqualLockStep) {
    for (const uint8_t mask : {uint8_t(0x00), uint8_t(0x1E)}) {
        SCOPED_TRACE(testing::Message() << "PPUMASK " << int(mask));
        std::vector<uint8_t> program = {
            0xA9, 0x80, 0x8D, 0x00, 0x20, // $8000 LDA #$80, STA $2000: NMI on
            0xA9, mask, 0x8D, 0x01, 0x20, // $8005 LDA #mask, STA $2001
            0xA9, 0x4F, 0x8D, 0x10, 0x40, // $800A DMC: loop, fastest rate
            0xA9, 0x00, 0x8D, 0x12, 0x40, // $800F sample at $C000
            0xA9, 0x03, 0x8D, 0x13, 0x40, // $8014 49 bytes
            0xA9, 0x10, 0x8D, 0x15, 0x40, // $8019 DMC on
            0xA9, 0x00, 0x8D, 0x17, 0x40, // $801E frame IRQ on
            0xA9, 0x4C, 0x8D, 0x00, 0x04, // $8023 $0400: JMP $0300
            0xA9, 0x00, 0x8D, 0x01, 0x04, // $8028
            0xA9, 0x03, 0x8D, 0x02, 0x04, // $802D
            0x58,                         // $8032 CLI
            0x4C, 0x00, 0x03,             // $8033 JMP $0300: BRK, BRK, ...
        };
        program.resize(0x120, 0xEA);
        const std::vector<uint8_t> handlers = {
            0xE6, 0x10, 0x20, 0x30, 0x81, // $8120 IRQ and BRK: INC $10, JSR $8130
            0x08, 0x68, 0x29, 0xFB,       // $8125 PHP, PLA, AND #$FB
            0x48, 0x28, 0x40,             // $8129 PHA, PLP (I clear), RTI
            0xE6, 0x11, 0x40,             // $812C NMI: INC $11, RTI
        };
        program.insert(program.end(), handlers.begin(), handlers.end());
        program.resize(0x130, 0xEA);
        program.insert(program.end(), {0xE6, 0x12, 0x60}); // $8130 INC $12, RTS
        uint8_t ram[16];
        program_equals_lock_step(program, 0x812C, 0x8120, "interrupt_storm", ram,
                                 NES::Accuracy::hardware, 12);
        EXPECT_GT(ram[1], 8) << "NMIs taken";
    }
}
