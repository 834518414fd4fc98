// The hardware profile's cycle-exact CPU (console/cpu_cycle.cpp) on tiny
// programs, with a board that records every bus access and its cycle: the
// read-modify-write double write, the dummy reads of indexed addressing and
// of one-byte instructions, the branch page rule, the interrupt polling
// delays, NMI taking over BRK, the DMA lengths and the open bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/console.h"
#include "console/cpu.h"
#include "console/cpu_cycle.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace {

using NES::CPU;

// A board that records every access the CPU reports to it, with the cycle.
class Probe : public NES::Mapper {
  public:
    struct Access {
        char kind; // 'r' or 'w'
        uint16_t address;
        uint8_t value;
        uint64_t cycle;
    };
    std::vector<Access> log;
    uint32_t irq_at = 0x10000; // a read of this address raises the IRQ line
    uint32_t dmc_at = 0x10000; // after a read of this address the DMC asks for $C000

    Probe() : Mapper(0, Clock::never) {}
    void map_write(NES::MapperContext &context, uint16_t address, uint8_t &value) override {
        log.push_back({'w', address, value, context.cpu->cycles});
    }
    void map_read(NES::MapperContext &context, uint16_t address) override {
        log.push_back({'r', address, context.cpu->memory[address], context.cpu->cycles});
        if (address == irq_at) context.cpu->irq_lines |= CPU::IRQ_BOARD;
        if (address == dmc_at) {
            NES::APU &apu = *context.apu;
            apu.dmc_remaining = 1;
            apu.dmc_addr = 0xC000;
            apu.dmc_dma_request = true;
            apu.dmc_dma_at = int64_t(context.cpu->cycles);
        }
    }
    void serialize(NES::MapperContext &, uint8_t *) override {}
    void deserialize(NES::MapperContext &, const uint8_t *) override {}
};

constexpr uint16_t CODE = 0x8000, NMI_HANDLER = 0x9000, IRQ_HANDLER = 0x9100;

// CPU, PPU, APU and a cartridge whose board records the bus; the whole
// address space is the test's (nothing folds). Programs start at $8000, the
// NMI and IRQ handlers are RTI at $9000 and $9100.
struct Machine {
    std::unique_ptr<NES::ROM> rom;
    std::unique_ptr<CPU> cpu;
    std::unique_ptr<NES::PPU> ppu;
    std::unique_ptr<NES::APU> apu;
    Probe *probe = nullptr;
    NES::Console console; // wires the chips and steps them in the hardware profile

    explicit Machine(const std::vector<uint8_t> &program, uint16_t at = CODE) {
        testing::internal::CaptureStdout(); // the blank cartridge's loader lines
        rom = std::make_unique<NES::ROM>();
        testing::internal::GetCapturedStdout();
        cpu = std::make_unique<CPU>(false);
        ppu = std::make_unique<NES::PPU>();
        apu = std::make_unique<NES::APU>();
        console.wire(cpu.get(), ppu.get(), apu.get(), rom.get());
        // The profile builds the blank cartridge's board anew and powers it
        // on; the probe replaces it, and nothing folds.
        console.set_profile(NES::Accuracy::hardware);
        delete rom->mapper;
        rom->mapper = probe = new Probe();
        ppu->mapper = probe;
        cpu->fold_upper_prg = false;
        for (size_t i = 0; i < program.size(); i++)
            cpu->memory[at + i] = program[i];
        cpu->memory[NMI_HANDLER] = 0x40;
        cpu->memory[IRQ_HANDLER] = 0x40;
        cpu->memory[0xFFFA] = uint8_t(NMI_HANDLER), cpu->memory[0xFFFB] = NMI_HANDLER >> 8;
        cpu->memory[0xFFFE] = uint8_t(IRQ_HANDLER), cpu->memory[0xFFFF] = IRQ_HANDLER >> 8;
        cpu->PC = at;
        cpu->SP = 0xFD;
        cpu->P = 0x24;
    }
    // Steps `n` instructions; returns the cycles they took.
    uint64_t step(int n = 1) {
        const uint64_t before = cpu->cycles;
        probe->log.clear();
        for (int i = 0; i < n; i++)
            console.single_cycle();
        return cpu->cycles - before;
    }
    // The accesses of the last step, as "r8000 w0200=05 ..." (RAM folds to
    // $0000-$07FF; register accesses show their folded address).
    std::string trace() const {
        std::string out;
        char text[16];
        for (const Probe::Access &a : probe->log) {
            if (a.kind == 'r')
                snprintf(text, sizeof text, "r%04X ", a.address);
            else
                snprintf(text, sizeof text, "w%04X=%02X ", a.address, a.value);
            out += text;
        }
        if (!out.empty()) out.pop_back();
        return out;
    }
    // Whether every access of the last step came one cycle after the other.
    bool one_access_per_cycle() const {
        for (size_t i = 1; i < probe->log.size(); i++)
            if (probe->log[i].cycle != probe->log[i - 1].cycle + 1) return false;
        return true;
    }
};

