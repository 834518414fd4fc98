// The boards the loader knows, by iNES mapper number. A new board is one
// header in this folder and one line here.
#include "console/mapper.h"

namespace NES {

namespace {

template <class Board> Mapper *make() { return new Board(); }

} // namespace

const std::vector<BoardType> &known_boards() {
    static const std::vector<BoardType> boards = {
        {0, "NROM", make<NROM>},
        {1, "MMC1 (SxROM)", make<MMC1>},
        {2, "UxROM", make<UxROM>},
        {3, "CNROM", make<CNROM>},
        {4, "MMC3 (TxROM)", make<MMC3>},
        {7, "AxROM", make<AxROM>},
        {11, "Color Dreams", make<ColorDreams>},
        {13, "CPROM", make<CPROM>},
        {30, "UNROM 512", make<UNROM512>},
        {34, "BNROM / NINA-001", make<BNROM>},
        {40, "NTDEC 2722", make<NTDEC2722>},
        {66, "GxROM", make<GxROM>},
        {71, "Camerica / Codemasters", make<Camerica>},
        {78, "Irem / Jaleco 78", make<Irem78>},
        {87, "Jaleco JF-xx", make<Jaleco87>},
        {140, "Jaleco JF-11/14", make<JalecoJF11>},
        {180, "UNROM (first bank fixed)", make<UNROM180>},
    };
    return boards;
}

const BoardType *find_board(int32_t number) {
    for (const BoardType &type : known_boards())
        if (type.number == number) return &type;
    return nullptr;
}

Mapper *make_board(int32_t number) {
    const BoardType *type = find_board(number);
    return type != nullptr ? type->make() : new DEFAULT_MAPPER(number);
}

} // namespace NES
