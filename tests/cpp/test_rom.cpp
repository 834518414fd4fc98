// The cartridge loader: header forms, the lines it prints, bank lookups, the
// blank cartridge, and the images it refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "console/boards/mmc1.h"
#include "console/boards/mmc3.h"
#include "console/boards/nrom.h"
#include "console/boards/ntdec2722.h"
#include "console/rom.h"
#include "harness.h"

namespace {

using harness::fill;

// Header bytes 0-9 (the rest zero) followed by `body` bytes of fill(offset).
std::vector<uint8_t> image(uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b9, long body) {
    // The header is 16 bytes: b4 to b7 land at offsets 4 to 7, offset 8 is 0 and b9 lands at
    // offset 9.
    std::vector<uint8_t> bytes = {'N', 'E', 'S', 0x1A, b4, b5, b6, b7, 0, b9, 0, 0, 0, 0, 0, 0};
    // The pattern offset restarts at 0 after the header, so PRG byte i must read back as fill(i)
    // and CHR byte i as fill(prg_size + i).
    for (long i = 0; i < body; i++)
        bytes.push_back(fill(i));
    return bytes;
}

// Parses `bytes` while capturing what the loader prints.
struct Loaded {
    std::unique_ptr<NES::ROM> rom;
    std::string out;
};
// Returns the parsed ROM with the exact text printed while it was built. Callers pass temporaries
// and read ROM data afterwards, so they rely on the ROM not pointing into `bytes`.
Loaded parse(const std::vector<uint8_t> &bytes, const char *name = "test image") {
    Loaded loaded;
    testing::internal::CaptureStdout();
    try {
        loaded.rom = std::make_unique<NES::ROM>(long(bytes.size()), bytes.data(), name);
    } catch (...) {
        // googletest allows one stdout capture at a time, so it is ended here before the exception
        // leaves; otherwise the next CaptureStdout would abort the test program.
        testing::internal::GetCapturedStdout();
        throw;
    }
    loaded.out = testing::internal::GetCapturedStdout();
    return loaded;
}

// Holds the image at the very end of a readable mapping followed by an
// inaccessible page: a read past the given bytes faults instead of passing
// unnoticed.
class Guarded {
  public:
    explicit Guarded(const std::vector<uint8_t> &bytes) {
        long page = sysconf(_SC_PAGESIZE);
        // Rounds the size up to whole pages and adds one, so even an empty image gets a data page.
        // With 4096-byte pages, 24592 bytes round up to 7 pages, plus 1 makes 8, and the guard
        // page brings size_ to 9 pages.
        long data_pages = (long(bytes.size()) + page - 1) / page + 1;
        size_ = size_t((data_pages + 1) * page);
        base_ = static_cast<uint8_t *>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        uint8_t *guard = base_ + data_pages * page;
        mprotect(guard, size_t(page), PROT_NONE);
        // Right-aligns the image so its last byte touches the guard page. For 24592 bytes in 8
        // pages of 4096, data_ is base_ + 8176. For an empty image data_ equals guard, so reading
        // even one byte faults.
        data_ = guard - bytes.size();
        // An empty vector may return a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        length_ = long(bytes.size());
    }
    // Unmaps the data pages and the guard page together, so pointers from data() are valid only
    // while this object lives.
    ~Guarded() { munmap(base_, size_); }
    const uint8_t *data() const { return data_; }
    long length() const { return length_; }

  private:
    uint8_t *base_;
    uint8_t *data_;
    size_t size_;
    long length_;
};

// Writes `bytes` to a new file and returns its path, or an empty string if creating or fully
// writing it fails. Callers assert that the path is not empty and unlink the file themselves.
std::string temp_file(const std::vector<uint8_t> &bytes) {
    // mkstemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/vexilor-rom-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != long(bytes.size())) path[0] = 0;
    close(fd);
    return path;
}

} // namespace

// ------------------------------------------------------------ header forms ---

struct HeaderCase {
    const char *what;
    uint8_t b4, b5, b6, b7, b9;
    // Number of pattern bytes after the header; it has to cover PRG plus CHR for the image to be
    // accepted.
    long body;
    int mapper;
    bool battery, nes2;
    // The cases expect 1 when bit 0 of b6 is set and 0 when it is clear, but 2 whenever bit 3 is
    // set, whatever bit 0 holds.
    int mirroring;
    long prg_size, chr_size;
    // Compared with the whole captured output, so line order and the final newline count.
    const char *printed;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase. Without it a failing case is shown as a dump of raw bytes.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.what; }

class RomHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(RomHeader, ParsesFieldsAndPrintsItsLines) {
    const HeaderCase &c = GetParam();
    Loaded loaded = parse(image(c.b4, c.b5, c.b6, c.b7, c.b9, c.body));
    const NES::ROM &rom = *loaded.rom;
    EXPECT_EQ(loaded.out, c.printed);
    // An ASSERT, because the next line dereferences the mapper.
    ASSERT_NE(rom.mapper, nullptr);
    EXPECT_EQ(rom.mapper->number, c.mapper);
    EXPECT_EQ(rom.battery, c.battery);
    EXPECT_EQ(rom.nes2, c.nes2);
    EXPECT_EQ(rom.mirroring, c.mirroring);
    // The sizes are ASSERTs because the loops below index by the expected sizes; a smaller ROM
    // would otherwise be read out of bounds.
    ASSERT_EQ(rom.prg_size, c.prg_size);
    ASSERT_EQ(rom.chr_size, c.chr_size);
    // PRG comes straight after the header, CHR straight after the PRG.
    for (long i : {0L, c.prg_size / 2 + 3, c.prg_size - 1}) {
        EXPECT_EQ(rom.prg_rom[i], fill(i)) << i;
    }
    // Without CHR ROM, chr_size - 1 would be index -1, so the check is skipped.
    if (c.chr_size > 0) {
        for (long i : {0L, c.chr_size - 1}) {
            EXPECT_EQ(rom.chr_rom[i], fill(c.prg_size + i)) << i;
        }
    }
}

// The mapper number joins the high nibble of b6 (low half) to the high nibble of b7 (high half):
// 0x80 and 0x20 give 0x28, which is 40. In iNES cases the last printed number is the CHR bank
// count from b5; NES 2.0 cases print neither it nor the iNES line. In NES 2.0 the low nibble of b9
// extends the PRG count and the high nibble the CHR count: b9 = 0x10 with b5 = 0x02 gives 0x102,
// or 258 banks of 8 KiB. A nibble of F selects the exponent form instead.
const HeaderCase header_cases[] = {
    {"battery_vertical_mmc3", 2, 1, 0x43, 0x00, 0, 32768 + 8192, 4, true, false, 1, 32768, 8192,
     "Battery\niNES\n1\n"},
    {"ntdec2722_horizontal", 4, 0, 0x80, 0x20, 0, 65536, 40, false, false, 0, 65536, 0,
     "No Battery\niNES\n0\n"},
    {"four_screen_bit0_clear", 1, 1, 0x08, 0x00, 0, 16384 + 8192, 0, false, false, 2, 16384, 8192,
     "No Battery\niNES\n1\n"},
    {"four_screen_bit0_set", 1, 1, 0x09, 0x00, 0, 16384 + 8192, 0, false, false, 2, 16384, 8192,
     "No Battery\niNES\n1\n"},
    {"unsupported_mapper_8", 1, 2, 0x80, 0x00, 0, 16384 + 16384, 8, false, false, 0, 16384, 16384,
     "No Battery\nUNRECOGNIZED MAPPER!\niNES\n2\n"},
    {"mapper_high_nibble_from_byte7", 1, 0, 0x10, 0xF0, 0, 16384, 0xF1, false, false, 0, 16384, 0,
     "No Battery\nUNRECOGNIZED MAPPER!\niNES\n0\n"},
    {"ines_200_prg_banks", 200, 0, 0x00, 0x00, 0, 200L * 16384, 0, false, false, 0, 3276800, 0,
     "No Battery\niNES\n0\n"},
    {"nes2_prg_msb_nibble", 0x00, 0x00, 0x00, 0x08, 0x01, 256L * 16384, 0, false, true, 0, 4194304,
     0, "No Battery\n"},
    {"nes2_chr_msb_nibble", 0x01, 0x02, 0x10, 0x08, 0x10, 16384 + 258L * 8192, 1, false, true, 0,
     16384, 258L * 8192, "No Battery\n"},
    // $35: 2^13 * (2*1 + 1); $2E: 2^11 * (2*2 + 1).
    {"nes2_exponent_sizes", 0x35, 0x2E, 0x21, 0x08, 0xFF, 24576 + 10240, 2, false, true, 1, 24576,
     10240, "No Battery\n"},
    {"nes2_unsupported_mapper_prints", 0x01, 0x00, 0x80, 0x08, 0x00, 16384, 8, false, true, 0,
     16384, 0, "No Battery\nUNRECOGNIZED MAPPER!\n"},
    // Bits 2-3 both set is not the NES 2.0 mark: byte 9 means nothing.
    {"byte7_0C_is_ines", 2, 0, 0x00, 0x0C, 0x0F, 32768, 0, false, false, 0, 32768, 0,
     "No Battery\niNES\n0\n"},
    // Bytes after PRG and CHR are ignored.
    {"trailing_bytes_ignored", 1, 0, 0x20, 0x00, 0, 16384 + 100, 2, false, false, 0, 16384, 0,
     "No Battery\niNES\n0\n"},
};

