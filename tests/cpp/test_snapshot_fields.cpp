// Every byte of each chip is either in the snapshot or listed as not state,
// and none is in both or in either twice: a field added to a chip without a
// decision (visit_state or visit_not_state, console/*_state.h) fails here.
//
// Which bytes of an object are padding comes from the compiler where it can
// tell (__builtin_clear_padding clears exactly the padding bytes of a buffer
// filled with ones, for a type that may be copied bytewise); otherwise from
// two constructions on storage of zeros and of ones: padding keeps what the
// storage held, a field does not.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "console/apu_state.h"
#include "console/cpu_state.h"
#include "console/ppu_state.h"

namespace {

#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
#define HAVE_CLEAR_PADDING 1
#endif
#endif

// The fields of one object that the visitors name: offset and size.
// Blocks outside the object (the APU's sample blocks live on the heap) are
// not its bytes.
struct Named {
    size_t offset, size;
};
struct Recorder {
    const uint8_t *base;
    size_t object_size;
    std::vector<Named> fields;
    template <class T> void operator()(T &field) { add(&field, sizeof(T)); }
    void bytes(const void *data, size_t n) { add(data, n); }
    void add(const void *data, size_t n) {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        if (p < base || p >= base + object_size) return;
        fields.push_back({size_t(p - base), n});
    }
};

// A T built on storage filled with `fill`, as bytes.
template <class T> std::vector<unsigned char> built_on(unsigned char fill) {
    std::vector<unsigned char> storage(sizeof(T) + alignof(T));
    void *where = storage.data();
    size_t space = storage.size();
    std::align(alignof(T), sizeof(T), where, space);
    std::memset(where, fill, sizeof(T));
    T *object = new (where) T();
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), static_cast<const void *>(object), sizeof(T));
    object->~T();
    return bytes;
}

// Bytes of a T that are padding. For a type that may be copied bytewise the
// compiler says so; for another, a byte that keeps what the storage held
// before construction (two constructions, on zeros and on ones) belongs to
// no field, since every field is given a value when the object is built.
template <class T> std::vector<bool> padding_bytes() {
    std::vector<bool> padding(sizeof(T), false);
#ifdef HAVE_CLEAR_PADDING
    if constexpr (std::is_trivially_copyable_v<T>) {
        auto buffer = std::make_unique<T[]>(1); // aligned storage for one T
        unsigned char *bytes = reinterpret_cast<unsigned char *>(buffer.get());
        std::memset(bytes, 0xFF, sizeof(T));
        __builtin_clear_padding(buffer.get());
        for (size_t i = 0; i < sizeof(T); i++)
            padding[i] = bytes[i] == 0;
        return padding;
    }
#endif
    const std::vector<unsigned char> zeros = built_on<T>(0x00), ones = built_on<T>(0xFF);
    for (size_t i = 0; i < sizeof(T); i++)
        padding[i] = zeros[i] == 0x00 && ones[i] == 0xFF;
    return padding;
}

// What is wrong with the lists of `chip`, as text (empty when nothing is).
template <class T> std::string list_problems(T &chip) {
    Recorder recorder{reinterpret_cast<const uint8_t *>(&chip), sizeof(T), {}};
    chip.visit_state(recorder);
    chip.visit_not_state(recorder);
    std::vector<Named> &fields = recorder.fields;
    std::sort(fields.begin(), fields.end(),
              [](const Named &a, const Named &b) { return a.offset < b.offset; });
    const std::vector<bool> padding = padding_bytes<T>();
    std::string problems;
    // A gap between named fields must be padding.
    auto gap = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++)
            if (!padding[i]) {
                size_t end = i;
                while (end < to && !padding[end])
                    end++;
                problems += "bytes " + std::to_string(i) + "-" + std::to_string(end - 1) +
                            " are in neither list\n";
                i = end;
            }
    };
    size_t at = 0;
    for (const Named &f : fields) {
        if (f.offset < at) {
            problems += "the field at byte " + std::to_string(f.offset) + " is named twice\n";
            at = std::max(at, f.offset + f.size);
            continue;
        }
        gap(at, f.offset);
        at = f.offset + f.size;
    }
    gap(at, sizeof(T));
    return problems;
}

TEST(SnapshotFields, EveryChipFieldIsStateOrListedAsNotState) {
    auto cpu = std::make_unique<NES::CPU>(false);
    auto ppu = std::make_unique<NES::PPU>();
    auto apu = std::make_unique<NES::APU>();
    EXPECT_EQ(list_problems(*cpu), "") << "NES::CPU (offsets as in the class)";
    EXPECT_EQ(list_problems(*ppu), "") << "NES::PPU (offsets as in the class)";
    EXPECT_EQ(list_problems(*apu), "") << "NES::APU (offsets as in the class)";
}

} // namespace
