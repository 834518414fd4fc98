// The instruction set on a bare CPU: the opcode table, the addressing modes
// with their wrap cases, every instruction family, the further entries, the
// cycle tables and the page-cross rule, branches, BRK and the interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/apu.h"
#include "console/console.h"
#include "console/cpu.h"
#include "console/cpu_modes.h"
#include "console/ppu.h"
#include "console/rom.h"

namespace {

using NES::CPU;

// A board that records every bus access the CPU reports to it.
class RecordingBoard : public NES::Mapper {
  public:
    struct Access {
        char kind; // 'r' or 'w'
        uint16_t address;
        uint8_t value;
    };
    std::vector<Access> log;

    RecordingBoard() : Mapper(0) {}
    void map_write(NES::MapperContext &, uint16_t address, uint8_t &value) override {
        log.push_back({'w', address, value});
    }
    void map_read(NES::MapperContext &, uint16_t address) override {
        log.push_back({'r', address, 0});
    }
    void clock(NES::MapperContext &) override {}
    void serialize(NES::MapperContext &, uint8_t *) override {}
    void deserialize(NES::MapperContext &, const uint8_t *) override {}

    std::vector<Access> writes() const {
        std::vector<Access> out;
        for (const Access &a : log)
            if (a.kind == 'w') out.push_back(a);
        return out;
    }
    std::vector<uint16_t> reads() const {
        std::vector<uint16_t> out;
        for (const Access &a : log)
            if (a.kind == 'r') out.push_back(a.address);
        return out;
    }
};

// A CPU with a PPU, an APU and a cartridge whose board records the bus. The
// cartridge is attached without placing banks, so the whole 64 KiB array is
// the test's to fill and nothing folds $C000-$FFFF.
struct Bench {
    std::unique_ptr<NES::ROM> rom;
    std::unique_ptr<CPU> cpu = std::make_unique<CPU>(false);
    std::unique_ptr<NES::PPU> ppu = std::make_unique<NES::PPU>();
    std::unique_ptr<NES::APU> apu = std::make_unique<NES::APU>();
    NES::Console console;
    RecordingBoard *board = nullptr;

    Bench() {
        testing::internal::CaptureStdout(); // the blank cartridge's loader lines
        rom = std::make_unique<NES::ROM>();
        testing::internal::GetCapturedStdout();
        delete rom->mapper;
        rom->mapper = board = new RecordingBoard();
        console.wire(cpu.get(), ppu.get(), apu.get(), rom.get());
    }

    void poke(uint16_t at, const std::vector<uint8_t> &bytes) {
        for (uint8_t b : bytes)
            cpu->memory[at++] = b;
    }
    // Places code at `at`, points PC there and runs one step.
    void run(uint16_t at, const std::vector<uint8_t> &code) {
        poke(at, code);
        cpu->PC = at;
        cpu->clock();
    }
    void vectors(uint16_t nmi, uint16_t reset, uint16_t irq) {
        poke(0xFFFA, {uint8_t(nmi), uint8_t(nmi >> 8), uint8_t(reset), uint8_t(reset >> 8),
                      uint8_t(irq), uint8_t(irq >> 8)});
    }
};

std::string hex(int v) {
    char b[8];
    snprintf(b, sizeof b, "$%02X", v);
    return b;
}

// ---------------------------------------------------------------------------
// Opcode table
// ---------------------------------------------------------------------------

// The opcode map, row by row (high nibble), "-" for undefined opcodes.
const char *const OPCODE_MAP[16] = {
    "BRK impl|ORA xind|ASL imm|-|-|ORA zpg|ASL zpg|-|PHP impl|ORA imm|ASL acc|-|-|ORA abs|ASL "
    "abs|-",
    "BPL rel|ORA indy|-|-|-|ORA zpgx|ASL zpgx|-|CLC impl|ORA absy|ASL impl|-|-|ORA absx|ASL absx|-",
    "JSR abs|AND xind|ROL imm|-|BIT zpg|AND zpg|ROL zpg|-|PLP impl|AND imm|ROL acc|-|BIT abs|AND "
    "abs|ROL abs|-",
    "BMI rel|AND indy|-|-|-|AND zpgx|ROL zpgx|-|SEC impl|AND absy|ROL impl|-|-|AND absx|ROL absx|-",
    "RTI impl|EOR xind|LSR imm|-|-|EOR zpg|LSR zpg|-|PHA impl|EOR imm|LSR acc|-|JMP abs|EOR "
    "abs|LSR abs|-",
    "BVC rel|EOR indy|-|-|-|EOR zpgx|LSR zpgx|-|CLI impl|EOR absy|LSR impl|-|-|EOR absx|LSR absx|-",
    "RTS impl|ADC xind|ROR imm|-|-|ADC zpg|ROR zpg|-|PLA impl|ADC imm|ROR acc|-|JMP ind|ADC "
    "abs|ROR abs|-",
    "BVS rel|ADC indy|-|-|-|ADC zpgx|ROR zpgx|-|SEI impl|ADC absy|ROR impl|-|-|ADC absx|ROR absx|-",
    "-|STA xind|STX imm|-|STY zpg|STA zpg|STX zpg|-|DEY impl|STA imm|TXA impl|-|STY abs|STA "
    "abs|STX abs|-",
    "BCC rel|STA indy|-|-|STY zpgx|STA zpgx|STX zpgy|-|TYA impl|STA absy|TXS impl|-|-|STA absx|STX "
    "absx|-",
    "LDY imm|LDA xind|LDX imm|-|LDY zpg|LDA zpg|LDX zpg|-|TAY impl|LDA imm|TAX impl|-|LDY abs|LDA "
    "abs|LDX abs|-",
    "BCS rel|LDA indy|-|-|LDY zpgx|LDA zpgx|LDX zpgy|-|CLV impl|LDA absy|TSX impl|-|LDY absx|LDA "
    "absx|LDX absy|-",
    "CPY imm|CMP xind|DEC imm|-|CPY zpg|CMP zpg|DEC zpg|-|INY impl|CMP imm|DEX impl|-|CPY abs|CMP "
    "abs|DEC abs|-",
    "BNE rel|CMP indy|-|-|-|CMP zpgx|DEC zpgx|-|CLD impl|CMP absy|DEC impl|-|-|CMP absx|DEC absx|-",
    "CPX imm|SBC xind|INC imm|-|CPX zpg|SBC zpg|INC zpg|-|INX impl|SBC imm|NOP impl|-|CPX abs|SBC "
    "abs|INC abs|-",
    "BEQ rel|SBC indy|-|-|-|SBC zpgx|INC zpgx|-|SED impl|SBC absy|INC impl|-|-|SBC absx|INC absx|-",
};

// The 56 instructions and the 13 addressing modes by the names of the tables.
const std::map<std::string, CPU::OpHandler> &operations() {
    static const std::map<std::string, CPU::OpHandler> ops = {
        {"ADC", &CPU::ADC}, {"AND", &CPU::AND}, {"ASL", &CPU::ASL}, {"BCC", &CPU::BCC},
        {"BCS", &CPU::BCS}, {"BEQ", &CPU::BEQ}, {"BIT", &CPU::BIT}, {"BMI", &CPU::BMI},
        {"BNE", &CPU::BNE}, {"BPL", &CPU::BPL}, {"BRK", &CPU::BRK}, {"BVC", &CPU::BVC},
        {"BVS", &CPU::BVS}, {"CLC", &CPU::CLC}, {"CLD", &CPU::CLD}, {"CLI", &CPU::CLI},
        {"CLV", &CPU::CLV}, {"CMP", &CPU::CMP}, {"CPX", &CPU::CPX}, {"CPY", &CPU::CPY},
        {"DEC", &CPU::DEC}, {"DEX", &CPU::DEX}, {"DEY", &CPU::DEY}, {"EOR", &CPU::EOR},
        {"INC", &CPU::INC}, {"INX", &CPU::INX}, {"INY", &CPU::INY}, {"JMP", &CPU::JMP},
        {"JSR", &CPU::JSR}, {"LDA", &CPU::LDA}, {"LDX", &CPU::LDX}, {"LDY", &CPU::LDY},
        {"LSR", &CPU::LSR}, {"NOP", &CPU::NOP}, {"ORA", &CPU::ORA}, {"PHA", &CPU::PHA},
        {"PHP", &CPU::PHP}, {"PLA", &CPU::PLA}, {"PLP", &CPU::PLP}, {"ROL", &CPU::ROL},
        {"ROR", &CPU::ROR}, {"RTI", &CPU::RTI}, {"RTS", &CPU::RTS}, {"SBC", &CPU::SBC},
        {"SEC", &CPU::SEC}, {"SED", &CPU::SED}, {"SEI", &CPU::SEI}, {"STA", &CPU::STA},
        {"STX", &CPU::STX}, {"STY", &CPU::STY}, {"TAX", &CPU::TAX}, {"TAY", &CPU::TAY},
        {"TSX", &CPU::TSX}, {"TXA", &CPU::TXA}, {"TXS", &CPU::TXS}, {"TYA", &CPU::TYA}};
    return ops;
}

const std::map<std::string, CPU::ModeHandler> &addressing_modes() {
    static const std::map<std::string, CPU::ModeHandler> modes = {
        {"impl", nullptr},    {"acc", &CPU::acc},   {"imm", &CPU::imm},   {"zpg", &CPU::zpg},
        {"zpgx", &CPU::zpgx}, {"zpgy", &CPU::zpgy}, {"abs", &CPU::abs},   {"absx", &CPU::absx},
        {"absy", &CPU::absy}, {"ind", &CPU::ind},   {"xind", &CPU::xind}, {"indy", &CPU::indy},
        {"rel", &CPU::rel}};
    return modes;
}

// The instruction and mode names of a cell of OPCODE_MAP ("" for "-").
std::pair<std::string, std::string> map_cell(int op) {
    std::stringstream row(OPCODE_MAP[op >> 4]);
    std::string cell;
    for (int lo = 0; lo <= (op & 15); lo++)
        std::getline(row, cell, '|');
    if (cell == "-") return {"", ""};
    return {cell.substr(0, 3), cell.substr(4)};
}

TEST(CpuOpcodeTable, NamesAndModesMatchTheOpcodeMap) {
    CPU cpu;
    int undefined = 0;
    for (int op = 0; op < 256; op++) {
        const auto [name, mode] = map_cell(op);
        SCOPED_TRACE("opcode " + hex(op) + " expected " + (name.empty() ? "-" : name + " " + mode));
        if (name.empty()) {
            undefined++;
            EXPECT_EQ(cpu.op_names[op], nullptr);
            EXPECT_EQ(cpu.mode_names[op], nullptr);
            continue;
        }
        ASSERT_NE(cpu.op_names[op], nullptr);
        ASSERT_NE(cpu.mode_names[op], nullptr);
        EXPECT_EQ(cpu.op_names[op], name);
        EXPECT_EQ(cpu.mode_names[op], mode);
        EXPECT_EQ(operations().count(name), 1u);
        EXPECT_EQ(addressing_modes().count(mode), 1u);
    }
    EXPECT_EQ(undefined, 90);
}

// A bare CPU in a random state: random registers, PC and 64 KiB. Without a
// PPU or an APU every address is memory or a CPU-side register, so a run
// depends on nothing but this state; the cartridge's board records the bus.
struct RandomMachine {
    std::unique_ptr<NES::ROM> rom;
    RecordingBoard *board = nullptr;
    std::unique_ptr<CPU> start = std::make_unique<CPU>(false);
    std::unique_ptr<CPU> work = std::make_unique<CPU>(false);
    uint16_t pc = 0;