INSTANTIATE_TEST_SUITE_P(Forms, RomHeader, testing::ValuesIn(header_cases),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                             // The case name becomes part of the test name, so `what` must be
                             // unique and hold only letters, digits and underscores.
                             return info.param.what;
                         });

TEST(RomLoader, HeaderIsKeptVerbatim) {
    auto bytes = harness::make_image(1, 1, 0x43, 0x00);
    bytes[12] = 0x77; // an ignored byte
    Loaded loaded = parse(bytes);
    EXPECT_EQ(0, std::memcmp(loaded.rom->header, bytes.data(), 16));
}

TEST(RomLoader, TrainerIsKeptAndPrgFollowsIt) {
    // Byte 6 is 0x06: bit 1 marks the battery and bit 2 announces the 512-byte trainer between
    // header and PRG.
    std::vector<uint8_t> bytes = {'N', 'E', 'S', 0x1A, 1, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The trainer counts down and wraps: byte 0 is 0xFF, byte 255 is 0, byte 256 is 0xFF again. A
    // loader that failed to skip it would put 0xFF at prg_rom[0].
    for (int i = 0; i < 512; i++)
        bytes.push_back(uint8_t(0xFF - i));
    for (long i = 0; i < 16384; i++)
        bytes.push_back(fill(i));
    Loaded loaded = parse(bytes);
    const NES::ROM &rom = *loaded.rom;
    EXPECT_TRUE(rom.battery);
    for (int i : {0, 255, 511})
        EXPECT_EQ(rom.trainer[i], uint8_t(0xFF - i));
    for (long i : {0L, 1L, 16383L})
        EXPECT_EQ(rom.prg_rom[i], fill(i));
}

TEST(RomLoader, MapperObjectsStartInTheirInitialState) {
    auto mmc1 = parse(harness::make_image(8, 1, 0x10));
    // The reference form of dynamic_cast throws std::bad_cast when the board has another type,
    // which fails the test before any field is read.
    auto &b1 = dynamic_cast<NES::MMC1 &>(*mmc1.rom->mapper);
    EXPECT_EQ(b1.prg_mode, 3);
    EXPECT_EQ(b1.chr_mode, 0);
    EXPECT_EQ(b1.shift_register, 0x10);
    EXPECT_EQ(b1.register_value, 0);

    auto mmc3 = parse(harness::make_image(8, 1, 0x40));
    auto &b3 = dynamic_cast<NES::MMC3 &>(*mmc3.rom->mapper);
    EXPECT_EQ(b3.bank_select, 0);
    EXPECT_EQ(b3.applied_select, 0);
    EXPECT_EQ(b3.prg_ram_protect, 0);
    EXPECT_EQ(b3.prg_ram_enable, 1);
    EXPECT_TRUE(b3.irq_enable);
    EXPECT_EQ(b3.irq_counter, 255);
    EXPECT_EQ(b3.irq_latch, 255);
    EXPECT_EQ(b3.spare0 + b3.spare1 + b3.spare2, 0);

    auto ntdec = parse(harness::make_image(4, 0, 0x80, 0x20));
    auto &b40 = dynamic_cast<NES::NTDEC2722 &>(*ntdec.rom->mapper);
    EXPECT_EQ(b40.irq_counter, 0x3000);
    EXPECT_TRUE(b40.irq_enable);

    // For these two only the number is checked; shifting it by 4 puts it in the high nibble of
    // byte 6, so 3 becomes 0x30.
    for (int number : {2, 3}) {
        auto rom = parse(harness::make_image(2, 1, uint8_t(number << 4)));
        EXPECT_EQ(rom.rom->mapper->number, number);
    }
}

TEST(RomLoader, ResetMapperMakesAFreshBoardForTheSameNumber) {
    auto mmc3 = parse(harness::make_image(8, 1, 0x40));
    NES::ROM &rom = *mmc3.rom;
    auto *before = &dynamic_cast<NES::MMC3 &>(*rom.mapper);
    // Both values differ from the initial 255 and 0, so a board that was merely kept would fail
    // the checks after the reset. `before` is not used again once reset_mapper has run.
    before->irq_latch = 9;
    before->bank_select = 0x46;
    rom.reset_mapper();
    auto &after = dynamic_cast<NES::MMC3 &>(*rom.mapper);
    EXPECT_EQ(after.irq_latch, 255);
    EXPECT_EQ(after.bank_select, 0);
    EXPECT_EQ(rom.prg_rom[5], fill(5)); // data untouched

    auto other = parse(harness::make_image(1, 0, 0x80));
    // parse already consumed the message printed at construction, so this capture shows that
    // reset_mapper prints it once more.
    testing::internal::CaptureStdout();
    other.rom->reset_mapper();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "UNRECOGNIZED MAPPER!\n");
    EXPECT_EQ(other.rom->mapper->number, 8);
}

