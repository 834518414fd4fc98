// The trace: the step's line with the stack, the two text forms, the bus's
// write lines, and the vexilor-trace tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "console/apu.h"
#include "console/console.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "harness.h"

namespace {

using NES::CPU;

// A CPU with the trace switched on, with a PPU and an APU wired by a
// console.
struct TraceBench {
    // The bench owns the three parts and the console gets raw pointers to them. Members are
    // destroyed in reverse order, so with `console` declared last it goes first, while the parts
    // it points to still exist.
    std::unique_ptr<CPU> cpu = std::make_unique<CPU>(true);
    std::unique_ptr<NES::PPU> ppu = std::make_unique<NES::PPU>();
    std::unique_ptr<NES::APU> apu = std::make_unique<NES::APU>();
    NES::Console console;

    TraceBench() { console.wire(cpu.get(), ppu.get(), apu.get(), nullptr); }
    // Runs one step of `code` placed at `at`; returns what it printed.
    std::string step(uint16_t at, const std::vector<uint8_t> &code) {
        // The cast wraps the address at 64 KiB, so code placed at $FFFF goes on at $0000.
        for (size_t i = 0; i < code.size(); i++)
            cpu->memory[uint16_t(at + i)] = code[i];
        cpu->PC = at;
        // The capture surrounds just the one `clock()` call. GoogleTest allows one stdout capture
        // at a time, so a test must not hold its own open while calling this.
        testing::internal::CaptureStdout();
        cpu->clock();
        return testing::internal::GetCapturedStdout();
    }
};

TEST(CpuTrace, StepLineShowsCostRegistersBeforeAndTheStack) {
    TraceBench b;
    // The line counts the step's cost but shows the registers from before it: 7 + 2 for LDA
    // immediate prints 9, while A still reads 12.
    b.cpu->cycles = 7;
    b.cpu->A = 0x12, b.cpu->X = 0x34, b.cpu->Y = 0x56, b.cpu->P = 0xA4, b.cpu->SP = 0xFD;
    // With SP at $FD the pushed bytes are $01FF and $01FE, listed from the top of the page down.
    // $01FD is the next free slot, so its EE must not appear.
    b.cpu->memory[0x01FF] = 0xAB, b.cpu->memory[0x01FE] = 0xCD, b.cpu->memory[0x01FD] = 0xEE;
    EXPECT_EQ(b.step(0x8000, {0xA9, 0x05}), "Cycles: 9, 0xa9: LDA, imm $0005->8001=05, PC=$8000 - "
                                            "A=12 - X=34 - Y=56 - P=a4 SP: fd [ab,cd]\n");
    EXPECT_EQ(b.cpu->A, 0x05); // the instruction ran after the line
}

TEST(CpuTrace, LinesForEachKindOfOperand) {
    // Each case runs one step on a fresh bench with A = $81 and $3C at $0010.
    struct Case {
        const char *what;
        uint16_t at;
        std::vector<uint8_t> code;
        // The step's entire output, compared exactly. The store's line still shows the old byte
        // 3c, since it is printed before the write. The branch's line shows 0 cycles, its cost not
        // yet counted, and $0400 + $10 = $0410, measured from the opcode's own address.
        std::string line;
    } cases[] = {
        {"empty stack",
         0x0400,
         {0xEA},
         "Cycles: 2, 0xea: NOP, impl $0000->0401=00, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"},
        {"implied shows PC+1",
         0x0400,
         {0xAA, 0x77},
         "Cycles: 2, 0xaa: TAX, impl $0000->0401=77, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"},
        {"accumulator: the byte after the opcode's address, A as the byte",
         0x0400,
         {0x0A, 0x77},
         "Cycles: 2, 0x0a: ASL, acc $0000->0401=81, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"},
        {"zero page",
         0x0400,
         {0xA5, 0x10},
         "Cycles: 3, 0xa5: LDA, zpg $0010->0010=3c, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"},
        {"absolute through a mirror, then the bus write line",
         0x0400,
         {0x8D, 0x10, 0x08},
         "Cycles: 4, 0x8d: STA, abs $0810->0010=3c, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"
         "0010=>81\n"},
        {"relative: the branch's reference",
         0x0400,
         {0xD0, 0x10},
         "Cycles: 0, 0xd0: BNE, rel $0010->0410=00, PC=$0400 - A=81 - X=00 - Y=00 - P=24 SP: ff "
         "[]\n"},
        {"undefined opcode", 0x0400, {0x03}, "0x03: --- SP: ff []\n"},
    };
    for (const Case &c : cases) {
        // A new bench per case starts the cycle count at 0 again, so each line shows the cost of
        // its own instruction.
        TraceBench b;
        b.cpu->A = 0x81;
        // Read directly by the zero page case and through the RAM mirror by the absolute one:
        // $0810 & $07FF = $0010.
        b.cpu->memory[0x0010] = 0x3C;
        EXPECT_EQ(b.step(c.at, c.code), c.line) << c.what;
    }
}

TEST(CpuTrace, FullCycleCountAndFoldedOpcodeLocation) {
    TraceBench b;
    // Above 2^32, so a count cut to 32 bits would show up: it would print 705032706.
    b.cpu->cycles = 5000000000ull;
    b.cpu->fold_upper_prg = true; // $C000 shows $8000
    // The bytes go to the folded address while PC stays at $C000. `step` would put them at $C000
    // itself, so this test drives the clock by hand.
    b.cpu->memory[0x8000] = 0xA2, b.cpu->memory[0x8001] = 0x09;
    b.cpu->PC = 0xC000;
    testing::internal::CaptureStdout();
    b.cpu->clock();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cycles: 5000000002, 0xa2: LDX, imm $0009->8001=09, PC=$c000 - A=00 - X=00 - Y=00 - "
              "P=24 SP: ff []\n");
    EXPECT_EQ(b.cpu->X, 9);
}

