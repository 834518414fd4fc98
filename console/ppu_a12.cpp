// PPU address line A12 as a board sees it, for the hardware profile.
//
// A12 is bit 12 of the address the PPU puts on its bus: it selects the
// pattern table ($0000 or $1000). While rendering, the PPU fetches in groups
// of eight dots: nametable byte (dots 1-2 of the group), attribute byte
// (3-4), pattern low and high planes (5-8). The nametable and attribute
// addresses ($2000-$2FFF) hold A12 low, so A12 is high only during the
// pattern fetches of a group whose table is $1000, from the group's fifth
// dot to its end. A rendered line (0-239 and the pre-render line 261) has
// 32 background groups (dots 1-256), 8 sprite groups (257-320: two garbage
// nametable fetches, then the sprite's pattern planes), 2 background groups
// for the next line (321-336) and two nametable fetches (337-340).
// Background groups use the table of PPUCTRL bit 4; sprite groups that of
// bit 3, or with 8x16 sprites bit 0 of the sprite's tile (an empty slot
// fetches tile $FF, so $1000). With rendering off the PPU leaves the VRAM
// address v on the bus, so A12 follows v (set by $2006, stepped by $2007).
//
// Everything A12 depends on changes only between CPU accesses, so the levels
// of a span of dots are worked out after the span has run, from the line's
// registers and sprites, and handed to the board in order.
#include "console/ppu.h"

namespace NES {

namespace {

// Dot of a fetch group at which its pattern fetch puts its address on the
// bus: the fifth.
constexpr int PATTERN_DOT = 4;
// Fetch groups of a line: 32 background, 8 sprite, 2 background, and the
// two nametable fetches at 337-340 (counted as a group whose table is never
// fetched).
constexpr int GROUPS = 43;
constexpr int FIRST_SPRITE_GROUP = 32, LAST_SPRITE_GROUP = 39, LAST_FETCH_GROUP = 41;

// The groups of a line whose pattern fetches have A12 high, one bit each.
uint64_t high_groups(uint8_t ctrl, const uint8_t *line_sprites, int sprite_count) {
    uint64_t high = 0;
    if (ctrl & 0x10)
        high |=
            ((uint64_t(1) << FIRST_SPRITE_GROUP) - 1) | (uint64_t(3) << (LAST_SPRITE_GROUP + 1));
    for (int slot = 0; slot < 8; slot++) {
        bool table_1000;
        if (ctrl & 0x20) {
            const uint8_t tile = slot < sprite_count ? line_sprites[slot * 4 + 1] : 0xFF;
            table_1000 = tile & 1;
        } else {
            table_1000 = ctrl & 0x08;
        }
        if (table_1000) high |= uint64_t(1) << (FIRST_SPRITE_GROUP + slot);
    }
    return high;
}

// The levels A12 takes at dots from..to-1 of a rendered line whose dot 0 is
// PPU dot count `line_start`: first the level at `from` (low on dot 0, which
// fetches nothing, and during a group's nametable and attribute fetches),
// then low from the start of each group after one that held A12 high, and
// high from the pattern fetch of each group whose table is $1000.
void fetch_levels(Mapper *board, MapperContext &context, uint64_t high, int from, int to,
                  uint64_t line_start) {
    auto high_at = [high](int group) { return group <= LAST_FETCH_GROUP && ((high >> group) & 1); };
    int group = from <= 1 ? 0 : (from - 1) / 8;
    const bool now = from >= 1 && (from - 1) % 8 >= PATTERN_DOT && high_at(group);
    board->ppu_a12(context, now, line_start + uint64_t(from));
    for (; group < GROUPS; group++) {
        const int start = 1 + 8 * group;
        if (start >= to) break;
        if (start > from && group > 0 && high_at(group - 1))
            board->ppu_a12(context, false, line_start + uint64_t(start));
        const int rise = start + PATTERN_DOT;
        if (high_at(group) && rise > from && rise < to)
            board->ppu_a12(context, true, line_start + uint64_t(rise));
    }
}

} // namespace

bool PPU::run_until_a12(uint64_t target) {
    if (mapper == nullptr || mapper->clocking != Mapper::Clock::a12)
        return run_until_hardware(target);
    while (cycles < target) {
        // A span of at most the rest of the line, with the registers as they
        // stand for all of it.
        const bool fetching = (*registers[1] & 0x18) != 0;
        if (!fetching) mapper->ppu_a12(mapper_context, (v & 0x1000) != 0, cycles);
        const int line = scanline, from = dot;
        const uint64_t line_start = cycles - uint64_t(from);
        const uint64_t stop = line_start + 341 < target ? line_start + 341 : target;
        const bool frame_done = run_until_hardware(stop);
        // Lines 240-260 fetch nothing: A12 keeps the level of the last fetch.
        // The sprites a line fetches at 257-320 are those handed over at 257;
        // the pre-render line evaluates none and fetches the last ones found.
        if (fetching && (line < 240 || line == 261))
            fetch_levels(mapper, mapper_context,
                         high_groups(*registers[0], line_sprites, line_sprite_count), from,
                         int(cycles - line_start), line_start);
        if (frame_done) return true;
    }
    return false;
}

} // namespace NES
