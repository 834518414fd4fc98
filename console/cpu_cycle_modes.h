// The hardware profile's bus sequences (cpu_cycle.h): the addressing modes
// cycle by cycle, and the sequence of each kind of instruction in a mode,
// applying the operations both profiles share (cpu_operations.h). Included
// by cpu_cycle_ops.cpp only, whose grid instantiates them for each opcode.
#pragma once

#include "console/cpu_cycle.h"
#include "console/cpu_operations.h"

namespace NES {

// ---------------------------------------------------------------------------
// Addressing modes. Each returns the address of the instruction's access,
// having done every cycle before it; for loads and stores that access is
// the last cycle, so the poll is done here, for read-modify-writes
// `modifies` polls before the final write.
// ---------------------------------------------------------------------------

template <CycleCPU::Mode M, CycleCPU::Kind K> uint16_t CycleCPU::address(uint16_t *base_out) {
    if constexpr (M == ZPG) {
        const uint8_t a = fetch();
        if (K != MODIFY) poll();
        return a;
    } else if constexpr (M == ZPGX || M == ZPGY) {
        return zero_page_indexed<K>(M == ZPGX ? c->X : c->Y);
    } else if constexpr (M == ABS) {
        return absolute<K>();
    } else if constexpr (M == ABSX || M == ABSY) {
        return absolute_indexed<K>(M == ABSX ? c->X : c->Y, base_out);
    } else if constexpr (M == XIND) {
        return indexed_indirect<K>();
    } else {
        static_assert(M == INDY, "a mode with an address to read or write");
        return indirect_indexed<K>(base_out);
    }
}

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

// ---------------------------------------------------------------------------
// Instruction kinds
// ---------------------------------------------------------------------------

template <CycleCPU::Mode M, CycleCPU::ReadOp OP> void CycleCPU::reads() {
    if constexpr (M == IMM) {
        poll();
        (c->*OP)(fetch());
    } else {
        (c->*OP)(read(address<M, LOAD>()));
    }
}

template <CycleCPU::Mode M, CycleCPU::ModifyOp OP> void CycleCPU::modifies() {
    if constexpr (M == ACC) {
        one_byte();
        c->A = (c->*OP)(c->A);
    } else if (M == ZPG && unseen_cycles(4) && plain_memory(c->PC)) {
        // The operand, the byte, the byte written back, the poll, the result
        // (4): RAM's only, at once, where no other chip sees the cycles.
        const uint8_t a = peek(c->PC++);
        poll_unseen();
        const uint8_t result = (c->*OP)(mem[a]);
        mem[a] = result;
        c->open_bus = result;
        plain_round = false;
        c->cycles += 4;
    } else {
        const uint16_t a = address<M, MODIFY>();
        const uint8_t m = read(a);
        write(a, m);
        poll();
        write(a, (c->*OP)(m));
    }
}

template <CycleCPU::Mode M, CycleCPU::StoreOp OP> void CycleCPU::stores() {
    const uint16_t a = address<M, STORE>();
    write(a, (c->*OP)());
}

template <CycleCPU::Mode M, CycleCPU::StoreOp OP> void CycleCPU::stores_and_high() {
    uint16_t base;
    const uint16_t a = address<M, STORE>(&base);
    store_and_high(base, a, (c->*OP)());
}

// CLI and SEI, too, change I after the poll.
template <CycleCPU::ImpliedOp OP> void CycleCPU::implied() {
    one_byte();
    (c->*OP)(0);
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

} // namespace NES