TEST(CpuTrace, ShortForm) {
    CPU cpu;
    // The short form prints registers in decimal but PC in hex. The opcode comes in as an
    // argument, so no program has to be in memory.
    cpu.PC = 0x8123, cpu.A = 200, cpu.X = 0, cpu.Y = 255;
    char text[256];
    cpu.ins_str(text, 0xA9);
    EXPECT_STREQ(text, "0xa9: LDA, imm, PC=$8123 - A=200 - X=0 - Y=255");
    cpu.ins_str(text, 0x9E);
    EXPECT_STREQ(text, "0x9e: STX, absx, PC=$8123 - A=200 - X=0 - Y=255");
    cpu.ins_str(text, 0xFF);
    EXPECT_STREQ(text, "0xff: ---");
}

TEST(CpuTrace, SilentWithoutTheSwitch) {
    TraceBench b;
    // The CPU was built with the trace on, so this also shows that the switch can be turned off
    // later.
    b.cpu->debug = false;
    b.cpu->memory[0x0200] = 0x01;
    EXPECT_EQ(b.step(0x0400, {0x8D, 0x00, 0x06, 0x8D, 0x14, 0x40}), "");
    EXPECT_EQ(b.step(0x0403, {0x8D, 0x14, 0x40}), ""); // a DMA as well
}

TEST(CpuTrace, DmaPrintsTheNewSpriteMemory) {
    TraceBench b;
    for (int i = 0; i < 256; i++)
        b.cpu->memory[0x0300 + i] = uint8_t(i & 0x03 ? i : 0x10);
    // The value stored to $4014 selects the source page, here $0300.
    b.cpu->A = 0x03;
    std::string out = b.step(0x0400, {0x8D, 0x14, 0x40});
    std::string oam = "New OAM: [";
    char cell[8];
    for (int i = 0; i < 256; i++) {
        uint8_t v = uint8_t(i & 0x03 ? i : 0x10);
        // The third byte of each sprite, its attributes, loses bits 2 to 4: offset $1E holds $1E
        // and comes out as $02.
        if (i % 4 == 2) v &= 0xE3;
        snprintf(cell, sizeof cell, "%02x,", v);
        oam += cell;
    }
    oam += "]\n";
    std::string trace = "Cycles: 4, 0x8d: STA, abs $4014->4014=00, PC=$0400 - A=03 - X=00 - Y=00 - "
                        "P=24 SP: ff []\n";
    // The order matters: step line, bus write, then the sprite memory. The step line counts 4
    // cycles, the store alone.
    EXPECT_EQ(out, trace + "4014=>03\n" + oam);
}

// ---------------------------------------------------------------------------
// vexilor-trace
// ---------------------------------------------------------------------------

struct ToolRun {
    // The tool's exit code, or -1 if it did not exit normally.
    int status;
    std::string out, err;
};

std::string tool_path() { return std::string(TEST_ROM_DIR) + "/../vexilor-trace"; }