    // What a run leaves that an instruction can change: the registers, the
    // instruction length, the bus accesses (in order, with the bytes
    // written), the stack page (written without the bus) and the cycles.
    struct Outcome {
        uint8_t a, x, y, p, sp, length;
        uint16_t pc;
        std::vector<RecordingBoard::Access> bus;
        std::vector<uint8_t> stack;
        uint64_t cycles;
        // Everything but the cycles, which the step adds to.
        bool same_as(const Outcome &o) const {
            if (a != o.a || x != o.x || y != o.y || p != o.p || sp != o.sp || length != o.length ||
                pc != o.pc || stack != o.stack || bus.size() != o.bus.size())
                return false;
            for (size_t i = 0; i < bus.size(); i++)
                if (bus[i].kind != o.bus[i].kind || bus[i].address != o.bus[i].address ||
                    bus[i].value != o.bus[i].value)
                    return false;
            return true;
        }
    };

    explicit RandomMachine(int seed) {
        testing::internal::CaptureStdout(); // the blank cartridge's loader lines
        rom = std::make_unique<NES::ROM>();
        testing::internal::GetCapturedStdout();
        delete rom->mapper;
        rom->mapper = board = new RecordingBoard();
        std::mt19937 random{uint32_t(seed)};
        for (uint8_t &byte : start->memory)
            byte = uint8_t(random());
        start->A = uint8_t(random()), start->X = uint8_t(random()), start->Y = uint8_t(random());
        start->SP = uint8_t(random());
        // Every flag set in one state and clear in another, and any two
        // flags different in some state and the same in another.
        static const uint8_t flags[8] = {0xFF, 0x00, 0xAA, 0x55, 0xCC, 0x33, 0xF0, 0x0F};
        start->P = flags[seed % 8];
        pc = uint16_t(random());
        start->PC = pc;
        start->rom = rom.get();
    }

    // The byte after the opcode: the one the step's page test looks at.
    uint8_t operand_byte() const { return start->memory[uint16_t(pc + 1)]; }