// Read-modify-write instructions write the byte they read back unchanged,
// then the result on the next cycle; the documented and the undefined ones
// alike, in every addressing mode that modifies memory.
TEST(CycleCpu, ReadModifyWriteWritesTheOldByteThenTheNew) {
    struct Case {
        const char *name;
        std::vector<uint8_t> program;
        uint8_t x, y;
        uint16_t address; // where the byte lives (RAM)
        uint8_t before, after;
        int cycles;
    };
    const Case cases[] = {
        {"INC zp", {0xE6, 0x10}, 0, 0, 0x0010, 0x41, 0x42, 5},
        {"DEC abs", {0xCE, 0x00, 0x03}, 0, 0, 0x0300, 0x00, 0xFF, 6},
        {"ASL zp,X", {0x16, 0xF0}, 0x20, 0, 0x0010, 0x81, 0x02, 6},
        {"ROR abs,X", {0x7E, 0xF0, 0x02}, 0x20, 0, 0x0310, 0x02, 0x01, 7},
        {"SLO (zp,X)", {0x03, 0x20}, 0x00, 0, 0x0400, 0x40, 0x80, 8},
        {"ISC (zp),Y", {0xF3, 0x20}, 0x00, 0x05, 0x0405, 0x7F, 0x80, 8},
        {"DCP abs,Y", {0xDB, 0xFF, 0x03}, 0, 0x01, 0x0400, 0x10, 0x0F, 7},
    };
    for (const Case &c : cases) {
        Machine m(c.program);
        m.cpu->X = c.x;
        m.cpu->Y = c.y;
        m.cpu->memory[0x20] = 0x00, m.cpu->memory[0x21] = 0x04; // pointer to $0400
        m.cpu->memory[c.address] = c.before;
        EXPECT_EQ(m.step(), uint64_t(c.cycles)) << c.name;
        std::vector<Probe::Access> writes;
        for (const Probe::Access &a : m.probe->log)
            if (a.kind == 'w') writes.push_back(a);
        ASSERT_EQ(writes.size(), 2u) << c.name << ": " << m.trace();
        EXPECT_EQ(writes[0].address, c.address) << c.name;
        EXPECT_EQ(writes[0].value, c.before) << c.name;
        EXPECT_EQ(writes[1].value, c.after) << c.name;
        EXPECT_EQ(writes[1].cycle, writes[0].cycle + 1) << c.name;
        EXPECT_EQ(m.cpu->memory[c.address], c.after) << c.name;
        EXPECT_TRUE(m.one_access_per_cycle()) << c.name << ": " << m.trace();
    }
}

