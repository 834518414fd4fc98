// The CPU's fields as a snapshot sees them: those it holds, in the order of
// the payload, and all the others, each with the reason it is not state.
// A field added to NES::CPU goes into one list or the other; the snapshot
// field test fails until it does.
#pragma once

#include "console/cpu.h"

namespace NES {

// `io(field)` takes one field of plain data, `io.bytes(pointer, size)` a
// block.
template <class IO> void CPU::visit_state(IO &io) {
    // Registers, step state, controller ports, address space.
    io(A), io(X), io(Y), io(P), io(SP), io(PC), io(ins_len);
    io(cycles), io(nmi_sample), io(irq_pending), io(nmi_prev);
    io(irq_lines);
    io(open_bus), io(nmi_edge), io(jammed); // the hardware profile's step
    io(controller_shift), io(controller_strobe);
    io.bytes(memory, sizeof memory);
}

template <class IO> void CPU::visit_not_state(IO &io) {
    io(rom), io(ppu), io(apu), io(controllers); // wiring and the host's controllers
    io(fold_upper_prg);                         // from the cartridge, when it is placed
    io(clock_speed);                            // fixed when the unit is built; the header has it
    io(nmi_vector), io(reset_vector), io(irq_vector);             // fixed addresses
    io(catch_up), io(catch_up_owner), io(touched);                // within one step only
    io(op_names), io(mode_names), io(timings), io(timings_cross); // tables
    io(debug), io(log);                                           // diagnostics
}

} // namespace NES
