// STUB: replaced by the APU implementation.
#include "console/apu.h"
#include "console/cpu.h"
namespace NES {
APU::APU() { samples = new int16_t[BUFFER_LEN](); output = new int16_t[BUFFER_LEN](); }
APU::~APU() { delete[] samples; delete[] output; }
void APU::setCPU(CPU *c) { cpu = c; clock_rate = c->clock_speed / 2; }
uint8_t APU::length_lookup(uint8_t) { return 0; }
void APU::clock_envs() {}
void APU::clock_linear() {}
void APU::clock_length() {}
void APU::clock_sweep() {}
void APU::func_frame_counter() {}
void APU::pulse(bool) {}
void APU::triangle() {}
void APU::noise() {}
void APU::dmc() {}
void APU::start_sample() {}
void APU::cycle() { cycles++; }
uint16_t APU::get_pulse_period(bool) { return 0; }
void APU::set_pulse_period(uint16_t, bool) {}
void APU::write_register(uint16_t, uint8_t) {}
uint8_t APU::read_status() { return 0; }
bool APU::take_output(int16_t *) { return false; }
int mix(APU *) { return 0; }
} // namespace NES