// The whole bus of an instruction, cycle by cycle: indexed modes read the
// address with the high byte not yet fixed (loads only when the index
// carries), one-byte instructions read the byte after the opcode, pulls and
// returns read the stack before they pull.
TEST(CycleCpu, DummyReads) {
    struct Case {
        const char *name;
        std::vector<uint8_t> program;
        uint8_t x, y;
        const char *trace;
    };
    const Case cases[] = {
        {"LDA abs,X in the page", {0xBD, 0xF0, 0x02}, 0x01, 0, "r8000 r8001 r8002 r02F1"},
        {"LDA abs,X carrying", {0xBD, 0xF0, 0x02}, 0x20, 0, "r8000 r8001 r8002 r0210 r0310"},
        {"STA abs,X in the page", {0x9D, 0xF0, 0x02}, 0x01, 0, "r8000 r8001 r8002 r02F1 w02F1=00"},
        {"LDA (zp),Y carrying", {0xB1, 0x20}, 0, 0x10, "r8000 r8001 r0020 r0021 r0300 r0400"},
        {"STA (zp),Y", {0x91, 0x20}, 0, 0x01, "r8000 r8001 r0020 r0021 r03F1 w03F1=00"},
        {"LDA zp,X", {0xB5, 0xF0}, 0x20, 0, "r8000 r8001 r00F0 r0010"},
        {"LDA (zp,X)", {0xA1, 0x1E}, 0x02, 0, "r8000 r8001 r001E r0020 r0021 r03F0"},
        {"NOP", {0xEA}, 0, 0, "r8000 r8001"},
        {"PLA", {0x68}, 0, 0, "r8000 r8001 r01FD r01FE"},
        {"PHA", {0x48}, 0, 0, "r8000 r8001 w01FD=00"},
        {"NOP abs,X (undefined) carrying",
         {0x1C, 0xF0, 0x02},
         0x20,
         0,
         "r8000 r8001 r8002 r0210 r0310"},
        {"NOP zp,X (undefined)", {0x14, 0xF0}, 0x20, 0, "r8000 r8001 r00F0 r0010"},
    };
    for (const Case &c : cases) {
        Machine m(c.program);
        m.cpu->X = c.x;
        m.cpu->Y = c.y;
        m.cpu->A = 0;
        m.cpu->memory[0x20] = 0xF0, m.cpu->memory[0x21] = 0x03; // pointer to $03F0
        m.step();
        EXPECT_EQ(m.trace(), c.trace) << c.name;
        EXPECT_TRUE(m.one_access_per_cycle()) << c.name;
    }
}

// JSR, RTS, RTI and BRK, cycle by cycle (the stack starts at $01FD).
TEST(CycleCpu, CallsAndReturnsTouchTheBusAsTheConsoleDoes) {
    {
        Machine m({0x20, 0x34, 0x82}); // JSR $8234
        m.step();
        EXPECT_EQ(m.trace(), "r8000 r8001 r01FD w01FD=80 w01FC=02 r8002");
        EXPECT_EQ(m.cpu->PC, 0x8234);
    }
    {
        Machine m({0x60}); // RTS to $8122 + 1
        m.cpu->SP = 0xFB;
        m.cpu->memory[0x1FC] = 0x22, m.cpu->memory[0x1FD] = 0x81;
        m.step();
        EXPECT_EQ(m.trace(), "r8000 r8001 r01FB r01FC r01FD r8122");
        EXPECT_EQ(m.cpu->PC, 0x8123);
    }
    {
        Machine m({0x00, 0xEE}); // BRK: pushes the address after the padding byte
        m.step();
        EXPECT_EQ(m.trace(), "r8000 r8001 w01FD=80 w01FC=02 w01FB=34 rFFFE rFFFF");
        EXPECT_EQ(m.cpu->PC, IRQ_HANDLER);
        EXPECT_TRUE(m.cpu->P & 0x04);
    }
}

// PLP and RTI take every bit of P but 4 and 5; PHP and BRK push both set,
// an IRQ pushes B clear. Bit 4 of the P register itself is not a flag.
TEST(CycleCpu, BreakFlagLivesOnlyOnTheStack) {
    Machine m({0x28, 0x08, 0x58, 0xEA}); // PLP, PHP, CLI, NOP
    m.cpu->P = 0x24;
    m.cpu->SP = 0xFC;
    m.cpu->memory[0x1FD] = 0xFF;
    m.step();
    EXPECT_EQ(m.cpu->P, 0xEF); // the pulled byte without bit 4, bit 5 as before
    m.step();
    EXPECT_EQ(m.cpu->memory[0x1FD], 0xFF);
    m.cpu->P = 0x24; // I set
    m.cpu->irq_lines = CPU::IRQ_FRAME;
    m.step(2); // CLI, NOP, then the IRQ sequence
    EXPECT_EQ(m.cpu->PC, IRQ_HANDLER);
    EXPECT_EQ(m.cpu->memory[0x1FC - 2], 0x20); // B clear, bit 5 set
}

