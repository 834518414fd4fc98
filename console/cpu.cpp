// STUB: replaced by the CPU implementation.
#include "console/cpu.h"
namespace NES {
CPU::CPU() : CPU(false) {}
CPU::CPU(bool debug) : debug(debug) { define_opcodes(); define_timings(); }
uint16_t CPU::map_memory(uint16_t a) const { return a; }
void CPU::stack_push(uint8_t) {}
uint8_t CPU::stack_pull() { return 0; }
int CPU::get_flag(char) const { return 0; }
void CPU::set_flag(char, bool) {}
void CPU::set_controller(Controller *c, uint8_t port) { if (port < 2) controllers[port] = c; }
void CPU::reset() {}
int32_t CPU::emulated_clock_speed(int64_t) const { return 0; }
uint8_t CPU::read(uint16_t a, bool) { return memory[a]; }
void CPU::write(uint16_t a, uint8_t v) { memory[a] = v; }
void CPU::oam_dma(uint8_t) {}
void CPU::loadRom(ROM *r, bool) { rom = r; }
void CPU::save_state(FILE *) {}
void CPU::load_state(FILE *) {}
void CPU::save_ram(FILE *) {}
void CPU::load_ram(FILE *) {}
void CPU::clock() { cycles += 2; }
void CPU::start_nmi() {}
void CPU::start_irq() {}
void CPU::branch(bool, uint32_t) {}
} // namespace NES