// A file that can't be opened yields an empty string.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolRun run_tool(const std::string &args) {
    std::string out = std::string(getenv("HOME")) + "/trace.out",
                err = std::string(getenv("HOME")) + "/trace.err";
    // The shell parses `args`, so special characters need quoting by the caller. Each run
    // overwrites both output files, which is why they are read back before returning.
    int status = system((tool_path() + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

class TraceTool : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in `SetUp` keeps the test body from running.
        if (!std::ifstream(tool_path()).good())
            GTEST_SKIP() << "vexilor-trace not built next to the tests";
    }
};

// The smoke cartridge: LDA #$42 / STA $6000 / LDX #$07 / STX $6001 / ...
TEST_F(TraceTool, TracesTheGivenNumberOfInstructions) {
    ToolRun r = run_tool(harness::rom_path("smoke") + " --steps 3");
    EXPECT_EQ(r.status, 0) << r.err;
    // Searched as one block, so the lines must follow each other with nothing between. The counts
    // add up as 2, 2 + 4 = 6 and 6 + 2 = 8.
    EXPECT_NE(r.out.find("Cycles: 2, 0xa9: LDA, imm $0042->8001=42, PC=$8000 - A=00 - X=00 - Y=00 "
                         "- P=24 SP: ff []\n"
                         "Cycles: 6, 0x8d: STA, abs $6000->6000=00, PC=$8002 - A=42 - X=00 - Y=00 "
                         "- P=24 SP: ff []\n"
                         "6000=>42\n"
                         "Cycles: 8, 0xa2: LDX, imm $0007->8006=07, PC=$8005 - A=42 - X=00 - Y=00 "
                         "- P=24 SP: ff []\n"),
              std::string::npos)
        << r.out;
    // A fourth instruction, the absolute STX, would bring the count to 8 + 4 = 12.
    EXPECT_EQ(r.out.find("Cycles: 12"), std::string::npos) << "only three instructions";
    // A missing reset line fails too, since `npos` is larger than any position.
    EXPECT_LT(r.out.find("After: fffc\n"), r.out.find("Cycles: 2,")) << "reset lines come first";
}

TEST_F(TraceTool, StartsAtTheGivenPc) {
    ToolRun r = run_tool(harness::rom_path("smoke") + " --pc 8005 --steps 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Cycles: 2, 0xa2: LDX, imm $0007->8006=07, PC=$8005 - "),
              std::string::npos)
        << r.out;
    // The single quotes stop the shell from expanding `$8` and passing on something other than
    // $8005.
    ToolRun dollar = run_tool(harness::rom_path("smoke") + " --steps 1 --pc '$8005'");
    EXPECT_EQ(dollar.out.substr(dollar.out.find("Cycles:")), r.out.substr(r.out.find("Cycles:")));
}

TEST_F(TraceTool, DefaultsToAHundredInstructions) {
    ToolRun r = run_tool(harness::rom_path("smoke"));
    EXPECT_EQ(r.status, 0) << r.err;
    size_t lines = 0;
    // Undefined opcodes print no "Cycles: ", so this count relies on the program's first hundred
    // instructions being defined ones.
    for (size_t at = r.out.find("Cycles: "); at != std::string::npos;
         at = r.out.find("Cycles: ", at + 1))
        lines++;
    EXPECT_EQ(lines, 100u);
}

TEST_F(TraceTool, ErrorsExitWithStatusTwo) {
    // SMOKE stands for the cartridge's path. The address 10000 is read as hex, one past $FFFF.
    const char *bad[] = {"",
                         "/nonexistent/game.nes",
                         "--steps 5",
                         "SMOKE --steps",
                         "SMOKE --steps -1",
                         "SMOKE --steps ten",
                         "SMOKE --pc 10000",
                         "SMOKE --pc xyz",
                         "SMOKE --bogus",
                         "SMOKE SMOKE"};
    for (std::string args : bad) {
        // Each search starts from the beginning again, so the path put in must not contain SMOKE
        // itself.
        for (size_t at; (at = args.find("SMOKE")) != std::string::npos;)
            args.replace(at, 5, harness::rom_path("smoke"));
        ToolRun r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args;
        // `rfind` with position 0 can match just at the start, making this a prefix check.
        EXPECT_EQ(r.err.rfind("vexilor-trace: ", 0), 0u) << args << ": " << r.err;
        EXPECT_EQ(r.out.find("Cycles:"), std::string::npos) << args;
    }
    ToolRun missing = run_tool("/nonexistent/game.nes");
    EXPECT_NE(missing.err.find("/nonexistent/game.nes"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

} // namespace