// Branches: 2 cycles, 3 taken, 4 when the target lies in another page than
// the instruction after the branch (not the branch's own page).
TEST(CycleCpu, BranchPenaltyCountsFromTheNextInstruction) {
    struct Case {
        uint16_t at;
        uint8_t opcode, offset;
        int cycles;
        uint16_t target;
    };
    const Case cases[] = {
        {0x8010, 0xD0, 0x10, 3, 0x8022}, // BNE taken (Z clear), same page
        {0x8010, 0xF0, 0x10, 2, 0x8012}, // BEQ not taken
        {0x80FE, 0xD0, 0xFE, 4, 0x80FE}, // after it $8100: back into $80xx crosses
        {0x80FC, 0xD0, 0x02, 4, 0x8100}, // after it $80FE: forward into $81xx crosses
        {0x80FD, 0xD0, 0x80, 3, 0x807F}, // after it $80FF: $807F is the same page
    };
    for (const Case &c : cases) {
        Machine m({c.opcode, c.offset}, c.at);
        m.cpu->P = 0x24; // Z clear
        EXPECT_EQ(m.step(), uint64_t(c.cycles)) << std::hex << c.at;
        EXPECT_EQ(m.cpu->PC, c.target) << std::hex << c.at;
    }
}

// The IRQ line is polled at the end of each instruction's second-to-last
// cycle: an IRQ raised in that cycle is taken after the instruction, one
// raised in the last cycle after the next. CLI, SEI and PLP change I after
// their poll, RTI before its poll, and a taken branch that stays in its
// page polls only at the end of its first cycle. The IRQ line rises when
// the board sees a read of `raise` (or is up from the start); `after` is
// the number of instructions run before the IRQ sequence starts.
TEST(CycleCpu, InterruptPollingDelays) {
    constexpr uint32_t UP = 0x10001;
    struct Case {
        const char *name;
        uint16_t at;
        std::vector<uint8_t> program;
        uint8_t p;
        uint32_t raise;
        int after;
    };
    const Case cases[] = {
        {"LDA zp, raised in its second cycle", CODE, {0xA5, 0x10, 0xEA, 0xEA}, 0x20, 0x8001, 1},
        {"LDA zp, raised in its last cycle", CODE, {0xA5, 0x10, 0xEA, 0xEA}, 0x20, 0x0010, 2},
        {"taken branch in its page, raised in its first cycle",
         CODE,
         {0xD0, 0x00, 0xEA, 0xEA},
         0x20,
         0x8000,
         1},
        {"taken branch in its page, raised in its second cycle",
         CODE,
         {0xD0, 0x00, 0xEA, 0xEA},
         0x20,
         0x8001,
         2},
        {"taken branch across a page, raised in its third cycle",
         0x80FC,
         {0xD0, 0x02},
         0x20,
         0x80FE,
         1},
        {"CLI lets one more instruction run", CODE, {0x58, 0xEA, 0xEA, 0xEA}, 0x24, UP, 2},
        {"SEI still takes it", CODE, {0x78, 0xEA, 0xEA}, 0x20, UP, 1},
        {"PLP clearing I lets one more run", CODE, {0x28, 0xEA, 0xEA, 0xEA}, 0x24, UP, 2},
    };
    for (const Case &c : cases) {
        Machine m(c.program, c.at);
        m.cpu->memory[0x8100] = 0xEA;
        m.cpu->memory[0x8101] = 0xEA;
        m.cpu->P = c.p;
        m.cpu->SP = 0xFC;
        m.cpu->memory[0x1FD] = 0x20; // for PLP: I clear
        if (c.raise == UP)
            m.cpu->irq_lines = CPU::IRQ_BOARD;
        else
            m.probe->irq_at = c.raise;
        int steps = 0;
        while (m.cpu->PC != IRQ_HANDLER && steps < 6) {
            m.console.single_cycle();
            steps++;
        }
        EXPECT_EQ(steps, c.after) << c.name;
    }
    // RTI pulling I clear: the IRQ follows at once.
    Machine m({0x40});
    m.cpu->P = 0x24;
    m.cpu->SP = 0xFA;
    m.cpu->memory[0x1FB] = 0x20, m.cpu->memory[0x1FC] = 0x00, m.cpu->memory[0x1FD] = 0x82;
    m.cpu->irq_lines = CPU::IRQ_BOARD;
    m.step();
    EXPECT_EQ(m.cpu->PC, IRQ_HANDLER) << "RTI";
    EXPECT_EQ(m.cpu->memory[0x1FD], 0x82); // the return address RTI took
}