// ----------------------------------------------------------- bank lookups ---

TEST(RomBanks, PrgLookupWrapsByOneKiBBank) {
    // One 16 KiB PRG unit holds 16 banks of 1 KiB, so index 20 wraps to 4 and index 16 to 0.
    auto loaded = parse(harness::make_image(1, 1, 0));
    const NES::ROM &rom = *loaded.rom;
    EXPECT_EQ(rom.get_prg_bank(0), rom.prg_rom);
    EXPECT_EQ(rom.get_prg_bank(15), rom.prg_rom + 15 * 1024);
    EXPECT_EQ(rom.get_prg_bank(20), rom.get_prg_bank(4));
    EXPECT_EQ(rom.get_prg_bank(16), rom.prg_rom);
}

TEST(RomBanks, ChrLookupWrapsInRomOrInChrRam) {
    // Two 8 KiB CHR units make 16 banks, so index 19 wraps to 3.
    auto with_rom = parse(harness::make_image(1, 2, 0));
    EXPECT_EQ(with_rom.rom->get_chr_bank(3), with_rom.rom->chr_rom + 3 * 1024);
    EXPECT_EQ(with_rom.rom->get_chr_bank(16 + 3), with_rom.rom->chr_rom + 3 * 1024);

    auto with_ram = parse(harness::make_image(1, 0, 0));
    uint8_t pattern_memory[0x2000];
    // With no CHR ROM the lookup uses chr_ram, which the test must point at 8 KiB itself. That is
    // 8 banks, so index 9 wraps to bank 1 at offset 1024. Only addresses are compared, so the
    // array needs no contents.
    with_ram.rom->chr_ram = pattern_memory;
    EXPECT_EQ(with_ram.rom->get_chr_bank(9), pattern_memory + 1024);
    EXPECT_EQ(with_ram.rom->get_chr_bank(7), pattern_memory + 7 * 1024);
}

// Bank numbers from save files can be anything; the lookups stay inside the
// data whatever index they get.
TEST(RomBanks, AnyIndexStaysInsideTheData) {
    // Neither 24 nor 10 is a power of two, so wrapping with a bit mask would give wrong banks
    // here.
    auto loaded = parse(image(0x35, 0x2E, 0, 0x08, 0xFF, 24576 + 10240)); // 24 and 10 banks
    const NES::ROM &rom = *loaded.rom;
    // In C++ the remainder of a negative number is not positive: -1 % 24 is -1, which would point
    // before the data. INT32_MIN cannot be negated in 32 bits, and 1 << 30 times 1024 overflows
    // them.
    for (int index : {-1, -1024, INT32_MIN, INT32_MAX, 1 << 30}) {
        const uint8_t *p = rom.get_prg_bank(index);
        EXPECT_GE(p, rom.prg_rom) << index;
        // The upper bound is the start of the last bank, 23552 for PRG, so a full 1 KiB can be
        // read from the returned pointer.
        EXPECT_LE(p, rom.prg_rom + rom.prg_size - 1024) << index;
        const uint8_t *c = rom.get_chr_bank(index);
        EXPECT_GE(c, rom.chr_rom) << index;
        EXPECT_LE(c, rom.chr_rom + rom.chr_size - 1024) << index;
    }
}

// ------------------------------------------------------- blank cartridge ---

