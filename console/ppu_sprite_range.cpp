// The OAM entries in range of each line, for the standard profile's sprite
// evaluation over a span of dots (evaluate_sprites, ppu_dot.cpp).
//
// The evaluation examines one entry per even dot. Most entries are out of
// range of the next line, and passing one only moves the index and writes
// its Y + 1 into the open slot of secondary OAM (Y = $FF writes nothing), so
// that after a run of them the slot holds the Y + 1 of the last one whose Y
// is not $FF. With a mask of the entries in range of each line, a run is
// found by one bit scan, and its last writer by another.
//
// The table is made from OAM and the sprite height (PPUCTRL bit 5) and kept
// with a copy of both. Before a span uses it, the copy is compared with OAM
// and the height, and on any difference the table is made again: OAM may
// change by $2004, by OAM DMA, by the host or by a restored snapshot, and
// none of them needs to know of the table. It is never saved.
#include <cstring>

#include "console/ppu_steps.h"

namespace NES {

// Makes the table from OAM and the sprite height `h`, keeping both with it.
void PPU::make_sprite_ranges(int h) {
    SpriteRanges &r = sprite_ranges;
    std::memcpy(r.oam, oam, sizeof oam);
    r.height = uint8_t(h);
    std::memset(r.lines, 0, sizeof r.lines);
    r.writes_y = 0;
    for (int i = 0; i < 64; i++) {
        const uint8_t y = oam[4 * i];
        const uint64_t bit = uint64_t(1) << i;
        if (y != 0xFF) r.writes_y |= bit;
        const SpriteLines lines = sprite_lines(y, h);
        const int end = lines.end < 240 ? lines.end : 240;
        for (int line = lines.first; line < end; line++)
            r.lines[line] |= bit;
    }
}

// skip_sprites_out_of_range by the table, with the same effects: the
// entries out of range of line `line` from eval_index (a multiple of 4) on,
// one per even dot from `from` (even) until `to`, stopping at an entry in
// range or at the end of OAM. Returns the entries passed over.
inline int PPU::skip_sprites_by_table(int from, int to, int line) {
    const SpriteRanges &r = sprite_ranges;
    const int first = eval_index >> 2;
    const int dots = (to - from + 1) >> 1; // even dots left, one entry each
    const uint64_t ahead = r.lines[line] >> first;
    int passed = ahead != 0 ? __builtin_ctzll(ahead) : 64 - first;
    if (passed > dots) passed = dots;
    if (passed == 0) return 0;
    // Entries first..first + passed - 1.
    const uint64_t run = (passed == 64 ? ~uint64_t(0) : (uint64_t(1) << passed) - 1) << first;
    const uint64_t writers = r.writes_y & run;
    if (writers != 0) {
        const int last = 63 - __builtin_clzll(writers);
        secondary_oam[eval_count * 4] = uint8_t(oam[4 * last] + 1);
    }
    eval_index = uint8_t(eval_index + 4 * passed);
    if (eval_index == 0) eval_done = true;
    return passed;
}

// The search of evaluate_sprites over dots from..to-1, from an index that
// is a multiple of 4 with fewer than eight sprites found, up to the eighth
// sprite found or the end of OAM: runs of entries out of range pass by the
// table, each entry in range is copied at its even dot. Returns the dot at
// which evaluate_sprites goes on (`to` or past it when the dots ran out).
int PPU::find_sprites_by_table(int from, int to, int line) {
    // The table is made again unless OAM and the height are those it was
    // made from.
    const int h = sprite_height();
    if (sprite_ranges.height != h || std::memcmp(sprite_ranges.oam, oam, sizeof oam) != 0)
        make_sprite_ranges(h);
    int d = (from + 1) & ~1; // odd dots examine nothing before the eighth
    while (d < to) {
        d += 2 * skip_sprites_by_table(d, to, line);
        if (d >= to || eval_done) break;
        copy_sprite();
        d++; // with eight found, the overflow search starts at this odd dot
        if (eval_count == 8 || eval_done) break;
        d++;
    }
    return d;
}

} // namespace NES