// An NMI pending when BRK picks its vector takes BRK over: BRK's pushes (B
// set) with the NMI's vector, and the NMI is served. An interrupt sequence
// costs 7 cycles, as BRK does.
TEST(CycleCpu, NmiTakesOverBrk) {
    Machine m({0x00, 0x00});
    m.cpu->nmi_edge = true; // seen after the previous instruction's poll
    EXPECT_EQ(m.step(), 7u);
    EXPECT_EQ(m.cpu->PC, NMI_HANDLER);
    EXPECT_EQ(m.cpu->memory[0x1FB] & 0x30, 0x30);
    EXPECT_FALSE(m.cpu->nmi_edge);

    Machine irq({0xEA, 0xEA});
    irq.cpu->P = 0x20;
    irq.cpu->irq_lines = CPU::IRQ_FRAME;
    EXPECT_EQ(irq.step(), 2u + 7u);
    EXPECT_EQ(irq.cpu->PC, IRQ_HANDLER);
    EXPECT_EQ(irq.trace(), "r8000 r8001 r8001 r8001 w01FD=80 w01FC=01 w01FB=20 rFFFE rFFFF");
}

// OAM DMA: a halt cycle, one more when the first read would fall on a put
// cycle, then 256 reads and writes to $2004 alternating: 513 or 514 cycles,
// as the $4014 write falls against the APU's clock.
TEST(CycleCpu, OamDmaTakes513Or514Cycles) {
    std::vector<uint64_t> lengths;
    for (int parity = 0; parity < 2; parity++) {
        Machine m({0x8D, 0x14, 0x40, 0xEA}); // STA $4014, NOP
        m.cpu->cycles = uint64_t(parity);
        m.cpu->A = 0x03;
        for (int i = 0; i < 256; i++)
            m.cpu->memory[0x0300 + i] = uint8_t(i ^ 0x5A);
        const uint64_t taken = m.step(); // the STA (4 cycles) and the DMA
        std::vector<Probe::Access> copies;
        for (const Probe::Access &a : m.probe->log)
            if (a.kind == 'w' && a.address == 0x2004) copies.push_back(a);
        ASSERT_EQ(copies.size(), 256u);
        for (size_t i = 1; i < copies.size(); i++)
            EXPECT_EQ(copies[i].cycle, copies[i - 1].cycle + 2);
        EXPECT_EQ(m.ppu->oam[7], uint8_t(7 ^ 0x5A));
        EXPECT_EQ(m.ppu->oam[2], uint8_t(2 ^ 0x5A) & 0xE3); // attribute bits 2-4 do not exist
        EXPECT_EQ(m.ppu->oam_addr, 0);
        EXPECT_TRUE(m.one_access_per_cycle());
        EXPECT_EQ(copies.back().cycle + 1, m.cpu->cycles); // the CPU goes on right after
        lengths.push_back(taken - 4);
    }
    EXPECT_EQ(lengths[0] + lengths[1], 513u + 514u);
    EXPECT_NE(lengths[0], lengths[1]);
}

