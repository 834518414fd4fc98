#!/usr/bin/env python3
"""Writes kick.inc, the delta-coded bass drum that the demo plays on the DMC.

The drum is a sine whose pitch falls from 160 Hz to 50 Hz while it fades out,
centred on output level 64. Each DMC bit moves the level by +2 (bit 1) or -2
(bit 0) at the chosen rate, so the encoder simply steps towards the target
curve; the tail alternates around 64, where the channel rests when the sample
ends. Run it again only to change the sound: kick.inc is the source the
cartridge is assembled from.
"""

import math
import pathlib

RATE_INDEX = 0xD  # 84 CPU cycles per bit
BIT_RATE = 1789773 / 84  # about 21.3 kHz
LENGTH_CODE = 20  # $4013 value: 16 * 20 + 1 = 321 bytes
BYTES = 16 * LENGTH_CODE + 1


def main():
    level, phase, bits = 64, 0.0, []
    for n in range(BYTES * 8):
        t = n / BIT_RATE
        freq = 50 + 110 * math.exp(-t / 0.025)
        phase += 2 * math.pi * freq / BIT_RATE
        target = 64 + 54 * math.exp(-t / 0.05) * math.sin(phase)
        up = target > level if n < (BYTES - 4) * 8 else level < 64
        level += 2 if up else -2
        bits.append(1 if up else 0)
    data = [sum(bits[i + b] << b for b in range(8)) for i in range(0, len(bits), 8)]
    lines = [
        "; Bass drum for the DMC, made by make_kick.py: play it with $4010 = $%02X" % RATE_INDEX,
        "; (no loop, no IRQ), $4013 = %d (%d bytes). Bit 0 of each byte plays first."
        % (LENGTH_CODE, BYTES),
        "kick_sample:",
    ]
    for i in range(0, len(data), 16):
        lines.append("    .byte " + ",".join("$%02X" % b for b in data[i : i + 16]))
    pathlib.Path(__file__).with_name("kick.inc").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
