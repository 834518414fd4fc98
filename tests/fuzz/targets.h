// The fuzz targets: each takes any bytes and drives one way untrusted input
// reaches the emulator. A refusal with the documented exception is fine;
// anything else (a sanitizer report, another exception, a broken invariant)
// aborts the process.
//
// The libFuzzer mains in this folder call them, and so does the C++ test
// suite for every seed and every kept crashing input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Makes a private HOME with a .config folder (the unit writes its save
// folder there) and sends the emulator's chatter on standard output to
// /dev/null. For the fuzzer processes; the test suite has its own HOME.
void quiet_private_home();

// Any bytes as an iNES image: the loader, then (if accepted) the placement of
// the banks and a short run.
void image(const uint8_t *data, size_t size);

// Any bytes as a save-state file, on each board. Byte 0 picks the board and
// the image's layout, byte 1 the form of the rest: the file as it is, or a
// valid state of that board with patched registers, mapper block and memory.
void state(const uint8_t *data, size_t size);

// Any bytes laid over an in-memory snapshot of a unit on each board: byte 0
// picks the board, the rest are (area, offset, value) patches over the
// fields between the large arrays; the checksum is made valid again, so
// that restore's own checks face the hostile values. The same bytes go
// through a learning environment's restore_state over a twin unit, which
// must take or refuse them as the unit does and then step and reset.
void snapshot(const uint8_t *data, size_t size);

// A random cartridge on each board (and on an unsupported mapper number),
// run for a few frames with random controller input; optionally beside a
// twin stepped one instruction at a time, and a unit restored from a
// snapshot taken at an instruction inside a frame, both of which must end
// every frame exactly as the unit does.
void console(const uint8_t *data, size_t size);

} // namespace fuzz