// DMC DMA: the CPU halts on a read; the halted read repeats on the halt,
// dummy and alignment cycles, the sample byte is read on a get cycle, then
// the CPU's read happens for real: 3 or 4 cycles more, as the halt falls
// against the APU's clock.
TEST(CycleCpu, DmcDmaHaltsOnAReadAndRepeatsIt) {
    std::vector<uint64_t> lengths;
    for (int parity = 0; parity < 2; parity++) {
        Machine m({0xAD, 0x00, 0x03}); // LDA $0300
        m.cpu->cycles = uint64_t(parity);
        m.apu->dmc_remaining = 1;
        m.apu->dmc_addr = 0xC000;
        m.cpu->memory[0xC000] = 0x99;
        m.apu->dmc_dma_request = true; // due from the start
        const uint64_t taken = m.step();
        EXPECT_FALSE(m.apu->dmc_dma_request);
        EXPECT_EQ(m.apu->dmc_buffer, 0x99);
        EXPECT_EQ(m.apu->dmc_remaining, 0);
        EXPECT_EQ(m.apu->dmc_addr, 0xC001);
        // The opcode fetch is the read it halts on.
        const std::string expected = taken == 4 + 3
                                         ? "r8000 r8000 rC000 r8000 r8001 r8002 r0300"
                                         : "r8000 r8000 r8000 rC000 r8000 r8001 r8002 r0300";
        EXPECT_EQ(m.trace(), expected);
        EXPECT_TRUE(m.one_access_per_cycle());
        lengths.push_back(taken - 4);
    }
    EXPECT_EQ(lengths[0] + lengths[1], 3u + 4u);
}

// A DMC DMA due during an OAM DMA takes a get cycle from it, and the copy
// waits for the next get cycle: two cycles more in the middle of the copy.
TEST(CycleCpu, DmcDmaDuringOamDmaCostsTwoCycles) {
    uint64_t taken[2];
    for (int with_dmc = 0; with_dmc < 2; with_dmc++) {
        Machine m({0x8D, 0x14, 0x40}); // STA $4014
        m.cpu->A = 0x03;
        m.cpu->memory[0xC000] = 0x99;
        if (with_dmc) m.probe->dmc_at = 0x0380; // the DMC asks once the copy reads $0380
        taken[with_dmc] = m.step();
        if (with_dmc) {
            EXPECT_EQ(m.apu->dmc_buffer, 0x99);
            EXPECT_FALSE(m.apu->dmc_dma_request);
        }
        EXPECT_EQ(m.ppu->oam[0x80], 0x00);
        EXPECT_TRUE(m.one_access_per_cycle());
    }
    EXPECT_EQ(taken[1], taken[0] + 2);
}

// The DMC of the hardware profile: a $4015 write that starts a sample with
// the buffer empty fetches its first byte at once (the load DMA: 3 cycles
// from a reading CPU); each later byte is fetched when the output unit,
// starting an output cycle, has emptied the buffer (the reload DMA: 4
// cycles). The halted read repeats in every cycle the DMA takes but the
// byte's own.
TEST(CycleCpu, DmcLoadAndReloadDma) {
    Machine m({0xA9, 0x0F, 0x8D, 0x10, 0x40, // rate 15: 54 cycles a bit
               0xA9, 0xC0, 0x8D, 0x12, 0x40, // sample at $F000
               0xA9, 0x01, 0x8D, 0x13, 0x40, // 17 bytes
               0xA9, 0x10, 0x8D, 0x15, 0x40, // start
               0xA5, 0x10, 0xA5, 0x11,       // LDA $10, LDA $11: no read repeats itself
               0x4C, 0x14, 0x80});           // JMP to the loads
    for (int i = 0; i < 17; i++)
        m.cpu->memory[0xF000 + i] = uint8_t(0x10 + i);
    std::vector<Probe::Access> all;
    for (int i = 0; i < 3000; i++) {
        m.step();
        all.insert(all.end(), m.probe->log.begin(), m.probe->log.end());
    }
    std::vector<int> repeats; // halted reads before each sample byte
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].kind != 'r' || all[i].address < 0xF000 || all[i].address > 0xF010) continue;
        int n = 0;
        while (n < int(i) && all[i - 1 - n].kind == 'r' &&
               all[i - 1 - n].address == all[i - 1].address)
            n++;
        repeats.push_back(n);
        ASSERT_LT(i + 1, all.size());
        EXPECT_EQ(all[i + 1].address, all[i - 1].address) << "the halted read follows the byte";
        EXPECT_EQ(all[i].address, 0xF000 + repeats.size() - 1) << "bytes in order";
    }
    ASSERT_GE(repeats.size(), 4u);
    EXPECT_EQ(repeats[0], 2) << "load DMA: halt and dummy cycles";
    for (size_t i = 1; i < repeats.size(); i++)
        EXPECT_EQ(repeats[i], 3) << "reload DMA " << i;
    // The reloads come one output cycle (8 bits of 54 cycles) apart.
    std::vector<uint64_t> at;
    for (const Probe::Access &a : all)
        if (a.kind == 'r' && a.address >= 0xF001 && a.address <= 0xF010) at.push_back(a.cycle);
    for (size_t i = 1; i < at.size(); i++)
        EXPECT_EQ(at[i] - at[i - 1], 8u * 54u);
}