TEST(RomBlank, IsAnNromWithSixteenKiBOfZerosAndChrRam) {
    testing::internal::CaptureStdout();
    NES::ROM rom;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No Battery\niNES\n0\n");
    ASSERT_NE(rom.mapper, nullptr);
    EXPECT_EQ(rom.mapper->number, 0);
    // The pointer form of dynamic_cast yields null for another board type, so a mismatch is
    // reported as an ordinary failed check.
    EXPECT_NE(dynamic_cast<NES::NROM *>(rom.mapper), nullptr);
    EXPECT_FALSE(rom.battery);
    EXPECT_FALSE(rom.nes2);
    EXPECT_EQ(rom.mirroring, 0);
    EXPECT_EQ(rom.prg_size, 16384);
    EXPECT_EQ(rom.chr_size, 0);
    std::vector<uint8_t> zeros(16384, 0);
    EXPECT_EQ(0, std::memcmp(rom.prg_rom, zeros.data(), zeros.size()));
}

// --------------------------------------------------------------- refusals ---

struct RefusalCase {
    const char *what;
    // The complete image, header included, so that cases can be shorter than a header.
    std::vector<uint8_t> bytes;
    const char *reason;           // text the message must contain
    NES::ImageError::Reason rule; // the rule it names for callers
    long declared;                // truncated: header + trainer + ROMs; else -1
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.what; }

class RomRefusal : public testing::TestWithParam<RefusalCase> {};