    template <class Body> Outcome run(Body body) {
        *work = *start;
        board->log.clear();
        work->ins_len = 1; // as the step sets it before the mode
        body(*work);
        Outcome o{work->A,
                  work->X,
                  work->Y,
                  work->P,
                  work->SP,
                  work->ins_len,
                  work->PC,
                  board->log,
                  std::vector<uint8_t>(work->memory + 0x100, work->memory + 0x200),
                  work->cycles};
        return o;
    }
    // The named mode, then the named instruction, called one after the other.
    Outcome run_named(CPU::ModeHandler mode, CPU::OpHandler op) {
        return run([&](CPU &cpu) {
            uint32_t operand = uint16_t(pc + 1);
            if (mode != nullptr) operand = (cpu.*mode)(uint16_t(pc + 1), CPU::WATCHED);
            (cpu.*op)(operand);
        });
    }
    // What the step really runs for `opcode`: its entry of step_handlers.
    Outcome run_step(int opcode) {
        return run([&](CPU &cpu) {
            (cpu.*CPU::step_handlers[size_t(opcode)])(pc, uint16_t(pc + 1), operand_byte(),
                                                      CPU::WATCHED);
        });
    }
};

// The combination of an instruction and a mode as one name, the same for
// combinations that do the same whatever the state: an instruction without an
// operand (only ever implied in the opcode map) in the accumulator mode, and
// four more.
std::string canonical(const std::string &name, const std::string &mode,
                      const std::set<std::string> &operandless) {
    static const std::map<std::string, std::string> aliases = {
        {"STA acc", "NOP impl"},  // A = A
        {"JMP impl", "NOP impl"}, // to the byte after the opcode: the next instruction
        {"LDX acc", "TAX impl"},
        {"LDY acc", "TAY impl"}};
    std::string key = name + " " + mode;
    if (mode == "acc" && operandless.count(name)) key = name + " impl";
    auto alias = aliases.find(key);
    return alias != aliases.end() ? alias->second : key;
}

// The step body of each defined opcode does what the instruction and mode
// names of the tables say: on eight random states it leaves exactly what
// that mode followed by that instruction leaves, and no other combination of
// an instruction and a mode leaves the same on all of them, but those that do
// the same whatever the state (see canonical). It adds the cycles of the
// timing tables: the cross table's entry when an indexed mode's byte after
// the opcode plus the index carries (2 where an entry holds 0, see below).
TEST(CpuOpcodeTable, EachStepRunsTheNamedInstructionAndMode) {
    constexpr int STATES = 8;
    std::vector<std::unique_ptr<RandomMachine>> machines;
    for (int seed = 0; seed < STATES; seed++)
        machines.push_back(std::make_unique<RandomMachine>(seed));
    // Every named combination of mode and instruction, on every state.
    std::vector<std::pair<std::string, std::string>> combinations;
    std::vector<std::vector<RandomMachine::Outcome>> named(STATES);
    for (const auto &[op_name, op] : operations())
        for (const auto &[mode_name, mode] : addressing_modes()) {
            combinations.push_back({op_name, mode_name});
            for (int s = 0; s < STATES; s++)
                named[s].push_back(machines[s]->run_named(mode, op));
        }
    // The instructions the opcode map has only in the implied mode.
    std::set<std::string> operandless;
    for (const auto &entry : operations())
        operandless.insert(entry.first);
    for (int op = 0; op < 256; op++) {
        const auto [name, mode] = map_cell(op);
        if (!name.empty() && mode != "impl") operandless.erase(name);
    }

    int defined = 0;
    for (int op = 0; op < 256; op++) {
        const auto [name, mode] = map_cell(op);
        if (name.empty()) continue;
        defined++;
        SCOPED_TRACE("opcode " + hex(op) + " " + name + " " + mode);
        const size_t expected =
            size_t(std::find(combinations.begin(), combinations.end(), std::make_pair(name, mode)) -
                   combinations.begin());
        ASSERT_LT(expected, combinations.size());
        std::vector<bool> alike(combinations.size(), true);
        for (int s = 0; s < STATES; s++) {
            RandomMachine &m = *machines[s];
            const RandomMachine::Outcome step = m.run_step(op);
            const std::vector<uint8_t> step_memory(m.work->memory, m.work->memory + 0x10000);
            const RandomMachine::Outcome &reference = named[s][expected];
            EXPECT_TRUE(step.same_as(reference)) << "state " << s;
            m.run_named(addressing_modes().at(mode), operations().at(name));
            EXPECT_TRUE(std::equal(step_memory.begin(), step_memory.end(), m.work->memory))
                << "state " << s;
            const uint8_t b = m.operand_byte();
            const bool crosses = (mode == "absx" && b + m.start->X > 255) ||
                                 ((mode == "absy" || mode == "indy") && b + m.start->Y > 255);
            const CPU &cpu = *m.start;
            // The immediate shifts in the slots that halt the real CPU have
            // no table cost; they take the two cycles of an immediate load.
            const int table = crosses ? cpu.timings_cross[op] : cpu.timings[op];
            const int cost = table == 0 && mode == "imm" ? 2 : table;
            EXPECT_EQ(step.cycles - reference.cycles, uint64_t(cost)) << "state " << s;
            for (size_t c = 0; c < combinations.size(); c++)
                if (!step.same_as(named[s][c])) alike[c] = false;
        }
        for (size_t c = 0; c < combinations.size(); c++) {
            if (!alike[c]) continue;
            const auto &[other_name, other_mode] = combinations[c];
            EXPECT_EQ(canonical(other_name, other_mode, operandless),
                      canonical(name, mode, operandless))
                << "also behaves as " << other_name << " " << other_mode;
        }
    }
    EXPECT_EQ(defined, 256 - 90);
}

TEST(CpuOpcodeTable, TimingTablesHoldTheDocumentedCosts) {
    CPU cpu;
    const std::vector<int> crossing = {0x11, 0x19, 0x1C, 0x1D, 0x31, 0x39, 0x3C, 0x3D,
                                       0x51, 0x59, 0x5C, 0x5D, 0x71, 0x79, 0x7C, 0x7D,
                                       0xB1, 0xB3, 0xB9, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
                                       0xD1, 0xD9, 0xDC, 0xDD, 0xF1, 0xF9, 0xFC, 0xFD};
    const std::vector<int> zero = {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x02, 0x12,
                                   0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE("opcode " + hex(op));
        bool crosses = std::find(crossing.begin(), crossing.end(), op) != crossing.end();
        EXPECT_EQ(cpu.timings_cross[op], cpu.timings[op] + (crosses ? 1 : 0));
        bool is_zero = std::find(zero.begin(), zero.end(), op) != zero.end();
        EXPECT_EQ(cpu.timings[op] == 0, is_zero);
        EXPECT_LE(cpu.timings[op], 8);
    }
    EXPECT_EQ(cpu.timings[0xFF], 7);
    EXPECT_EQ(cpu.timings_cross[0xFF], 7);
}

// Cycle counts of the 6502 for one instruction of each kind, no page crossed.
TEST(CpuTiming, InstructionsCostTheir6502Cycles) {
    struct Case {
        std::vector<uint8_t> code;
        int cycles;
    } cases[] = {
        {{0xA9, 0x01}, 2},
        {{0xA5, 0x10}, 3},
        {{0xB5, 0x10}, 4},
        {{0xAD, 0x00, 0x06}, 4},
        {{0xBD, 0x00, 0x06}, 4},
        {{0xB9, 0x00, 0x06}, 4},
        {{0xA1, 0x10}, 6},
        {{0xB1, 0x10}, 5},
        {{0x85, 0x10}, 3},
        {{0x8D, 0x00, 0x06}, 4},
        {{0x9D, 0x00, 0x06}, 5},
        {{0x99, 0x00, 0x06}, 5},
        {{0x91, 0x10}, 6},
        {{0x81, 0x10}, 6},
        {{0xE6, 0x10}, 5},
        {{0xEE, 0x00, 0x06}, 6},
        {{0xFE, 0x00, 0x06}, 7},
        {{0x0A}, 2},
        {{0x1E, 0x00, 0x06}, 7},
        {{0x48}, 3},
        {{0x68}, 4},
        {{0x08}, 3},
        {{0x28}, 4},
        {{0x20, 0x00, 0x06}, 6},
        {{0x60}, 6},
        {{0x40}, 6},
        {{0x00}, 7},
        {{0x4C, 0x00, 0x06}, 3},
        {{0x6C, 0x00, 0x06}, 5},
        {{0xEA}, 2},
        {{0xAA}, 2},
        {{0x18}, 2},
        {{0xC9, 0x01}, 2},
        {{0x24, 0x10}, 3},
        {{0x2C, 0x00, 0x06}, 4},
        {{0xCA}, 2},
    };
    for (const Case &c : cases) {
        Bench b;
        b.cpu->X = 1, b.cpu->Y = 1;
        b.run(0x0400, c.code);
        EXPECT_EQ(b.cpu->cycles, uint64_t(c.cycles)) << "opcode " << hex(c.code[0]);
    }
}

// Every opcode takes time, at least the two cycles of the shortest 6502
// instruction, whatever its table entry: a program made of one opcode
// alone must still reach the end of a frame.
TEST(CpuTiming, EveryOpcodeTakesAtLeastTwoCycles) {
    for (int op = 0; op < 256; op++) {
        Bench b;
        b.run(0x0400, {uint8_t(op), 0x10, 0x06});
        EXPECT_GE(b.cpu->cycles, 2u) << "opcode " << hex(op);
    }
}

// The page test looks at the byte after the opcode plus the index: for
// absx/absy the low byte of the base, for indy the zero-page pointer address.
TEST(CpuTiming, PageCrossCostsTheCrossTableEntry) {
    struct Case {
        std::vector<uint8_t> code;
        uint8_t x, y;
        int cycles;
    } cases[] = {
        {{0xBD, 0xFF, 0x10}, 1, 0, 5}, // LDA $10FF,X crosses
        {{0xBD, 0xFF, 0x10}, 0, 0, 4}, //   X = 0 does not
        {{0x9D, 0xFF, 0x10}, 1, 0, 5}, // STA $10FF,X: 5 either way
        {{0x9D, 0xFF, 0x10}, 0, 0, 5},
        {{0xB9, 0xF0, 0x12}, 0, 0x20, 5}, // LDA $12F0,Y: $F0 + $20 > 255
        {{0xB9, 0xF0, 0x12}, 0, 0x0F, 4},
        {{0xBE, 0xF0, 0x12}, 0, 0x20, 5}, // LDX $12F0,Y
        {{0xBC, 0xF0, 0x12}, 0x20, 0, 5}, // LDY $12F0,X
        {{0xB9, 0xF0, 0x12}, 0x20, 0, 4}, // absy ignores X
        {{0xB1, 0xFE}, 0, 2, 6},          // LDA ($FE),Y: $FE + 2 > 255
        {{0xB1, 0xFE}, 0, 1, 5},
        {{0xB1, 0x10}, 0, 0x20, 5},    // pointer low byte irrelevant (below)
        {{0x3E, 0xFF, 0x06}, 1, 0, 7}, // ROL absx: same in both tables
    };
    for (const Case &c : cases) {
        Bench b;
        b.cpu->X = c.x, b.cpu->Y = c.y;
        b.poke(0x0010, {0xF0, 0x05}); // pointer $05F0: + $20 carries, yet b = $10 does not
        b.poke(0x00FE, {0x00, 0x06});
        b.run(0x0400, c.code);
        EXPECT_EQ(b.cpu->cycles, uint64_t(c.cycles))
            << "opcode " << hex(c.code[0]) << " X=" << int(c.x) << " Y=" << int(c.y);
    }
}

// Every step reads the opcode, then the byte after it twice, then whatever
// the addressing mode reads.
TEST(CpuStep, FetchesTheOperandByteTwiceBeforeTheMode) {
    Bench b;
    b.run(0x8000, {0xAD, 0x34, 0x06}); // LDA $0634
    std::vector<uint16_t> expected = {0x8000, 0x8001, 0x8001, 0x8001, 0x8002, 0x0634};
    EXPECT_EQ(b.board->reads(), expected);
    EXPECT_EQ(b.cpu->PC, 0x8003);
}

TEST(CpuStep, PcWrapsAfterTheLastAddress) {
    Bench b;
    b.run(0xFFFF, {0xEA});
    EXPECT_EQ(b.cpu->PC, 0x0000);
}

// Undefined opcodes are no-operations as long as the real CPU's instruction
// in their slot, with its cycle count (one more where its indexed access
// carries into the next page). They fetch their operand bytes and read
// nothing at the address those form; no register, flag or memory changes.
// The slots that halt the real CPU take one byte and 2 cycles here. Each runs
// at $0400 and at $FFFE (its operand bytes wrap to $0000), once with X = Y = 0
// and once with X = Y = $20, where the operand's low byte $F0 carries.
TEST(CpuStep, UndefinedOpcodesAreNopsOfTheRealLength) {
    struct Slots {
        std::vector<uint8_t> ops;
        int length, cycles;
        char index; // 'X' or 'Y': one cycle more on a page crossing
    } groups[] = {
        {{0x12, 0x32, 0x52, 0x72, 0x92, 0xB2, 0xD2, 0xF2}, 1, 2, 0},       // halt the real CPU
        {{0x80, 0x0B, 0x2B, 0x4B, 0x6B, 0x8B, 0xAB, 0xCB, 0xEB}, 2, 2, 0}, // #imm
        {{0x04, 0x44, 0x64, 0x87, 0xA7}, 2, 3, 0},                         // zp
        {{0x07, 0x27, 0x47, 0x67, 0xC7, 0xE7}, 2, 5, 0},                   // zp, read-modify-write
        {{0x14, 0x34, 0x54, 0x74, 0xD4, 0xF4, 0x97, 0xB7}, 2, 4, 0},       // zp,X and zp,Y
        {{0x17, 0x37, 0x57, 0x77, 0xD7, 0xF7}, 2, 6, 0},                   // zp,X read-modify-write
        {{0x83, 0xA3}, 2, 6, 0},                                           // (zp,X)
        {{0x03, 0x23, 0x43, 0x63, 0xC3, 0xE3}, 2, 8, 0},   // (zp,X) read-modify-write
        {{0x93}, 2, 6, 0},                                 // (zp),Y store
        {{0xB3}, 2, 5, 'Y'},                               // (zp),Y load
        {{0x13, 0x33, 0x53, 0x73, 0xD3, 0xF3}, 2, 8, 0},   // (zp),Y read-modify-write
        {{0x0C, 0x8F, 0xAF}, 3, 4, 0},                     // abs
        {{0x0F, 0x2F, 0x4F, 0x6F, 0xCF, 0xEF}, 3, 6, 0},   // abs read-modify-write
        {{0x1C, 0x3C, 0x5C, 0x7C, 0xDC, 0xFC}, 3, 4, 'X'}, // abs,X read
        {{0x9C, 0x9B, 0x9F}, 3, 5, 0},                     // abs,X and abs,Y stores
        {{0xBB, 0xBF}, 3, 4, 'Y'},                         // abs,Y loads
        {{0x1B, 0x3B, 0x5B, 0x7B, 0xDB, 0xFB}, 3, 7, 0},   // abs,Y read-modify-write
        {{0x1F, 0x3F, 0x5F, 0x7F, 0xDF, 0xFF}, 3, 7, 0},   // abs,X read-modify-write
    };
    std::set<uint8_t> listed;
    for (const Slots &g : groups)
        for (uint8_t op : g.ops) {
            listed.insert(op);
            for (uint16_t at : {uint16_t(0x0400), uint16_t(0xFFFE)})
                for (uint8_t index : {0x00, 0x20}) {
                    SCOPED_TRACE(testing::Message()
                                 << hex(op) << " at " << std::hex << at << " X=Y=" << int(index));
                    Bench b;
                    ASSERT_EQ(b.cpu->op_names[op], nullptr);
                    b.cpu->A = 0x11, b.cpu->X = index, b.cpu->Y = index;
                    b.run(at, {op, 0xF0, 0x06});
                    EXPECT_EQ(b.cpu->PC, uint16_t(at + g.length));
                    const bool crosses = g.index != 0 && index != 0;
                    EXPECT_EQ(b.cpu->cycles, uint64_t(g.cycles + (crosses ? 1 : 0)));
                    std::vector<uint16_t> reads = {at, uint16_t(at + 1), uint16_t(at + 1)};
                    for (int i = 1; i < g.length; i++)
                        reads.push_back(uint16_t(at + i));
                    EXPECT_EQ(b.board->reads(), reads);
                    EXPECT_TRUE(b.board->writes().empty());
                    EXPECT_EQ(b.cpu->A, 0x11);
                    EXPECT_EQ(b.cpu->X, index);
                    EXPECT_EQ(b.cpu->Y, index);
                    EXPECT_EQ(b.cpu->P, 0x24);
                    EXPECT_EQ(b.cpu->SP, 0xFF);
                }
        }
    EXPECT_EQ(listed.size(), 90u); // every undefined opcode, once
}

// ---------------------------------------------------------------------------
// Addressing modes
// ---------------------------------------------------------------------------

TEST(CpuAddressing, ModesReachTheirOperandWithWrapCases) {
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        uint8_t x, y;
        std::vector<std::pair<uint16_t, uint8_t>> memory;
        uint8_t loaded; // value that lands in the loaded register
        int length;
    } cases[] = {
        {"LDA #imm", {0xA9, 0x5A}, 0, 0, {}, 0x5A, 2},
        {"LDA zpg", {0xA5, 0x10}, 0, 0, {{0x0010, 0x11}}, 0x11, 2},
        {"LDA zpg,X wraps in page 0",
         {0xB5, 0xF0},
         0x20,
         0,
         {{0x0010, 0x12}, {0x0110, 0xEE}},
         0x12,
         2},
        {"LDX zpg,Y wraps in page 0",
         {0xB6, 0xFF},
         0,
         2,
         {{0x0001, 0x13}, {0x0101, 0xEE}},
         0x13,
         2},
        {"LDA abs", {0xAD, 0x34, 0x06}, 0, 0, {{0x0634, 0x14}}, 0x14, 3},
        {"LDA abs,X", {0xBD, 0x30, 0x06}, 4, 0, {{0x0634, 0x15}}, 0x15, 3},
        {"LDA abs,X wraps to $0000", {0xBD, 0xFF, 0xFF}, 1, 0, {{0x0000, 0x16}}, 0x16, 3},
        {"LDA abs,Y carries into the high byte",
         {0xB9, 0xF0, 0x05},
         0,
         0x20,
         {{0x0610, 0x17}},
         0x17,
         3},
        {"LDA (zp,X)",
         {0xA1, 0x20},
         4,
         0,
         {{0x0024, 0x34}, {0x0025, 0x06}, {0x0634, 0x18}},
         0x18,
         2},
        {"LDA ($FF,X) X=1 takes the pointer from $00/$01",
         {0xA1, 0xFF},
         1,
         0,
         {{0x0000, 0x34}, {0x0001, 0x06}, {0x0100, 0x07}, {0x0634, 0x19}},
         0x19,
         2},
        {"LDA ($FE,X) X=1: pointer $FF, high byte from $00",
         {0xA1, 0xFE},
         1,
         0,
         {{0x00FF, 0x34}, {0x0000, 0x06}, {0x0100, 0x07}, {0x0634, 0x1A}},
         0x1A,
         2},
        {"LDA (zp),Y",
         {0xB1, 0x20},
         0,
         0x10,
         {{0x0020, 0xF0}, {0x0021, 0x05}, {0x0600, 0x1B}},
         0x1B,
         2},
        {"LDA ($FF),Y takes the pointer from $FF/$00",
         {0xB1, 0xFF},
         0,
         1,
         {{0x00FF, 0x33}, {0x0000, 0x06}, {0x0100, 0x07}, {0x0634, 0x1C}},
         0x1C,
         2},
        {"LDA (zp),Y wraps past $FFFF",
         {0xB1, 0x20},
         0,
         2,
         {{0x0020, 0xFF}, {0x0021, 0xFF}, {0x0001, 0x1D}},
         0x1D,
         2},
    };
    for (const Case &c : cases) {
        Bench b;
        b.cpu->X = c.x, b.cpu->Y = c.y;
        for (auto [a, v] : c.memory)
            b.cpu->memory[a] = v;
        b.run(0x0400, c.code);
        uint8_t got = c.code[0] == 0xB6 ? b.cpu->X : b.cpu->A;
        EXPECT_EQ(got, c.loaded) << c.what;
        EXPECT_EQ(b.cpu->PC, 0x0400 + c.length) << c.what;
    }
}

