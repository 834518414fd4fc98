// The hardware profile's CPU (see cpu_cycle.h): the bus with its registers
// and open bus, the interrupt sequence, the DMA unit and the step. The
// instructions are in cpu_cycle_ops.cpp; the catch-up of the PPU and the APU
// that the bus asks for is the console's (console.cpp).
#include "console/cpu_cycle.h"

#include "console/console.h"

#include <algorithm>

namespace NES {

void CycleCPU::attach(CPU *cpu, PPU *p, APU *a, Console *schedule) {
    c = cpu;
    ppu = p;
    apu = a;
    mem = cpu->memory;
    console = schedule;
    resync_bus();
}

void CycleCPU::resync_bus() {
    const Mapper *board = c->rom_board();
    quiet_board = board == nullptr || board->quiet;
    fold_upper = c->fold_upper_prg;
    plain_round = false;
    uncounted_at = -1;
}

// The catch-up itself is the console's (console.h): these ask for it, and
// take its code inline, as the bus's own.
void CycleCPU::sync_ppu(uint64_t dot) { console->sync_ppu(dot); }
void CycleCPU::ppu_access(uint64_t k) { console->ppu_access(k); }
void CycleCPU::ppu_accessed(uint64_t k) { console->sync_ppu(3 * k + SAMPLE_DOT); }
void CycleCPU::sync_apu(uint64_t cycle) { console->sync_apu(cycle); }
void CycleCPU::find_apu_at() { console->find_apu_at(); }

// A read cycle at or past the APU's event time: the APU catches up, and a
// DMC whose request is due halts the CPU on this read.
void CycleCPU::on_event(uint16_t address) {
    if (c->cycles >= apu_at) sync_apu(c->cycles);
    if (dmc_due()) dma(address, false);
    update_event_at();
}

// ---------------------------------------------------------------------------
// Bus: registers, board and open bus
// ---------------------------------------------------------------------------

uint8_t CycleCPU::read_slow(uint16_t address) {
    const bool plain = plain_round;
    plain_round = false;
    const uint64_t k = c->cycles;
    uint8_t value;
    if (address >= 0x2000 && address < 0x4000) {
        ppu_access(k);
        value = c->read_io(address, true);
        ppu_accessed(k);
        if (plain && (address & 7) == 2) plain_round = status_read(value, k);
    } else if (address >= 0x4000 && address < 0x4020) {
        switch (address) {
        case 0x4015:
            // The 2A03 answers from inside: bit 5 is not driven, and the
            // external data bus keeps its last value.
            sync_apu(k);
            value = uint8_t((c->read_io(address, true) & ~0x20) | (c->open_bus & 0x20));
            c->cycles++;
            return value;
        case 0x4016:
        case 0x4017:
            // The controller drives bits 0-4; bits 5-7 keep the bus's value.
            value = uint8_t((c->open_bus & 0xE0) | (c->read_io(address, true) & 0x1F));
            break;
        default:
            // Write-only sound and DMA registers, and the unused $4018-$401F:
            // nothing drives the bus.
            value = c->open_bus;
            break;
        }
    } else if (address >= 0x4020 && address < 0x6000) {
        // Nothing on the cartridge answers here, unless the board does (its
        // registers there may follow the PPU's dots).
        if (c->board_answers(address)) {
            ppu_access(k);
            value = c->read(address, true);
            ppu_accessed(k);
        } else {
            value = c->open_bus; // nothing on the cartridge answers here
        }
    } else {
        value = c->read(address, true); // RAM or cartridge, with the board's read hook
    }
    c->open_bus = value;
    c->cycles++;
    return value;
}

void CycleCPU::write_slow(uint16_t address, uint8_t value) {
    const uint64_t k = c->cycles;
    if (address >= 0x2000 && address < 0x4000) {
        if ((address & 7) == 0 && ctrl_write_unseen(value)) {
            ctrl_latch_write(value, k);
        } else {
            ppu_access(k);
            c->write_io(address, value);
            ppu_accessed(k);
        }
    } else if (address == 0x4014) {
        // OAM DMA: it starts when the CPU next reads (after this instruction).
        // The board sees the write, as it sees every write.
        oam_page = uint16_t(0x100 | value);
        if (Mapper *board = c->rom_board()) {
            MapperContext context{c, ppu, apu};
            board->map_write(context, address, value);
        }
        mem[0x4014] = value;
    } else if (address >= 0x4000 && address < 0x4018 && address != 0x4016) {
        sync_apu(k);
        c->write_io(address, value);
        apu->dmc_register_written(address, value, int64_t(k));
        find_apu_at();
    } else if (address >= 0x8000 ||
               (address >= 0x4020 && address < 0x6000 && c->board_answers(address)) ||
               (address >= 0x6000 && c->board_registers_at_6000())) {
        // The board may switch pattern banks, the arrangement or its IRQ
        // (with registers below $8000, there too).
        const Mapper *board = c->rom_board();
        const Mapper::Reach reach = fast_paths && board != nullptr
                                        ? board->write_reach(c->map_memory(address), value)
                                        : Mapper::Reach::fetches;
        if (reach == Mapper::Reach::nothing) {
            c->write_io(address, value);
        } else if (reach == Mapper::Reach::a12_counter && ppu->a12_cannot_rise()) {
            // No rise can come before the write: the PPU stays behind, its
            // next event found again (the board's IRQ point may move).
            c->write_io(address, value);
            ppu_next = ppu->next_event_hardware();
        } else {
            ppu_access(k);
            c->write_io(address, value);
            ppu_accessed(k);
        }
    } else {
        c->write_io(address, value); // RAM, the controller strobe, cartridge RAM
    }
    c->cycles++;
}

// ---------------------------------------------------------------------------
// Interrupts
// ---------------------------------------------------------------------------

// Cycles 3-7 of BRK and of the IRQ and NMI sequences (cycles 1-2 are the
// caller's: BRK's opcode and padding byte, or two reads of PC). The vector
// is chosen after the return address is pushed: an NMI seen by then takes
// over, BRK still pushing P with B set. The sequence itself polls nothing:
// the handler's first instruction always runs.
void CycleCPU::interrupt(bool brk) {
    push(uint8_t(c->PC >> 8));
    push(uint8_t(c->PC));
    const uint64_t k = c->cycles - 1;
    if (3 * k + SAMPLE_DOT >= ppu_next) sync_ppu(3 * k + SAMPLE_DOT);
    const bool nmi = c->nmi_edge;
    push(brk ? c->pushed_p() : uint8_t((c->P & ~0x10) | 0x20));
    c->P |= 0x04;
    const uint16_t vector = vector_taken(brk, nmi);
    const uint8_t low = read(vector);
    const uint8_t high = read(uint16_t(vector + 1));
    c->PC = uint16_t(high << 8 | low);
}

void CycleCPU::reset() {
    read(c->PC);
    read(c->PC);
    for (int i = 0; i < 3; i++) {
        read(uint16_t(0x0100 | c->SP));
        c->SP = uint8_t(c->SP - 1);
    }
    c->P |= 0x04;
    const uint8_t low = read(0xFFFC);
    const uint8_t high = read(0xFFFD);
    c->PC = uint16_t(high << 8 | low);
}

// ---------------------------------------------------------------------------
// DMA
// ---------------------------------------------------------------------------

// The CPU is halted on its read of `address` (with `oam`, by a $4014 write;
// otherwise by the DMC) until the DMA unit is done. The unit reads on get
// cycles and writes on put cycles, alternating with the APU's clock:
// - OAM DMA: a halt cycle, then 256 reads from the page, each written to
//   $2004 on the next put cycle: 513 cycles, 514 when the first read has
//   to wait a cycle for a get cycle;
// - DMC DMA: a halt cycle and a dummy cycle, then the sample byte read on
//   the next get cycle: 3 or 4 cycles alone. During OAM DMA its halt and
//   dummy cycles overlap the copy; its read takes a get cycle from the copy,
//   which then waits for the next one.
// In every cycle the unit leaves free, the halted CPU repeats its read.
void CycleCPU::dma(uint16_t address, bool oam) {
    const uint16_t page = uint16_t((oam_page & 0xFF) << 8);
    if (oam) oam_page = 0;
    int left = oam ? 256 : 0; // OAM bytes still to read
    bool holding = false;     // an OAM byte read, not yet written
    uint8_t byte = 0;
    int halt = oam ? 1 : 0; // OAM's halt cycle
    int dmc = -1;           // cycles until the DMC may read (-1: no request)
    joypad_held = false;
    if (oam && fast_paths && oam_writes_unseen(page, address))
        return unseen_oam_copy(page, address);
    for (;;) {
        if (c->cycles >= apu_at) sync_apu(c->cycles);
        if (dmc < 0 && dmc_due()) dmc = 2;
        if (left == 0 && !holding && dmc < 0) break;
        const bool get = get_cycle();
        if (dmc == 0 && get) {
            apu->dmc_dma_deliver(bus_read(apu->dmc_addr));
            dmc = -1;
            continue;
        }
        if (halt == 0 && get && !holding && left > 0) {
            byte = bus_read(uint16_t(page | (256 - left)));
            holding = true;
        } else if (!get && holding) {
            write(0x2004, byte);
            holding = false;
            left--;
        } else {
            halted_read(address);
        }
        if (halt > 0) halt--;
        if (dmc > 0) dmc--;
    }
    joypad_held = false;
    update_event_at();
}

// The OAM DMA of `dma` when oam_writes_unseen holds: no DMC fetch joins it,
// so it is the halt cycle, a cycle more to reach a get cycle, then 256
// reads and writes; each write as a $2004 write while the PPU does not
// render (OAM, OAMADDR, the board, the register's byte), made without
// catching the PPU up. The data latch ends as the writes at their cycles
// leave it: the last byte, each bit's time that of the last write that
// drove it with 1.
void CycleCPU::unseen_oam_copy(uint16_t page, uint16_t halted) {
    plain_round = false;
    bus_read(halted);
    if (!get_cycle()) bus_read(halted);
    Mapper *board = c->rom_board();
    MapperContext context{c, ppu, apu};
    uint8_t bytes[256];
    const uint64_t first_write = c->cycles + 1;
    for (int i = 0; i < 256; i++) {
        const uint8_t byte = bus_read(uint16_t(page | i));
        bytes[i] = byte;
        c->open_bus = byte;
        uint8_t stored = ppu->store_oamdata(byte);
        if (board != nullptr) board->map_write(context, 0x2004, stored);
        mem[0x2004] = stored;
        c->cycles++;
    }
    ppu->io_latch = bytes[255];
    for (int b = 0; b < 8; b++) {
        int i = 255;
        while (i >= 0 && !((bytes[i] >> b) & 1))
            i--;
        if (i >= 0) ppu->latch_set_at[b] = 3 * (first_write + 2 * uint64_t(i)) + ACCESS_DOT;
    }
    update_event_at();
}

// A PPUCTRL write of the value it holds, whose nametable bits t holds
// already (a write the reset lock drops leaves the same), changes nothing
// but the PPU's data latch: not the NMI line, not the scroll. Such writes
// (a raster split's handler writes the same PPUCTRL every frame) need no
// catch-up.
bool CycleCPU::ctrl_write_unseen(uint8_t value) const {
    return fast_paths && !c->debug && *ppu->registers[0] == value &&
           ((ppu->t >> 10) & 3) == (value & 3);
}

// That write, as write_io makes it, with the latch driven at the write's
// dot: the board sees it, the register keeps it.
void CycleCPU::ctrl_latch_write(uint8_t value, uint64_t k) {
    ppu->io_latch = value;
    for (int b = 0; b < 8; b++)
        if ((value >> b) & 1) ppu->latch_set_at[b] = 3 * k + ACCESS_DOT;
    if (Mapper *board = c->rom_board()) {
        MapperContext context{c, ppu, apu};
        board->map_write(context, 0x2000, value);
    }
    mem[0x2000] = value;
}

// Whether the 256 writes to $2004 of an OAM DMA starting now would leave the
// PPU as they leave it without catching it up first: the copy (with its
// halt and alignment cycles) ends before the APU's and the PPU's next
// events, so that no DMC fetch joins it and no interrupt line moves; it
// reads RAM or cartridge memory, and so does the halted CPU; and each write
// stores its byte (rendering off, or the PPU in lines 240-260 from where it
// stands to the copy's end), so that the PPU's position does not matter to
// them but for the latch times, which the copy sets itself.
bool CycleCPU::oam_writes_unseen(uint16_t page, uint16_t halted) const {
    auto plain = [](uint16_t a) { return a < 0x2000 || a >= 0x6000; };
    if (!plain(page) || !plain(halted) || c->debug) return false;
    const uint64_t end = c->cycles + 516;
    if (end >= event_at || ppu_next == 0 || 3 * end + SAMPLE_DOT >= ppu_next) return false;
    if (!(*ppu->registers[1] & 0x18)) return true;
    const int64_t from = int64_t(ppu->scanline) * 341 + ppu->dot;
    const int64_t to = from + int64_t(3 * end + SAMPLE_DOT - ppu->cycles);
    return ppu->scanline >= 240 && ppu->scanline <= 260 && to < 261 * 341;
}

// A cycle the DMA leaves to the halted CPU: its read happens again, with its
// effects; the controller ports, though, clock their shift register once
// for a run of reads in consecutive cycles.
uint8_t CycleCPU::halted_read(uint16_t address) {
    if (address == 0x4016 || address == 0x4017) {
        if (joypad_held) {
            c->cycles++;
            return c->open_bus;
        }
        joypad_held = true;
    }
    return bus_read(address);
}

// ---------------------------------------------------------------------------
// The step
// ---------------------------------------------------------------------------

void CycleCPU::step() {
    if (c->jammed) return stopped();
    interrupt_due = false;
    last_opcode = fetch();
    execute(last_opcode);
    if (oam_page != 0) dma(c->PC, true);
    if (interrupt_due && !unseen_interrupt()) {
        read(c->PC); // the opcode fetch, discarded
        read(c->PC);
        interrupt(false);
    }
}

// A halted CPU: time goes on, up to the PPU's next event, so that frames
// keep ending.
void CycleCPU::stopped() {
    uint64_t k = c->cycles + 1;
    if (ppu_next > uint64_t(SAMPLE_DOT)) k = std::max(k, (ppu_next - SAMPLE_DOT + 2) / 3 + 1);
    c->cycles = k;
    const uint64_t dot = 3 * (k - 1) + SAMPLE_DOT;
    if (dot >= ppu_next) sync_ppu(dot);
    if (k - 1 >= apu_at) sync_apu(k - 1);
}

} // namespace NES
