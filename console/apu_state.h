// The APU's fields as a snapshot sees them: those it holds, in the order of
// the payload, and all the others, each with the reason it is not state.
// A field added to NES::APU goes into one list or the other; the snapshot
// field test fails until it does.
#pragma once

#include "console/apu.h"

namespace NES {

// `io(field)` takes one field of plain data, `io.bytes(pointer, size)` a
// block. The sample blocks are read and written under output_mutex.
template <class IO> void APU::visit_state(IO &io) {
    // Counters, channels, DMC, frame sequencer, sample blocks.
    io(cycles), io(frame_start), io(sample_count), io(sample_rate), io(enabled);
    io(pulse_out), io(pulse_step), io(pulse_timer), io(pulse_period);
    io(triangle_period), io(triangle_out), io(triangle_step), io(triangle_timer);
    for (Envelope &e : envelopes)
        io(e.start), io(e.divider), io(e.decay);
    io(linear_counter), io(linear_reload), io(noise_shift), io(noise_out), io(noise_timer);
    io(dmc_level), io(dmc_buffer), io(dmc_control), io(dmc_timer), io(dmc_silence);
    io(dmc_shift), io(dmc_bits), io(dmc_empty), io(dmc_sample_addr), io(dmc_sample_length);
    io(dmc_direct), io(dmc_addr), io(dmc_remaining), io(length);
    for (Sweep &s : sweeps)
        io(s.divider), io(s.reload), io(s.mute);
    io(sequence_offset), io(sequence_length), io(sequence_position);
    io(ready);
    io(dmc_dma_request), io(dmc_dma_at), io(dmc_full), io(dmc_quiet); // the hardware DMC
    // The hardware profile's output stage: the resampling's step buffer, the
    // memories of the filters.
    io(steps.slots), io(steps.level), io(steps.fed), io(steps.last_due);
    io(filters.high90_in), io(filters.high90_out), io(filters.high440_in), io(filters.high440_out),
        io(filters.low_out);
    // Hardware profile: sequencer, late $4017 write, interrupt flags, DMC
    // rate waiting for its reload, latest length clock.
    io(hw_now), io(hw_sequence_start), io(hw_step), io(hw_five_step);
    io(hw_frame_write), io(hw_frame_write_at), io(hw_frame_irq), io(hw_dmc_irq);
    io(hw_dmc_rate), io(hw_length_clock_at), io(hw_length_clocked);
    io.bytes(samples, sizeof(int16_t) * BUFFER_LEN);
    io.bytes(output, sizeof(int16_t) * BUFFER_LEN);
}

template <class IO> void APU::visit_not_state(IO &io) {
    io(cpu);                 // wiring
    io(expansion);           // wiring: the board's chip (its state is the board's)
    io(clock_rate);          // from the CPU's clock speed, when it is wired
    io(samples), io(output); // where the blocks are (their bytes are state)
    io(output_mutex);        // the host's lock on the blocks
    io(hardware);            // the profile; the header has it
    // The output stage's constants, worked out again from the sample rate
    // and the clock before they are used.
    io(filters.rate), io(filters.k90), io(filters.k440), io(filters.k14k);
    io(steps.for_rate), io(steps.for_clock), io(steps.per_cycle);
}

} // namespace NES