TEST(CpuAddressing, IndirectJumpWrapsWithinThePointersPage) {
    Bench b;
    b.poke(0x00FF, {0x34}); // $10FF folds onto $00FF
    b.poke(0x0000, {0x12}); // $1000 folds onto $0000
    b.poke(0x0100, {0x56}); // the 6502 does not look here
    b.run(0x0400, {0x6C, 0xFF, 0x10});
    EXPECT_EQ(b.cpu->PC, 0x1234);

    Bench c;
    c.poke(0x60FF, {0x78});
    c.poke(0x6000, {0x9A});
    c.poke(0x6100, {0xBC});
    c.run(0x0400, {0x6C, 0xFF, 0x60});
    EXPECT_EQ(c.cpu->PC, 0x9A78);
}

TEST(CpuAddressing, AccumulatorModeNeverTouchesTheBus) {
    Bench b;
    b.cpu->A = 0x81;
    b.poke(0x0401, {0x40});
    b.run(0x0400, {0x0A}); // ASL A
    EXPECT_EQ(b.cpu->A, 0x02);
    EXPECT_EQ(b.cpu->P, 0x25); // C from bit 7, Z and N clear
    EXPECT_EQ(b.cpu->memory[0x0401], 0x40);
    EXPECT_TRUE(b.board->writes().empty());
    std::vector<uint16_t> only_fetches = {0x0400, 0x0401, 0x0401};
    EXPECT_EQ(b.board->reads(), only_fetches);
    EXPECT_EQ(b.cpu->PC, 0x0401);
}

