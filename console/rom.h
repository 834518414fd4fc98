// The cartridge: an iNES (or NES 2.0) image parsed into PRG and CHR buffers
// and the board object its mapper number selects.
//
// Image layout: 16-byte header, 512-byte trainer if byte 6 bit 2, PRG, CHR.
// Header: 0-3 "NES\x1A"; 4 PRG size (16 KiB units); 5 CHR size (8 KiB units);
// 6 bit 0 vertical, bit 1 battery, bit 2 trainer, bit 3 four-screen, bits 4-7
// mapper low nibble; 7 bits 2-3 == 10b NES 2.0, bits 4-7 mapper high nibble;
// 8 NES 2.0 mapper bits 8-11 (low nibble) and submapper (high nibble);
// 9 NES 2.0 size high nibbles (PRG low, CHR high; $F = exponent form).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "console/boards/board.h"
#include "console/log.h"

namespace NES {

// An image the emulator cannot run: the message names the image and why;
// `reason` says which rule it breaks, for callers that word it themselves.
class ImageError : public std::runtime_error {
  public:
    enum class Reason {
        no_header,  // shorter than the 16-byte header
        not_ines,   // the header does not start with "NES\x1A"
        too_large,  // a declared ROM size beyond a signed 32-bit byte count
        no_prg_rom, // no PRG ROM declared
        small_rom,  // PRG ROM, or CHR ROM other than none, under 1 KiB
        truncated,  // shorter than the header, trainer and ROMs declared
    };
    Reason reason;
    long declared_bytes; // truncated: header, trainer and ROMs; otherwise -1
    long image_bytes;    // the length of the image refused
    ImageError(const std::string &message, Reason reason, long image_bytes,
               long declared_bytes = -1)
        : std::runtime_error(message), reason(reason), declared_bytes(declared_bytes),
          image_bytes(image_bytes) {}
};

// A file that cannot be opened or read: the message names the file and why;
// `code` is the errno value and `path` the file, for the host's OSError.
class FileError : public std::runtime_error {
  public:
    int code;
    std::string path;
    FileError(const std::string &message, int code, const std::string &path)
        : std::runtime_error(message), code(code), path(path) {}
};

class ROM {
  public:
    bool battery = false;
    uint8_t *prg_rom = nullptr; // owned, prg_size bytes
    uint8_t *chr_rom = nullptr; // owned, chr_size bytes
    uint8_t *chr_ram = nullptr; // PPU pattern memory when chr_size is 0
    int32_t mirroring = 0;      // 0 horizontal, 1 vertical, 2 four-screen
    bool nes2 = false;
    int32_t submapper = 0; // NES 2.0 byte 8 bits 4-7; 0 for iNES
    uint8_t header[16] = {};
    uint8_t trainer[512] = {};
    int32_t prg_size = 0;
    int32_t chr_size = 0;
    Mapper *mapper = nullptr; // owned
    const Log *log = nullptr; // where the loader's lines go (null: standard output)

    explicit ROM(const Log *log = nullptr); // blank cartridge
    ROM(long length, const uint8_t *data, const char *name = "image",
        const Log *log = nullptr);                            // from bytes
    explicit ROM(const char *path, const Log *log = nullptr); // from a file
    ~ROM();
    ROM(const ROM &) = delete;
    ROM &operator=(const ROM &) = delete;

    void reset_mapper();
    uint8_t *get_prg_bank(int index) const;
    uint8_t *get_chr_bank(int index) const;

    int mapper_number() const { return mapper ? mapper->number : -1; }

  private:
    // Each constructor loads one image, once.
    void load_file(const char *path);
    void load_arr(long length, const uint8_t *data, const char *name = "image");
    Mapper *make_mapper(int number) const;
};

} // namespace NES
