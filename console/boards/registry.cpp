// The boards the loader knows, by iNES mapper number. A new board is one
// header in this folder and one line here.
#include "console/mapper.h"

namespace NES {

namespace {

template <class Board> Mapper *make() { return new Board(); }

} // namespace

const std::vector<BoardType> &known_boards() {
    static const std::vector<BoardType> boards = {
        {0, "NROM", make<NROM>},         {1, "MMC1 (SxROM)", make<MMC1>},
        {2, "UxROM", make<UxROM>},       {3, "CNROM", make<CNROM>},
        {4, "MMC3 (TxROM)", make<MMC3>}, {40, "NTDEC 2722", make<NTDEC2722>},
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
