// The hardware profile's addressing modes, branch and ALU (cpu_cycle.h),
// cycle by cycle; included by cpu_cycle_ops.cpp only, which instantiates
// them for each opcode.
#pragma once

#include "console/cpu_cycle.h"

namespace NES {

// ---------------------------------------------------------------------------
// Addressing modes. Each returns the address of the instruction's access,
// having done every cycle before it; for loads and stores that access is
// the last cycle, so the poll is done here, for read-modify-writes `modify`
// polls before the final write.
// ---------------------------------------------------------------------------

// zp,X / zp,Y: the base byte is read (and dropped) while the index is added,
// wrapping within the zero page.
template <CycleCPU::Kind K> uint16_t CycleCPU::zero_page_indexed(uint8_t index) {
    const uint8_t base = fetch();
    read(base);
    if (K != MODIFY) poll();
    return uint8_t(base + index);
}

template <CycleCPU::Kind K> uint16_t CycleCPU::absolute() {
    const uint8_t low = fetch();
    const uint8_t high = fetch();
    if (K != MODIFY) poll();
    return uint16_t(high << 8 | low);
}

// abs,X / abs,Y: the index is added to the low byte first, and the address
// with the high byte not yet fixed is read. A load that carries nothing
// keeps that read as its access; every other case reads again after fixing.
template <CycleCPU::Kind K> uint16_t CycleCPU::absolute_indexed(uint8_t index, uint16_t *base_out) {
    const uint8_t low = fetch();
    const uint8_t high = fetch();
    const uint16_t base = uint16_t(high << 8 | low);
    const uint16_t address = uint16_t(base + index);
    if (K != LOAD || (base ^ address) & 0xFF00)
        read(uint16_t((base & 0xFF00) | (address & 0x00FF)));
    if (base_out != nullptr) *base_out = base;
    if (K != MODIFY) poll();
    return address;
}

// (zp,X): the pointer byte is read while X is added; the pointer wraps
// within the zero page.
template <CycleCPU::Kind K> uint16_t CycleCPU::indexed_indirect() {
    const uint8_t pointer = fetch();
    read(pointer);
    const uint8_t at = uint8_t(pointer + c->X);
    const uint8_t low = read(at);
    const uint8_t high = read(uint8_t(at + 1));
    if (K != MODIFY) poll();
    return uint16_t(high << 8 | low);
}

// (zp),Y: as abs,Y on the address the zero-page pointer holds.
template <CycleCPU::Kind K> uint16_t CycleCPU::indirect_indexed(uint16_t *base_out) {
    const uint8_t pointer = fetch();
    const uint8_t low = read(pointer);
    const uint8_t high = read(uint8_t(pointer + 1));
    const uint16_t base = uint16_t(high << 8 | low);
    const uint16_t address = uint16_t(base + c->Y);
    if (K != LOAD || (base ^ address) & 0xFF00)
        read(uint16_t((base & 0xFF00) | (address & 0x00FF)));
    if (base_out != nullptr) *base_out = base;
    if (K != MODIFY) poll();
    return address;
}

// Read, write the byte back unchanged while the operation runs, then write
// the result on the next cycle.
template <class Op> void CycleCPU::modify(uint16_t address, Op op) {
    const uint8_t m = read(address);
    write(address, m);
    poll();
    write(address, op(m));
}

// The operand is fetched after the poll. Taken, the next opcode is read
// while the offset is added to PC's low byte; crossing into another page
// (from the instruction after the branch) costs a read at the unfixed
// address, and only then is there a second poll: a taken branch within its
// page lets one more instruction run before an interrupt.
inline void CycleCPU::branch(bool taken) {
    poll();
    const int8_t offset = int8_t(fetch());
    if (!taken) return;
    read(c->PC);
    const uint16_t target = uint16_t(c->PC + offset);
    if ((target ^ c->PC) & 0xFF00) {
        poll();
        read(uint16_t((c->PC & 0xFF00) | (target & 0x00FF)));
    }
    c->PC = target;
}

// SHA, SHX, SHY, TAS: the register is ANDed with the base address's high
// byte + 1; when the index carries into the high byte, that value takes the
// place of the high byte of the address written.
inline void CycleCPU::store_and_high(uint16_t base, uint16_t address, uint8_t value) {
    value &= uint8_t((base >> 8) + 1);
    if ((base ^ address) & 0xFF00) address = uint16_t(value << 8 | (address & 0x00FF));
    write(address, value);
}

// ---------------------------------------------------------------------------
// Arithmetic (binary only: the console's CPU has no decimal mode)
// ---------------------------------------------------------------------------

inline void CycleCPU::adc(uint8_t m) {
    const unsigned sum = unsigned(c->A) + m + (c->P & 1);
    const uint8_t result = uint8_t(sum);
    c->P = uint8_t((c->P & ~0x41) | (sum > 0xFF ? 0x01 : 0) |
                   ((~(c->A ^ m) & (c->A ^ result) & 0x80) ? 0x40 : 0));
    c->A = result;
    set_zn(result);
}

inline void CycleCPU::compare(uint8_t reg, uint8_t m) {
    c->P = uint8_t((c->P & ~0x01) | (reg >= m ? 0x01 : 0));
    set_zn(uint8_t(reg - m));
}

inline uint8_t CycleCPU::asl(uint8_t m) {
    c->P = uint8_t((c->P & ~0x01) | (m >> 7));
    const uint8_t r = uint8_t(m << 1);
    set_zn(r);
    return r;
}

inline uint8_t CycleCPU::lsr(uint8_t m) {
    c->P = uint8_t((c->P & ~0x01) | (m & 1));
    const uint8_t r = uint8_t(m >> 1);
    set_zn(r);
    return r;
}

inline uint8_t CycleCPU::rol(uint8_t m) {
    const uint8_t r = uint8_t(m << 1 | (c->P & 1));
    c->P = uint8_t((c->P & ~0x01) | (m >> 7));
    set_zn(r);
    return r;
}

inline uint8_t CycleCPU::ror(uint8_t m) {
    const uint8_t r = uint8_t(m >> 1 | (c->P & 1) << 7);
    c->P = uint8_t((c->P & ~0x01) | (m & 1));
    set_zn(r);
    return r;
}

} // namespace NES