// ---------------------------------------------------------------------------
// Instruction families
// ---------------------------------------------------------------------------

struct Regs {
    uint8_t a, x, y, p, sp;
};

struct FamilyCase {
    const char *what;
    std::vector<uint8_t> code;
    Regs in;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    Regs out;
    std::vector<std::pair<uint16_t, uint8_t>> expect;
};

void run_family(const std::vector<FamilyCase> &cases) {
    for (const FamilyCase &c : cases) {
        Bench b;
        NES::CPU &cpu = *b.cpu;
        cpu.A = c.in.a, cpu.X = c.in.x, cpu.Y = c.in.y, cpu.P = c.in.p, cpu.SP = c.in.sp;
        for (auto [a, v] : c.memory)
            cpu.memory[a] = v;
        b.run(0x0400, c.code);
        EXPECT_EQ(cpu.A, c.out.a) << c.what;
        EXPECT_EQ(cpu.X, c.out.x) << c.what;
        EXPECT_EQ(cpu.Y, c.out.y) << c.what;
        EXPECT_EQ(cpu.P, c.out.p) << c.what << ": P";
        EXPECT_EQ(cpu.SP, c.out.sp) << c.what << ": SP";
        for (auto [a, v] : c.expect)
            EXPECT_EQ(cpu.memory[a], v) << c.what << " at " << hex(a);
    }
}

TEST(CpuInstructions, LoadsStoresAndTransfers) {
    run_family({
        {"LDA #0 sets Z", {0xA9, 0x00}, {0x55, 0, 0, 0xA4, 0xFF}, {}, {0x00, 0, 0, 0x26, 0xFF}, {}},
        {"LDA #$80 sets N", {0xA9, 0x80}, {0, 0, 0, 0x26, 0xFF}, {}, {0x80, 0, 0, 0xA4, 0xFF}, {}},
        {"LDX zpg",
         {0xA6, 0x10},
         {0, 0, 0, 0x24, 0xFF},
         {{0x10, 0x7F}},
         {0, 0x7F, 0, 0x24, 0xFF},
         {}},
        {"LDY abs",
         {0xAC, 0x34, 0x06},
         {0, 0, 0, 0x24, 0xFF},
         {{0x634, 0xFE}},
         {0, 0, 0xFE, 0xA4, 0xFF},
         {}},
        {"STA zpg,X leaves flags",
         {0x95, 0xF0},
         {0x00, 0x20, 0, 0x24, 0xFF},
         {{0x10, 0x99}},
         {0x00, 0x20, 0, 0x24, 0xFF},
         {{0x10, 0x00}}},
        {"STX zpg,Y",
         {0x96, 0xFF},
         {0, 0x80, 2, 0x24, 0xFF},
         {},
         {0, 0x80, 2, 0x24, 0xFF},
         {{0x01, 0x80}}},
        {"STY abs",
         {0x8C, 0x00, 0x07},
         {0, 0, 0x42, 0x24, 0xFF},
         {},
         {0, 0, 0x42, 0x24, 0xFF},
         {{0x700, 0x42}}},
        {"STA (zp),Y",
         {0x91, 0x20},
         {0x5A, 0, 3, 0x24, 0xFF},
         {{0x20, 0x00}, {0x21, 0x06}},
         {0x5A, 0, 3, 0x24, 0xFF},
         {{0x603, 0x5A}}},
        {"TAX of 0 sets Z",
         {0xAA},
         {0x00, 0x33, 0, 0x24, 0xFF},
         {},
         {0x00, 0x00, 0, 0x26, 0xFF},
         {}},
        {"TAY", {0xA8}, {0x90, 0, 0, 0x24, 0xFF}, {}, {0x90, 0, 0x90, 0xA4, 0xFF}, {}},
        {"TXA", {0x8A}, {0, 0x01, 0, 0xA6, 0xFF}, {}, {0x01, 0x01, 0, 0x24, 0xFF}, {}},
        {"TYA", {0x98}, {0, 0, 0xFF, 0x24, 0xFF}, {}, {0xFF, 0, 0xFF, 0xA4, 0xFF}, {}},
        {"TSX", {0xBA}, {0, 0, 0, 0x24, 0x80}, {}, {0, 0x80, 0, 0xA4, 0x80}, {}},
        {"TXS sets no flags", {0x9A}, {0, 0x00, 0, 0x24, 0xFF}, {}, {0, 0x00, 0, 0x24, 0x00}, {}},
    });
}

TEST(CpuInstructions, LogicAndBit) {
    run_family({
        {"AND to zero", {0x29, 0x0F}, {0xF0, 0, 0, 0x24, 0xFF}, {}, {0x00, 0, 0, 0x26, 0xFF}, {}},
        {"ORA sets N", {0x09, 0x80}, {0x01, 0, 0, 0x24, 0xFF}, {}, {0x81, 0, 0, 0xA4, 0xFF}, {}},
        {"EOR to zero", {0x49, 0xFF}, {0xFF, 0, 0, 0xA4, 0xFF}, {}, {0x00, 0, 0, 0x26, 0xFF}, {}},
        {"BIT: Z from A&m, V and N from m",
         {0x24, 0x10},
         {0x01, 0, 0, 0x24, 0xFF},
         {{0x10, 0xC0}},
         {0x01, 0, 0, 0xE6, 0xFF},
         {}},
        {"BIT clears Z, V, N",
         {0x2C, 0x34, 0x06},
         {0x01, 0, 0, 0xE6, 0xFF},
         {{0x634, 0x01}},
         {0x01, 0, 0, 0x24, 0xFF},
         {}},
    });
}