// A refused image throws ImageError naming the image and the reason, prints
// nothing and reads nothing past the bytes it was given.
TEST_P(RomRefusal, ThrowsImageErrorWithNameAndReason) {
    const RefusalCase &c = GetParam();
    // Declared outside the try block so the mapping outlives the ROM built from it.
    Guarded guarded(c.bytes);
    testing::internal::CaptureStdout();
    std::string message;
    try {
        NES::ROM rom(guarded.length(), guarded.data(), "odd.nes");
        // ADD_FAILURE lets the test go on; FAIL would return at once and leave the stdout capture
        // open for the next test.
        ADD_FAILURE() << "accepted";
    } catch (const NES::ImageError &error) {
        message = error.what();
        EXPECT_EQ(error.reason, c.rule);
        EXPECT_EQ(error.declared_bytes, c.declared);
        EXPECT_EQ(error.image_bytes, long(c.bytes.size()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // If nothing was thrown, `message` is still empty and this check fails as well.
    EXPECT_NE(message.find("odd.nes"), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

// Drops the last `drop` bytes of its own copy. `drop` must not exceed the size, or the unsigned
// subtraction wraps to a huge length.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, long drop) {
    bytes.resize(bytes.size() - size_t(drop));
    return bytes;
}

// Changes one byte in its own copy; `at` must lie inside the image, since operator[] does not
// check it.
std::vector<uint8_t> with_byte(std::vector<uint8_t> bytes, int at, uint8_t value) {
    bytes[size_t(at)] = value;
    return bytes;
}

using Rule = NES::ImageError::Reason;

// A truncated case declares what the header calls for, not what is present: trainer_missing holds
// 16400 bytes but declares 16912. For the NES 2.0 sizes, 0x02 is 2^0 * 5 = 5 bytes and 0x24 is 2^9
// * 1 = 512. 0x7C is 2^31, one more than a signed 32-bit value can hold. The oversized images are
// also far shorter than they declare, yet must report too_large, so the size limit takes
// precedence over truncation.
const RefusalCase refusal_cases[] = {
    {"empty", {}, "shorter", Rule::no_header, -1},
    {"shorter_than_header",
     {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0},
     "shorter",
     Rule::no_header,
     -1},
    {"no_magic", with_byte(harness::make_image(1, 1, 0), 3, 0x1B), "not an iNES image",
     Rule::not_ines, -1},
    {"lower_case_magic", with_byte(harness::make_image(1, 1, 0), 0, 'n'), "not an iNES image",
     Rule::not_ines, -1},
    {"prg_one_byte_short", cut(harness::make_image(2, 0, 0), 1), "truncated", Rule::truncated,
     16 + 2 * 16384},
    {"chr_one_byte_short", cut(harness::make_image(1, 1, 0), 1), "truncated", Rule::truncated,
     16 + 16384 + 8192},
    {"header_only", cut(harness::make_image(1, 0, 0), 16384), "truncated", Rule::truncated,
     16 + 16384},
    {"trainer_missing", harness::make_image(1, 0, 0x04), "truncated", Rule::truncated,
     16 + 512 + 16384},
    {"no_prg", image(0, 1, 0, 0, 0, 8192), "no PRG ROM", Rule::no_prg_rom, -1},
    // 5 bytes of PRG, 512 of CHR
    {"nes2_prg_below_1k", image(0x02, 0, 0, 0x08, 0x0F, 4096), "less than 1 KiB", Rule::small_rom,
     -1},
    {"nes2_chr_below_1k", image(0x01, 0x24, 0, 0x08, 0xF0, 16384 + 512), "less than 1 KiB",
     Rule::small_rom, -1},
    // 2^63, 2^31 and 2^63 * 3 bytes
    {"nes2_prg_too_large", image(0xFC, 0, 0, 0x08, 0x0F, 1024), "signed 32-bit", Rule::too_large,
     -1},
    {"nes2_prg_2gib", image(0x7C, 0, 0, 0x08, 0x0F, 1024), "signed 32-bit", Rule::too_large, -1},
    {"nes2_chr_too_large", image(0x01, 0xFD, 0, 0x08, 0xF0, 16384), "signed 32-bit",
     Rule::too_large, -1},
};

INSTANTIATE_TEST_SUITE_P(Images, RomRefusal, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<RefusalCase> &info) {
                             return info.param.what;
                         });

// An image exactly as long as its header says is accepted from guarded memory
// (the boundary the truncation check must get right).
TEST(RomLoader, ExactLengthImageIsAccepted) {
    std::vector<uint8_t> exact = harness::make_image(1, 1, 0);
    // The guard page starts right after the last CHR byte, so a loader that reads even one byte
    // too many faults here.
    Guarded exact_guarded(exact);
    testing::internal::CaptureStdout();
    NES::ROM rom(exact_guarded.length(), exact_guarded.data(), "exact");
    testing::internal::GetCapturedStdout();
    // This is the last byte of the image, at file offset 16 + 16384 + 8191 = 24591 of 24592.
    EXPECT_EQ(rom.chr_rom[8191], fill(16384 + 8191));
}

// ------------------------------------------------------------------ files ---

TEST(RomFile, LoadsAnImageFromAPath) {
    // Byte 6 of 0x21 selects mapper 2 with its high nibble and mirroring 1 with bit 0.
    std::string path = temp_file(harness::make_image(2, 1, 0x21));
    ASSERT_FALSE(path.empty());
    testing::internal::CaptureStdout();
    NES::ROM rom(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No Battery\niNES\n1\n");
    EXPECT_EQ(rom.mapper->number, 2);
    EXPECT_EQ(rom.mirroring, 1);
    // Two PRG units end at index 32767, and CHR carries the pattern on from 32768.
    EXPECT_EQ(rom.prg_rom[32767], fill(32767));
    EXPECT_EQ(rom.chr_rom[0], fill(32768));
    unlink(path.c_str());
}

TEST(RomFile, MissingPathIsAFileErrorNamingIt) {
    // The parent directory is absent too, so opening the path fails with ENOENT.
    const char *path = "/tmp/vexilor-no-such-dir/missing.nes";
    try {
        NES::ROM rom(path);
        // FAIL may return at once here because no capture is open and no file has been created.
        FAIL() << "accepted";
    } catch (const NES::FileError &error) {
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_EQ(error.path, path);
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENOENT)), std::string::npos);
    }
}

// On Linux a directory can be opened for reading and fails only when it is read, so checking the
// open alone would not catch this.
TEST(RomFile, DirectoryIsAFileError) { EXPECT_THROW(NES::ROM rom("/tmp"), NES::FileError); }

TEST(RomFile, FileWithoutMagicOrTruncatedIsAnImageErrorNamingThePath) {
    // The three files have a wrong second magic byte, 100 missing bytes (40876 of 40976), and no
    // bytes at all.
    for (const auto &bytes : {with_byte(harness::make_image(1, 0, 0), 1, 'X'),
                              cut(harness::make_image(2, 1, 0), 100), std::vector<uint8_t>{}}) {
        std::string path = temp_file(bytes);
        ASSERT_FALSE(path.empty());
        testing::internal::CaptureStdout();
        try {
            NES::ROM rom(path.c_str());
            // The test must carry on after this failure so that the capture is ended and the
            // temporary file removed.
            ADD_FAILURE() << "accepted";
        } catch (const NES::ImageError &error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        unlink(path.c_str());
    }
}