// The output unit's cycles run on their own: a sample started in the middle
// of a silent output cycle is heard only from the next cycle on, and the
// level then moves by 2 for each of the byte's 8 bits.
TEST(CycleCpu, DmcOutputCyclesRunOnTheirOwn) {
    Machine m({0xA9, 0x0F, 0x8D, 0x10, 0x40, 0xA9, 0xC0, 0x8D, 0x12, 0x40,
               0xA9, 0x00, 0x8D, 0x13, 0x40, 0xA9, 0x40, 0x8D, 0x11, 0x40, // level 64
               0xA9, 0x10, 0x8D, 0x15, 0x40,                               // one byte: $FF
               0xEA, 0x4C, 0x19, 0x80});
    m.cpu->memory[0xF000] = 0xFF;
    m.step(11); // up to the $4015 write, and the NOP with the load DMA
    EXPECT_EQ(m.apu->dmc_level, 64);
    EXPECT_TRUE(m.apu->dmc_full);
    const int bits_left = m.apu->dmc_bits; // of the silent cycle in progress
    int changes = 0, level = 64;
    uint64_t first_change = 0;
    const uint64_t start = m.cpu->cycles;
    // (The new rate takes effect when the period being counted, at rate 0,
    // ends: up to 428 cycles.)
    while (m.cpu->cycles < start + 428 + 20 * 54) {
        m.step();
        if (m.apu->dmc_level != level) {
            if (changes++ == 0) first_change = m.cpu->cycles;
            EXPECT_EQ(m.apu->dmc_level, level + 2);
            level = m.apu->dmc_level;
        }
    }
    EXPECT_EQ(changes, 8);
    EXPECT_EQ(level, 64 + 16);
    // The first step up waits for the silent cycle's remaining bits.
    EXPECT_GE(first_change, start + uint64_t(bits_left) * 54 - 54);
}

// Output cycles are 8 clocks long from power-on on, whether or not a sample
// plays: after a long idle spell, the first bit of a sample started at any
// time is heard on a clock whose index (rate 0: one every 428 CPU cycles
// from cycle 0) is a multiple of 8.
TEST(CycleCpu, DmcOutputCyclesKeepTheirPhaseThroughIdleSpells) {
    Machine m({0xA2, 0x00, 0xA0, 0x09,             // X = 0, Y = 9
               0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xFA, // DEX/BNE, DEY/BNE: about 11,500 cycles
               0xA9, 0xC0, 0x8D, 0x12, 0x40, 0xA9, 0x00, 0x8D,
               0x13, 0x40, 0xA9, 0x10, 0x8D, 0x15, 0x40, // one byte at $F000
               0x4C, 0x19, 0x80});                       // spin
    m.cpu->memory[0xF000] = 0xFF;
    while (m.cpu->PC != 0x8019)
        m.console.single_cycle(); // the APU catches up only at its events
    int level = m.apu->dmc_level;
    uint64_t before = m.cpu->cycles;
    for (int i = 0; i < 4000; i++) {
        m.console.single_cycle();
        if (m.apu->dmc_level != level) break;
        before = m.cpu->cycles;
    }
    ASSERT_NE(m.apu->dmc_level, level);
    const uint64_t clock = m.cpu->cycles / 428; // the one clock since `before`
    ASSERT_GT(428 * clock, before);
    EXPECT_EQ(clock % 8, 0u) << "clock " << clock;
    EXPECT_GE(clock, 24u);
}