TEST(CpuInstructions, AddAndSubtractWithCarryIgnoreDecimal) {
    run_family({
        {"ADC $7F+$01 overflows",
         {0x69, 0x01},
         {0x7F, 0, 0, 0x24, 0xFF},
         {},
         {0x80, 0, 0, 0xE4, 0xFF},
         {}},
        {"ADC $FF+$01 carries to 0",
         {0x69, 0x01},
         {0xFF, 0, 0, 0x24, 0xFF},
         {},
         {0x00, 0, 0, 0x27, 0xFF},
         {}},
        {"ADC adds C", {0x69, 0x50}, {0x50, 0, 0, 0x25, 0xFF}, {}, {0xA1, 0, 0, 0xE4, 0xFF}, {}},
        {"ADC negatives overflow",
         {0x69, 0x80},
         {0x80, 0, 0, 0x24, 0xFF},
         {},
         {0x00, 0, 0, 0x67, 0xFF},
         {}},
        {"ADC in decimal mode is binary",
         {0x69, 0x01},
         {0x09, 0, 0, 0x2C, 0xFF},
         {},
         {0x0A, 0, 0, 0x2C, 0xFF},
         {}},
        {"SBC $00-$01", {0xE9, 0x01}, {0x00, 0, 0, 0x25, 0xFF}, {}, {0xFF, 0, 0, 0xA4, 0xFF}, {}},
        {"SBC $80-$01 overflows",
         {0xE9, 0x01},
         {0x80, 0, 0, 0x25, 0xFF},
         {},
         {0x7F, 0, 0, 0x65, 0xFF},
         {}},
        {"SBC borrows with C clear",
         {0xE9, 0x03},
         {0x05, 0, 0, 0x24, 0xFF},
         {},
         {0x01, 0, 0, 0x25, 0xFF},
         {}},
        {"SBC to zero",
         {0xE5, 0x10},
         {0x42, 0, 0, 0x25, 0xFF},
         {{0x10, 0x42}},
         {0x00, 0, 0, 0x27, 0xFF},
         {}},
        {"SBC in decimal mode is binary",
         {0xE9, 0x01},
         {0x10, 0, 0, 0x2D, 0xFF},
         {},
         {0x0F, 0, 0, 0x2D, 0xFF},
         {}},
    });
}

TEST(CpuInstructions, CompareAndCounters) {
    run_family({
        {"CMP less", {0xC9, 0x20}, {0x10, 0, 0, 0x24, 0xFF}, {}, {0x10, 0, 0, 0xA4, 0xFF}, {}},
        {"CMP equal", {0xC9, 0x20}, {0x20, 0, 0, 0x24, 0xFF}, {}, {0x20, 0, 0, 0x27, 0xFF}, {}},
        {"CMP greater, N from the difference",
         {0xC9, 0x01},
         {0xFF, 0, 0, 0x24, 0xFF},
         {},
         {0xFF, 0, 0, 0xA5, 0xFF},
         {}},
        {"CPX less clears C",
         {0xE0, 0x01},
         {0, 0x00, 0, 0x25, 0xFF},
         {},
         {0, 0x00, 0, 0xA4, 0xFF},
         {}},
        {"CPY greater", {0xC0, 0x01}, {0, 0, 0x80, 0x24, 0xFF}, {}, {0, 0, 0x80, 0x25, 0xFF}, {}},
        {"INX wraps to 0", {0xE8}, {0, 0xFF, 0, 0x24, 0xFF}, {}, {0, 0x00, 0, 0x26, 0xFF}, {}},
        {"INY", {0xC8}, {0, 0, 0x7F, 0x24, 0xFF}, {}, {0, 0, 0x80, 0xA4, 0xFF}, {}},
        {"DEX", {0xCA}, {0, 0x01, 0, 0x24, 0xFF}, {}, {0, 0x00, 0, 0x26, 0xFF}, {}},
        {"DEY wraps to $FF", {0x88}, {0, 0, 0x00, 0x24, 0xFF}, {}, {0, 0, 0xFF, 0xA4, 0xFF}, {}},
        {"INC zpg",
         {0xE6, 0x10},
         {0, 0, 0, 0x24, 0xFF},
         {{0x10, 0x7F}},
         {0, 0, 0, 0xA4, 0xFF},
         {{0x10, 0x80}}},
        {"DEC abs,X",
         {0xDE, 0x00, 0x06},
         {0, 2, 0, 0x24, 0xFF},
         {{0x602, 0x01}},
         {0, 2, 0, 0x26, 0xFF},
         {{0x602, 0x00}}},
    });
}

TEST(CpuInstructions, ShiftsAndRotates) {
    run_family({
        {"ASL A", {0x0A}, {0x81, 0, 0, 0x24, 0xFF}, {}, {0x02, 0, 0, 0x25, 0xFF}, {}},
        {"LSR A to zero", {0x4A}, {0x01, 0, 0, 0xA4, 0xFF}, {}, {0x00, 0, 0, 0x27, 0xFF}, {}},
        {"ROL A shifts C in", {0x2A}, {0x80, 0, 0, 0x25, 0xFF}, {}, {0x01, 0, 0, 0x25, 0xFF}, {}},
        {"ROR A to zero", {0x6A}, {0x01, 0, 0, 0x24, 0xFF}, {}, {0x00, 0, 0, 0x27, 0xFF}, {}},
        {"ROR zpg shifts C into bit 7",
         {0x66, 0x10},
         {0, 0, 0, 0x25, 0xFF},
         {{0x10, 0x02}},
         {0, 0, 0, 0xA4, 0xFF},
         {{0x10, 0x81}}},
        {"ASL abs",
         {0x0E, 0x34, 0x06},
         {0, 0, 0, 0x24, 0xFF},
         {{0x634, 0xC0}},
         {0, 0, 0, 0xA5, 0xFF},
         {{0x634, 0x80}}},
        {"LSR zpg,X",
         {0x56, 0x0F},
         {0, 1, 0, 0xA4, 0xFF},
         {{0x10, 0x80}},
         {0, 1, 0, 0x24, 0xFF},
         {{0x10, 0x40}}},
        {"ROL abs,X carries out",
         {0x3E, 0x00, 0x06},
         {0, 1, 0, 0x24, 0xFF},
         {{0x601, 0x80}},
         {0, 1, 0, 0x27, 0xFF},
         {{0x601, 0x00}}},
    });
}

TEST(CpuInstructions, FlagsAndStack) {
    run_family({
        {"SEC", {0x38}, {0, 0, 0, 0x24, 0xFF}, {}, {0, 0, 0, 0x25, 0xFF}, {}},
        {"CLC", {0x18}, {0, 0, 0, 0xFF, 0xFF}, {}, {0, 0, 0, 0xFE, 0xFF}, {}},
        {"SEI", {0x78}, {0, 0, 0, 0x20, 0xFF}, {}, {0, 0, 0, 0x24, 0xFF}, {}},
        {"CLI", {0x58}, {0, 0, 0, 0x24, 0xFF}, {}, {0, 0, 0, 0x20, 0xFF}, {}},
        {"SED", {0xF8}, {0, 0, 0, 0x24, 0xFF}, {}, {0, 0, 0, 0x2C, 0xFF}, {}},
        {"CLD", {0xD8}, {0, 0, 0, 0x2C, 0xFF}, {}, {0, 0, 0, 0x24, 0xFF}, {}},
        {"CLV", {0xB8}, {0, 0, 0, 0x64, 0xFF}, {}, {0, 0, 0, 0x24, 0xFF}, {}},
        {"PHA", {0x48}, {0x5A, 0, 0, 0x24, 0xFF}, {}, {0x5A, 0, 0, 0x24, 0xFE}, {{0x1FF, 0x5A}}},
        {"PHA with SP=0 wraps",
         {0x48},
         {0x5A, 0, 0, 0x24, 0x00},
         {},
         {0x5A, 0, 0, 0x24, 0xFF},
         {{0x100, 0x5A}}},
        {"PHP pushes bits 4 and 5 set",
         {0x08},
         {0, 0, 0, 0x24, 0xFF},
         {},
         {0, 0, 0, 0x24, 0xFE},
         {{0x1FF, 0x34}}},
        {"PHP from P=0", {0x08}, {0, 0, 0, 0x00, 0xFF}, {}, {0, 0, 0, 0x00, 0xFE}, {{0x1FF, 0x30}}},
        {"PLA sets Z",
         {0x68},
         {0x11, 0, 0, 0x24, 0xFE},
         {{0x1FF, 0x00}},
         {0x00, 0, 0, 0x26, 0xFF},
         {}},
        {"PLA with SP=$FF reads $0100",
         {0x68},
         {0, 0, 0, 0x24, 0xFF},
         {{0x100, 0x80}},
         {0x80, 0, 0, 0xA4, 0x00},
         {}},
        {"PLP takes all eight bits",
         {0x28},
         {0, 0, 0, 0x24, 0xFE},
         {{0x1FF, 0xFF}},
         {0, 0, 0, 0xFF, 0xFF},
         {}},
        {"PLP clears bits 4 and 5 too",
         {0x28},
         {0, 0, 0, 0x24, 0xFE},
         {{0x1FF, 0x00}},
         {0, 0, 0, 0x00, 0xFF},
         {}},
        {"NOP",
         {0xEA},
         {1, 2, 3, 0xA5, 0x80},
         {{0x401, 0x77}},
         {1, 2, 3, 0xA5, 0x80},
         {{0x401, 0x77}}},
    });
}

