// Cartridge boards. Every board is a `Mapper`; banks reach the CPU and PPU
// address spaces by copying into their memory arrays.
#pragma once

#include <cstdint>

namespace NES {

class CPU;
class PPU;
class APU;

// The components a board may act on: the CPU, the PPU and the APU.
struct MapperContext {
    CPU *cpu;
    PPU *ppu;
    APU *apu;
};

// Size of the mapper area of a save state.
constexpr int MAPPER_BLOCK = 256;

class Mapper {
  public:
    int32_t number; // iNES mapper number the board was made for

    // What the fast stepping paths may assume of the board: how its clock
    // may be stepped over a span of dots (every dot through `clock`; never,
    // it does nothing; once, when the PPU's dot becomes 256; or as the
    // NTDEC2722's counter), and whether map_read and map_write below $2000
    // do nothing. Each board here sets them in its constructor; any other
    // board (a subclass overriding these operations must reset them) is
    // called for every dot and access.
    enum class Clock : uint8_t { every_dot, never, at_dot_256, countdown };
    Clock clock_kind = Clock::every_dot;
    bool quiet = false;

    explicit Mapper(int32_t number) : number(number) {}
    virtual ~Mapper() = default;

    // A CPU write after the register effects, before the store: `address`
    // is the folded CPU address, `value` the byte about to be stored.
    virtual void map_write(MapperContext &context, uint16_t address, uint8_t &value) = 0;
    // A CPU read with side effects, after the byte was obtained.
    virtual void map_read(MapperContext &context, uint16_t address) = 0;
    // One PPU dot, after the PPU advanced its dot and scanline.
    virtual void clock(MapperContext &context) = 0;
    virtual void serialize(MapperContext &context, uint8_t *block) = 0;
    virtual void deserialize(MapperContext &context, const uint8_t *block) = 0;
};

// Any unsupported mapper number: maps no PRG, does nothing.
class DEFAULT_MAPPER : public Mapper {
  public:
    explicit DEFAULT_MAPPER(int32_t number) : Mapper(number) { clock_kind = Clock::never; quiet = true; }
    void map_write(MapperContext &, uint16_t, uint8_t &) override {}
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &) override {}
    void serialize(MapperContext &, uint8_t *) override {}
    void deserialize(MapperContext &, const uint8_t *) override {}
};

// Mapper 0: fixed PRG and CHR.
class NROM : public Mapper {
  public:
    NROM() : Mapper(0) { clock_kind = Clock::never; quiet = true; }
    void map_write(MapperContext &, uint16_t, uint8_t &) override {}
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &) override {}
    void serialize(MapperContext &, uint8_t *) override {}
    void deserialize(MapperContext &, const uint8_t *) override {}
};

// Mapper 2: switchable 16 KiB at $8000, last 16 KiB fixed at $C000.
class UxROM : public Mapper {
  public:
    int32_t bank = 0; // 1 KiB index of the 16 KiB bank at $8000

    UxROM() : Mapper(2) { clock_kind = Clock::never; quiet = true; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &) override {}
    void serialize(MapperContext &context, uint8_t *block) override;
    void deserialize(MapperContext &context, const uint8_t *block) override;
    void place(MapperContext &context);
};

// Mapper 3: switchable 8 KiB CHR.
class CNROM : public Mapper {
  public:
    int32_t bank = 0; // 1 KiB index of the 8 KiB CHR bank

    CNROM() : Mapper(3) { clock_kind = Clock::never; quiet = true; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &) override {}
    void serialize(MapperContext &context, uint8_t *block) override;
    void deserialize(MapperContext &context, const uint8_t *block) override;
};

// Mapper 1: serially loaded registers.
class MMC1 : public Mapper {
  public:
    uint8_t prg_mode = 3;
    uint8_t chr_mode = 0;
    uint8_t shift_register = 0x10; // bit 4 alone: empty
    uint8_t register_value = 0;

    MMC1() : Mapper(1) { clock_kind = Clock::never; quiet = true; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &) override {}
    void serialize(MapperContext &, uint8_t *) override {}
    void deserialize(MapperContext &, const uint8_t *) override {}
    void control(CPU *cpu, PPU *ppu, uint8_t v);
};

// Mapper 4: bank select/data pairs and the scanline IRQ counter.
class MMC3 : public Mapper {
  public:
    uint8_t bank_select = 0;
    uint8_t applied_select = 0;
    uint8_t prg_ram_protect = 0;
    uint8_t prg_ram_enable = 1;
    bool irq_enable = true;
    uint16_t spare0 = 0;
    int32_t irq_counter = 255;
    uint8_t irq_latch = 255;
    uint8_t spare1 = 0;
    uint8_t spare2 = 0;

    MMC3() : Mapper(4) { clock_kind = Clock::at_dot_256; quiet = true; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &context) override;
    void serialize(MapperContext &context, uint8_t *block) override;
    void deserialize(MapperContext &context, const uint8_t *block) override;
    void scanline_clock(CPU *cpu);
};

// Mapper 40: fixed 8 KiB banks, switchable $C000, dot-counted IRQ timer.
class NTDEC2722 : public Mapper {
  public:
    uint16_t irq_counter = 0x3000;
    bool irq_enable = true;

    NTDEC2722() : Mapper(40) { clock_kind = Clock::countdown; quiet = true; }
    void map_write(MapperContext &context, uint16_t address, uint8_t &value) override;
    void map_read(MapperContext &, uint16_t) override {}
    void clock(MapperContext &context) override;
    void serialize(MapperContext &, uint8_t *) override {}
    void deserialize(MapperContext &, const uint8_t *) override {}
};

// Bank copies shared by the boards. Windows wrap per 1 KiB bank, so no copy
// reads outside the PRG or CHR data.
void copy_prg(CPU *cpu, uint16_t dest, int bank_1k, int size_kib);
void copy_chr(PPU *ppu, uint16_t dest, int bank_1k, int size_kib);

} // namespace NES