// Open bus: nothing drives $4000-$4014 (write-only), $4018-$5FFF, nor bits
// 5-7 of the controller ports, so a read there returns the last byte on the
// bus, here the high byte of the instruction's operand.
TEST(CycleCpu, UndrivenAddressesReadTheLastBusValue) {
    struct Case {
        uint16_t address;
        uint8_t value;
    };
    const Case cases[] = {
        {0x4000, 0x40}, {0x4014, 0x40}, {0x4018, 0x40}, {0x5123, 0x51}, {0x4016, 0x40}};
    for (const Case &c : cases) {
        Machine m({0xAD, uint8_t(c.address), uint8_t(c.address >> 8)}); // LDA abs
        m.step();
        EXPECT_EQ(m.cpu->A, c.value) << std::hex << c.address;
    }
}

// A halting opcode stops the CPU: PC stays, no interrupt is taken, and time
// goes on.
TEST(CycleCpu, HaltingOpcodesStopTheCpu) {
    for (uint8_t opcode :
         {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        Machine m({opcode, 0xEA});
        m.cpu->P = 0x20;
        m.step();
        EXPECT_TRUE(m.cpu->jammed) << int(opcode);
        m.cpu->irq_lines = CPU::IRQ_BOARD;
        m.cpu->nmi_edge = true;
        const uint64_t before = m.cpu->cycles;
        for (int i = 0; i < 10; i++)
            m.console.single_cycle();
        EXPECT_EQ(m.cpu->PC, 0x8001) << int(opcode);
        EXPECT_GE(m.cpu->cycles, before + 10) << int(opcode);
    }
}

// Undefined opcodes' results, from their definitions: the combined
// operations, the stores ANDed with the address's high byte + 1 (which
// replaces the high byte when the index carries), and the immediates.
TEST(CycleCpu, UndefinedOpcodeResults) {
    {
        Machine m({0x9E, 0xF0, 0x02}); // SHX $02F0,Y with Y = $20: carries
        m.cpu->X = 0x05;
        m.cpu->Y = 0x20;
        m.step();
        const uint8_t value = 0x05 & (0x02 + 1); // X AND (high byte + 1) = 1
        EXPECT_EQ(m.cpu->memory[0x0310], 0x00) << "the carried address is not written";
        EXPECT_EQ(m.cpu->memory[(value << 8) | 0x10], value);
    }
    {
        Machine m({0x9C, 0x00, 0x05}); // SHY $0500,X, no carry
        m.cpu->X = 0x01;
        m.cpu->Y = 0xFF;
        m.step();
        EXPECT_EQ(m.cpu->memory[0x0501], 0x06);
    }
    {
        Machine m({0x6B, 0xFF}); // ARR #$FF with A = $C0, C set
        m.cpu->A = 0xC0;
        m.cpu->P = 0x25;
        m.step();
        EXPECT_EQ(m.cpu->A, 0xE0);        // ($C0 >> 1) | $80
        EXPECT_EQ(m.cpu->P & 0xC3, 0x81); // N, C = bit 6; V = bit 6 xor bit 5 = 0
    }
    {
        Machine m({0xCB, 0x05}); // SBX #5: X = (A AND X) - 5
        m.cpu->A = 0x0F;
        m.cpu->X = 0xFC;
        m.step();
        EXPECT_EQ(m.cpu->X, 0x07);
        EXPECT_EQ(m.cpu->P & 0x01, 0x01);
    }
    {
        Machine m({0xAF, 0x00, 0x03, 0x8F, 0x01, 0x03}); // LAX $0300, SAX $0301
        m.cpu->memory[0x300] = 0x3C;
        m.step();
        EXPECT_EQ(m.cpu->A, 0x3C);
        EXPECT_EQ(m.cpu->X, 0x3C);
        m.cpu->A = 0x0F;
        m.step();
        EXPECT_EQ(m.cpu->memory[0x301], 0x0C);
    }
}

} // namespace