// The entries beyond the documented 6502 set work on their operand
// reference; for the implied ones that is the byte after the opcode. The
// immediate shifts sit in slots that halt the real CPU and have no timing
// entry (0); they take the two cycles of an immediate instruction, as time
// must pass at every instruction.
TEST(CpuInstructions, FurtherEntriesActOnTheByteAfterTheOpcode) {
    struct Case {
        uint8_t op;
        uint8_t operand_in;
        uint8_t p_in;
        uint8_t operand_out;
        uint8_t p_out;
        int length;
        int cycles;
    } cases[] = {
        {0x02, 0x81, 0x24, 0x02, 0x25, 2, 2}, // ASL imm
        {0x22, 0x80, 0x25, 0x01, 0x25, 2, 2}, // ROL imm
        {0x42, 0x01, 0x24, 0x00, 0x27, 2, 2}, // LSR imm
        {0x62, 0x02, 0x25, 0x81, 0xA4, 2, 2}, // ROR imm
        {0x82, 0x00, 0x24, 0x3C, 0x24, 2, 2}, // STX imm (X = $3C)
        {0x89, 0x00, 0x24, 0x5A, 0x24, 2, 2}, // STA imm (A = $5A)
        {0xC2, 0x01, 0x24, 0x00, 0x26, 2, 2}, // DEC imm
        {0xE2, 0x7F, 0x24, 0x80, 0xA4, 2, 2}, // INC imm
        {0x1A, 0x40, 0x24, 0x80, 0xA4, 1, 2}, // ASL impl
        {0x3A, 0x40, 0x25, 0x81, 0xA4, 1, 2}, // ROL impl
        {0x5A, 0x03, 0x24, 0x01, 0x25, 1, 2}, // LSR impl
        {0x7A, 0x00, 0x25, 0x80, 0xA4, 1, 2}, // ROR impl
        {0xDA, 0x00, 0x24, 0xFF, 0xA4, 1, 2}, // DEC impl
        {0xFA, 0xFF, 0x24, 0x00, 0x26, 1, 2}, // INC impl
    };
    for (const Case &c : cases) {
        Bench b;
        b.cpu->A = 0x5A, b.cpu->X = 0x3C, b.cpu->P = c.p_in;
        b.run(0x0400, {c.op, c.operand_in});
        EXPECT_EQ(b.cpu->memory[0x0401], c.operand_out) << hex(c.op);
        EXPECT_EQ(b.cpu->P, c.p_out) << hex(c.op);
        EXPECT_EQ(b.cpu->PC, 0x0400 + c.length) << hex(c.op);
        EXPECT_EQ(b.cpu->cycles, uint64_t(c.cycles)) << hex(c.op);
        EXPECT_EQ(b.cpu->A, 0x5A) << hex(c.op);
    }

    Bench b; // 9E: STX abs,X
    b.cpu->X = 5;
    b.run(0x0400, {0x9E, 0x00, 0x06});
    EXPECT_EQ(b.cpu->memory[0x0605], 5);
    EXPECT_EQ(b.cpu->cycles, 5u);
}

// In PRG space the written byte reaches the board but not the array.
TEST(CpuInstructions, FurtherEntriesWritingIntoPrgReachOnlyTheBoard) {
    Bench b;
    b.run(0x8000, {0x1A, 0x81}); // ASL impl on $8001
    ASSERT_EQ(b.board->writes().size(), 1u);
    EXPECT_EQ(b.board->writes()[0].address, 0x8001);
    EXPECT_EQ(b.board->writes()[0].value, 0x02);
    EXPECT_EQ(b.cpu->memory[0x8001], 0x81);
    EXPECT_EQ(b.cpu->get_flag('C'), 1);

    Bench s;
    s.cpu->A = 0x77;
    s.run(0x8000, {0x89, 0x00}); // STA imm
    ASSERT_EQ(s.board->writes().size(), 1u);
    EXPECT_EQ(s.board->writes()[0].address, 0x8001);
    EXPECT_EQ(s.board->writes()[0].value, 0x77);
    EXPECT_EQ(s.cpu->memory[0x8001], 0x00);
}

// Read-modify-write makes one read and one write of the operand.
TEST(CpuInstructions, ReadModifyWriteWritesOnlyTheResult) {
    Bench b;
    b.poke(0x0634, {0x10});
    b.run(0x8000, {0xEE, 0x34, 0x06}); // INC $0634
    auto writes = b.board->writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 0x0634);
    EXPECT_EQ(writes[0].value, 0x11);
    auto reads = b.board->reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0x0634), 1);
}

// ---------------------------------------------------------------------------
// Control transfer
// ---------------------------------------------------------------------------

TEST(CpuControl, JumpsAndSubroutines) {
    Bench b;
    b.run(0x8000, {0x4C, 0x34, 0x12});
    EXPECT_EQ(b.cpu->PC, 0x1234);
    EXPECT_EQ(b.cpu->SP, 0xFF);

    Bench j;
    j.run(0x8000, {0x20, 0x34, 0x06}); // JSR $0634
    EXPECT_EQ(j.cpu->PC, 0x0634);
    EXPECT_EQ(j.cpu->SP, 0xFD);
    EXPECT_EQ(j.cpu->memory[0x1FF], 0x80); // address of the JSR's last byte
    EXPECT_EQ(j.cpu->memory[0x1FE], 0x02);
    j.run(0x0634, {0x60}); // RTS
    EXPECT_EQ(j.cpu->PC, 0x8003);
    EXPECT_EQ(j.cpu->SP, 0xFF);
}

TEST(CpuControl, RtiRestoresAllOfPAndTheAddress) {
    Bench b;
    b.cpu->SP = 0xFC;
    b.poke(0x01FD, {0xFF, 0x34, 0x12}); // P, low, high
    b.cpu->P = 0x24;
    b.run(0x0400, {0x40});
    EXPECT_EQ(b.cpu->P, 0xFF);
    EXPECT_EQ(b.cpu->PC, 0x1234);
    EXPECT_EQ(b.cpu->SP, 0xFF);
}

TEST(CpuControl, BrkPushesReturnAndFlagsAndLeavesIAlone) {
    Bench b;
    b.vectors(0x1111, 0x2222, 0x9ABC);
    b.cpu->P = 0x01; // I clear, C set
    b.run(0x8000, {0x00, 0xEA});
    EXPECT_EQ(b.cpu->memory[0x1FF], 0x80);
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x02);
    EXPECT_EQ(b.cpu->memory[0x1FD], 0x31);
    EXPECT_EQ(b.cpu->SP, 0xFC);
    EXPECT_EQ(b.cpu->P, 0x31); // bits 4 and 5 stay set, I still clear
    EXPECT_EQ(b.cpu->PC, 0x9ABC);
    EXPECT_EQ(b.cpu->cycles, 7u);
    // RTI comes back behind the padding byte.
    b.run(0x9ABC, {0x40});
    EXPECT_EQ(b.cpu->PC, 0x8002);
    EXPECT_EQ(b.cpu->P, 0x31);
}

