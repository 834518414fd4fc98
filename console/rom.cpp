#include "console/rom.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "console/file.h"

namespace NES {

namespace {

constexpr long HEADER_SIZE = 16;
constexpr long TRAINER_SIZE = 512;

std::string quoted(const char *name) { return std::string("'") + (name ? name : "image") + "'"; }

// Throws, so the code after a check in load_arr may assume that it passed. `declared` stays -1
// except for a truncated image, where it holds the byte count needed.
[[noreturn]] void refuse(const char *name, ImageError::Reason reason, long length,
                         const std::string &why, long declared = -1) {
    throw ImageError("cannot load image " + quoted(name) + ": " + why, reason, length, declared);
}

// Size of one ROM area in bytes from its header fields. NES 2.0 uses a 12-bit
// unit count, or with a most significant nibble of $F an exponent-multiplier
// form 2^E * (2M + 1). Computed in floating point so that sizes beyond a
// signed 32-bit count can be recognised and refused.
double declared_size(bool nes2, uint8_t lsb, uint8_t msb_nibble, double unit) {
    if (!nes2) return lsb * unit;
    // The unit plays no part here: lsb $29 gives E = 10 and M = 1, so 1024 * 3 = 3072 bytes.
    if (msb_nibble == 0x0F) return std::pow(2.0, lsb >> 2) * (2 * (lsb & 3) + 1);
    return double((msb_nibble << 8) | lsb) * unit;
}

} // namespace

ROM::ROM(const Log *log) : log(log) {
    // The blank cartridge: NROM, one 16 KiB bank of zeros, CHR RAM.
    std::vector<uint8_t> blank(16400, 0);
    // One 16384-byte PRG unit plus the 16-byte header is exactly the 16400 bytes. Byte 5 stays 0,
    // so chr_size is 0 and get_chr_bank serves chr_ram.
    blank[0] = 'N', blank[1] = 'E', blank[2] = 'S', blank[3] = 0x1A, blank[4] = 1;
    load_arr(long(blank.size()), blank.data(), "blank cartridge");
}

ROM::ROM(long length, const uint8_t *data, const char *name, const Log *log) : log(log) {
    load_arr(length, data, name);
}

ROM::ROM(const char *path, const Log *log) : log(log) { load_file(path); }

ROM::~ROM() {
    delete[] prg_rom;
    delete[] chr_rom;
    delete mapper;
}

// The whole file is read first (a FIFO, device or folder is refused before
// it is opened), then parsed as bytes.
void ROM::load_file(const char *path) {
    std::vector<uint8_t> image = read_regular_file(path, "image");
    load_arr(long(image.size()), image.data(), path);
}

// Checks everything the parse will rely on before anything is printed or
// allocated, so that a refused image changes nothing. Nothing is ever read
// past `length` bytes.
void ROM::load_arr(long length, const uint8_t *data, const char *name) {
    using Reason = ImageError::Reason;
    if (data == nullptr || length < HEADER_SIZE) {
        long shown = length < 0 ? 0 : length;
        refuse(name, Reason::no_header, shown,
               "shorter than the 16-byte iNES header (" + std::to_string(shown) + " bytes)");
    }
    std::memcpy(header, data, HEADER_SIZE);
    if (!(header[0] == 'N' && header[1] == 'E' && header[2] == 'S' && header[3] == 0x1A))
        refuse(name, Reason::not_ines, length,
               "not an iNES image (the header does not start with \"NES\\x1A\")");

    bool is_nes2 = (header[7] & 0x0C) == 0x08;
    double prg = declared_size(is_nes2, header[4], header[9] & 0x0F, 16384);
    double chr = declared_size(is_nes2, header[5], header[9] >> 4, 8192);
    if (prg > 2147483647.0)
        refuse(name, Reason::too_large, length,
               "declared PRG ROM size does not fit a signed 32-bit byte count");
    if (chr > 2147483647.0)
        refuse(name, Reason::too_large, length,
               "declared CHR ROM size does not fit a signed 32-bit byte count");
    if (prg == 0) refuse(name, Reason::no_prg_rom, length, "no PRG ROM");
    if (prg < 1024)
        refuse(name, Reason::small_rom, length,
               "less than 1 KiB of PRG ROM (" + std::to_string(long(prg)) + " bytes)");
    if (chr > 0 && chr < 1024)
        refuse(name, Reason::small_rom, length,
               "less than 1 KiB of CHR ROM (" + std::to_string(long(chr)) + " bytes)");
    bool has_trainer = header[6] & 0x04;
    double needed = HEADER_SIZE + (has_trainer ? TRAINER_SIZE : 0) + prg + chr;
    if (double(length) < needed)
        refuse(name, Reason::truncated, length,
               "truncated: the header declares " + std::to_string(long(needed)) +
                   " bytes but the image has " + std::to_string(length),
               long(needed));

    // The buffers first: a failed allocation leaves the cartridge as it was.
    std::unique_ptr<uint8_t[]> prg_bytes(new uint8_t[size_t(prg)]);
    std::unique_ptr<uint8_t[]> chr_bytes(new uint8_t[size_t(chr) + 1]); // even for CHR RAM

    battery = header[6] & 0x02;
    log_line(log, battery ? "Battery" : "No Battery");
    nes2 = is_nes2;
    // iNES: 8 bits from bytes 6 and 7. NES 2.0 adds bits 8-11 from byte 8's
    // low nibble; its high nibble is the submapper, the board's variant.
    int number = (header[6] >> 4) | (header[7] & 0xF0);
    if (nes2) number |= (header[8] & 0x0F) << 8;
    submapper = nes2 ? header[8] >> 4 : 0;
    mapper = make_mapper(number);
    mirroring = (header[6] & 0x08) ? 2 : (header[6] & 0x01);
    if (!nes2) {
        log_line(log, "iNES");
        log_printf(log, "%i", header[5]);
    }
    prg_size = int32_t(prg);
    chr_size = int32_t(chr);
    prg_rom = prg_bytes.release();
    chr_rom = chr_bytes.release();
    long position = HEADER_SIZE;
    if (has_trainer) {
        std::memcpy(trainer, data + position, TRAINER_SIZE);
        position += TRAINER_SIZE;
    }
    std::memcpy(prg_rom, data + position, size_t(prg_size));
    std::memcpy(chr_rom, data + position + prg_size, size_t(chr_size));
}

// The board the registry makes for the number; a number it does not know
// gets a board that maps nothing.
Mapper *ROM::make_mapper(int number) const {
    if (find_board(number) == nullptr) log_line(log, "UNRECOGNIZED MAPPER!");
    return make_board(number);
}

void ROM::reset_mapper() {
    int number = mapper->number;
    delete mapper;
    // Should make_mapper throw, the destructor then deletes null and not the freed board.
    mapper = nullptr;
    mapper = make_mapper(number);
}

uint8_t *ROM::get_prg_bank(int index) const {
    int banks = prg_size / 1024;
    // Indexes past the end wrap round. As unsigned, -1 gives the last bank when the count is a
    // power of two: with 32 banks, bank 31.
    return prg_rom + long(unsigned(index) % unsigned(banks)) * 1024;
}

uint8_t *ROM::get_chr_bank(int index) const {
    if (chr_size != 0) {
        int banks = chr_size / 1024;
        return chr_rom + long(unsigned(index) % unsigned(banks)) * 1024;
    }
    // The RAM is eight 1 KiB banks, so index 9 gives bank 1.
    return chr_ram + long(unsigned(index) % 8u) * 1024;
}

} // namespace NES
