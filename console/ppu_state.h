// The PPU's fields as a snapshot sees them: those it holds, in the order of
// the payload, and all the others, each with the reason it is not state.
// A field added to NES::PPU goes into one list or the other; the snapshot
// field test fails until it does.
#pragma once

#include "console/ppu.h"

namespace NES {

// `io(field)` takes one field of plain data, `io.bytes(pointer, size)` a
// block.
template <class IO> void PPU::visit_state(IO &io) {
    // Position, flags, scroll, fetch and sprite internals, memories.
    io(cycles), io(frames), io(scanline), io(dot), io(mirroring), io(in_vblank);
    io(vblank_suppressed), io(nmi_occurred), io(nmi_suppressed), io(rendering);
    io(v), io(t), io(x), io(w), io(oam_addr), io(nt_addr), io(attr_addr);
    io(pattern_high), io(pattern_low), io(read_buffer), io(tile_pixel), io(tile_index);
    io(pattern_addr), io(post_render), io(eval_index), io(eval_byte), io(eval_done);
    io(eval_count), io(line_sprites), io(line_sprite_count), io(sprite_x), io(next_sprite_x);
    io(sprite_active), io(sprite_shift), io(sprite0_next), io(sprite0_line);
    io(oam), io(secondary_oam);
    io.bytes(memory, sizeof memory);
    io.bytes(frame_indices, sizeof frame_indices);
    io.bytes(frame, sizeof frame);
    // Hardware profile: the I/O latch with the moment each bit was last
    // driven with 1, the reset button's register lock, the sprite
    // evaluation's bus, the odd frame's decision to leave out a dot, the
    // last $2007 read (its dot and byte) for a read right after it.
    io(io_latch), io(latch_set_at), io(reset_lock), io(oam_bus), io(skip_last_dot);
    io(data_read_at), io(data_read_value);
}

template <class IO> void PPU::visit_not_state(IO &io) {
    io(cpu), io(rom), io(mapper), io(mapper_context); // wiring
    io(chr_windows);            // which bank each pattern window copies, noted by the copies
    io(registers), io(oam_dma); // pointers into CPU memory
    io(hardware);               // the profile; the header has it
    // Derived from the state, made again when it differs from what they
    // were made from.
    io(sprite_ranges), io(board_clock), io(status_horizon_from), io(status_horizon);
    io(colour_table), io(colour_key);
    // Which emphasis each line was last painted in: forgotten by a restore,
    // which makes the next frame paint every line whole.
    io(line_emphasis);
}

} // namespace NES