TEST(CpuControl, BranchConditionsAndCosts) {
    struct Case {
        uint8_t op;
        uint8_t p;
        bool taken;
    } cases[] = {
        {0x10, 0x00, true}, {0x10, 0x80, false}, // BPL
        {0x30, 0x80, true}, {0x30, 0x00, false}, // BMI
        {0x50, 0x00, true}, {0x50, 0x40, false}, // BVC
        {0x70, 0x40, true}, {0x70, 0x00, false}, // BVS
        {0x90, 0x00, true}, {0x90, 0x01, false}, // BCC
        {0xB0, 0x01, true}, {0xB0, 0x00, false}, // BCS
        {0xD0, 0x00, true}, {0xD0, 0x02, false}, // BNE
        {0xF0, 0x02, true}, {0xF0, 0x00, false}, // BEQ
    };
    for (const Case &c : cases) {
        Bench b;
        b.cpu->P = c.p;
        b.run(0x0410, {c.op, 0x10});
        EXPECT_EQ(b.cpu->PC, c.taken ? 0x0422 : 0x0412) << hex(c.op) << " P=" << hex(c.p);
        EXPECT_EQ(b.cpu->cycles, c.taken ? 3u : 2u) << hex(c.op);
    }
}

// The page penalty compares the branch opcode's own page with the
// destination's page.
TEST(CpuControl, BranchPagePenaltyUsesTheOpcodeAddress) {
    struct Case {
        uint16_t at;
        uint8_t offset;
        uint16_t destination;
        int cycles;
    } cases[] = {
        {0x80FE, 0x00, 0x8100, 4}, // $80 -> $81
        {0x80FF, 0xFE, 0x80FF, 3}, // same page
        {0x80FE, 0xFE, 0x80FE, 3}, // the next instruction's page would be $81
        {0x8100, 0xFC, 0x80FE, 4}, // backwards into $80
        {0x80F0, 0x7F, 0x8171, 4}, {0x8010, 0x80, 0x7F92, 4},
    };
    for (const Case &c : cases) {
        Bench b;
        b.run(c.at, {0xD0, c.offset}); // BNE, Z clear
        EXPECT_EQ(b.cpu->PC, c.destination) << hex(c.at >> 8) << hex(c.at & 0xFF);
        EXPECT_EQ(b.cpu->cycles, uint64_t(c.cycles)) << hex(c.at >> 8) << hex(c.at & 0xFF);
    }
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

// NOPs at $0400 with the handlers at $0600 (NMI) and $0700 (IRQ).
struct InterruptBench : Bench {
    InterruptBench() {
        for (int i = 0; i < 0x100; i++)
            cpu->memory[0x0400 + i] = 0xEA;
        vectors(0x0600, 0x0400, 0x0700);
        poke(0x0600, {0xEA, 0xEA, 0x40}); // NOP NOP RTI
        poke(0x0700, {0xEA, 0xEA, 0x40});
        cpu->PC = 0x0400;
    }
    void step() { cpu->clock(); }
};

TEST(CpuInterrupts, NmiIsEnteredOnTheRisingEdgeTwoStepsAfterTheFlag) {
    InterruptBench b;
    b.cpu->memory[0x2000] = 0x80;
    b.cpu->P = 0x81;            // I clear: the NMI does not care either way
    b.ppu->nmi_occurred = true; // raised while the PPU caught up after step k
    b.step();                   // k+1: samples the flag
    EXPECT_EQ(b.cpu->PC, 0x0401);
    b.step(); // k+2: the line rises, NMI at its end
    EXPECT_EQ(b.cpu->PC, 0x0600);
    EXPECT_EQ(b.cpu->memory[0x1FF], 0x04);
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x02); // the next instruction
    EXPECT_EQ(b.cpu->memory[0x1FD], 0x81); // P as it stood: bits 4 and 5 not forced
    EXPECT_EQ(b.cpu->get_flag('I'), 1);
    EXPECT_EQ(b.cpu->cycles, 4u); // the entry itself costs nothing
    // The flag stays raised: no second NMI without a new edge.
    b.step();
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0602);
    b.step(); // RTI
    EXPECT_EQ(b.cpu->PC, 0x0402);
    EXPECT_EQ(b.cpu->P, 0x81);
}

TEST(CpuInterrupts, NmiNeedsPpuctrlBit7AndEnablingLateRaisesTheLine) {
    InterruptBench b;
    b.ppu->nmi_occurred = true;
    for (int i = 0; i < 4; i++)
        b.step();
    EXPECT_EQ(b.cpu->PC, 0x0404); // NMI disabled: nothing
    // A program stores PPUCTRL bit 7 while the flag is set: the NMI follows
    // at the end of the next step.
    b.poke(0x0404, {0xA9, 0x80, 0x8D, 0x00, 0x20}); // LDA #$80 ; STA $2000
    b.step();
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0409);
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0600);
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x0A);
}

TEST(CpuInterrupts, IrqIsLevelTriggeredAndWaitsForIClear) {
    InterruptBench b;
    b.cpu->P = 0x24; // I set
    b.cpu->irq_pending = true;
    b.step();
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0402);
    EXPECT_TRUE(b.cpu->irq_pending);
    b.poke(0x0402, {0x58}); // CLI
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0700); // entered at the end of the CLI step
    EXPECT_FALSE(b.cpu->irq_pending);
    EXPECT_EQ(b.cpu->memory[0x1FF], 0x04);
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x03);
    EXPECT_EQ(b.cpu->memory[0x1FD], 0x20); // P as it stood, I clear
    EXPECT_EQ(b.cpu->get_flag('I'), 1);
    EXPECT_EQ(b.cpu->cycles, 6u);
}

// An NMI entry excludes an IRQ entry in the same step; having set I, the
// NMI keeps the IRQ pending until the RTI that ends its handler.
TEST(CpuInterrupts, NmiWinsAndThePendingIrqFollowsTheRti) {
    InterruptBench b;
    b.cpu->P = 0x20; // I clear
    b.cpu->memory[0x2000] = 0x80;
    b.cpu->nmi_sample = true; // the flag was sampled in the previous step
    b.ppu->nmi_occurred = true;
    b.cpu->irq_pending = true;
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0600); // NMI only
    EXPECT_TRUE(b.cpu->irq_pending);
    EXPECT_EQ(b.cpu->SP, 0xFC);
    b.step();
    b.step();
    EXPECT_EQ(b.cpu->PC, 0x0602);
    EXPECT_TRUE(b.cpu->irq_pending);
    b.step(); // RTI restores I clear: the IRQ is entered at its end
    EXPECT_EQ(b.cpu->PC, 0x0700);
    EXPECT_FALSE(b.cpu->irq_pending);
    EXPECT_EQ(b.cpu->memory[0x1FF], 0x04); // returns to $0401
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x01);
    EXPECT_EQ(b.cpu->memory[0x1FD], 0x20);
}

// BRK does not set I, so a pending IRQ is entered at the end of the BRK
// step itself, on top of the BRK's own frame.
TEST(CpuInterrupts, BrkDoesNotHoldOffAPendingIrq) {
    InterruptBench b;
    b.cpu->P = 0x20;
    b.poke(0x0400, {0x00, 0xEA});
    b.cpu->irq_pending = true;
    b.step();
    EXPECT_FALSE(b.cpu->irq_pending);
    EXPECT_EQ(b.cpu->PC, 0x0700);
    EXPECT_EQ(b.cpu->SP, 0xF9);
    // BRK frame: $0402 and P with bits 4 and 5
    EXPECT_EQ(b.cpu->memory[0x1FF], 0x04);
    EXPECT_EQ(b.cpu->memory[0x1FE], 0x02);
    EXPECT_EQ(b.cpu->memory[0x1FD], 0x30);
    // IRQ frame: the BRK handler's first instruction, P as it stood
    EXPECT_EQ(b.cpu->memory[0x1FC], 0x07);
    EXPECT_EQ(b.cpu->memory[0x1FB], 0x00);
    EXPECT_EQ(b.cpu->memory[0x1FA], 0x30);
    EXPECT_EQ(b.cpu->get_flag('I'), 1);
}

} // namespace
