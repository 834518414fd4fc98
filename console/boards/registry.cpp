// The boards the loader knows, by iNES mapper number. A new board is a
// header and a source in this folder (the build takes every source here),
// and here its header's include and its line in the table.
#include "console/boards/board.h"

#include "console/boards/axrom.h"
#include "console/boards/bnrom.h"
#include "console/boards/cnrom.h"
#include "console/boards/cprom.h"
#include "console/boards/default.h"
#include "console/boards/fme7.h"
#include "console/boards/jaleco87.h"
#include "console/boards/latch16.h"
#include "console/boards/latch32.h"
#include "console/boards/mmc1_hardware.h"
#include "console/boards/mmc2.h"
#include "console/boards/mmc3_hardware.h"
#include "console/boards/mmc5.h"
#include "console/boards/namco108.h"
#include "console/boards/namco163.h"
#include "console/boards/nrom.h"
#include "console/boards/ntdec2722.h"
#include "console/boards/tqrom.h"
#include "console/boards/txsrom.h"
#include "console/boards/unrom512.h"
#include "console/boards/uxrom.h"
#include "console/boards/vrc.h"
#include "console/boards/vrc6.h"
#include "console/boards/vrc7.h"

namespace NES {

namespace {

// Each instantiation is a plain function that default-constructs one board on the heap, so boards
// of different classes fit the same table column. The raw pointer is handed on and nothing here
// keeps or deletes it: the caller owns the board.
template <class Board> Mapper *make() { return new Board(); }

} // namespace

// The table is built on the first call and lives until the program ends, so the reference, and the
// row pointers find_board takes from it, stay good. A row is the mapper number, the name, the
// standard maker and, where the board has one, a hardware maker; make_board tests the last against
// null, so rows may leave it out.
const std::vector<BoardType> &known_boards() {
    static const std::vector<BoardType> boards = {
        {0, "NROM", make<NROM>},
        {1, "MMC1 (SxROM)", make<MMC1>, make<MMC1Hardware>},
        {2, "UxROM", make<UxROM>},
        {3, "CNROM", make<CNROM>},
        {4, "MMC3 (TxROM)", make<MMC3>, make<MMC3Hardware>},
        {5, "MMC5 (ExROM)", make<MMC5>, make<MMC5Hardware>},
        {7, "AxROM", make<AxROM>},
        {9, "MMC2 (PxROM)", make<MMC2>},
        {10, "MMC4 (FxROM)", make<MMC4>},
        {11, "Color Dreams", make<ColorDreams>},
        {13, "CPROM", make<CPROM>},
        {19, "Namco 163", make<Namco163>, make<Namco163Hardware>},
        {21, "Konami VRC4a / VRC4c", make<VRC4ac>, make<VRCHardware<VRC4ac>>},
        {22, "Konami VRC2a", make<VRC2a>},
        {23, "Konami VRC2b / VRC4e / VRC4f", make<VRC4ef>, make<VRCHardware<VRC4ef>>},
        {24, "Konami VRC6a", make<VRC6a>, make<VRCHardware<VRC6a>>},
        {25, "Konami VRC4b / VRC4d / VRC2c", make<VRC4bd>, make<VRCHardware<VRC4bd>>},
        {26, "Konami VRC6b", make<VRC6b>, make<VRCHardware<VRC6b>>},
        {30, "UNROM 512", make<UNROM512>},
        {34, "BNROM / NINA-001", make<BNROM>},
        {40, "NTDEC 2722", make<NTDEC2722>},
        {66, "GxROM", make<GxROM>},
        {69, "Sunsoft FME-7", make<FME7>, make<FME7Hardware>},
        {71, "Camerica / Codemasters", make<Camerica>},
        {76, "Namco 3446", make<Namco3446>},
        {78, "Irem / Jaleco 78", make<Irem78>},
        {85, "Konami VRC7", make<VRC7>, make<VRC7Hardware>},
        {87, "Jaleco JF-xx", make<Jaleco87>},
        {88, "Namco 3433", make<Namco3433>},
        {95, "Namco 3425", make<Namco3425>},
        {118, "TxSROM (MMC3)", make<TxSROM>, make<TxSROMHardware>},
        {119, "TQROM (MMC3)", make<TQROM>, make<TQROMHardware>},
        {140, "Jaleco JF-11/14", make<JalecoJF11>},
        {154, "Namco 3453", make<Namco3453>},
        {180, "UNROM (first bank fixed)", make<UNROM180>},
        {206, "Namco 108 (DxROM)", make<Namco108>},
    };
    return boards;
}

// Searches the rows from the top: if a number were listed twice, only the first row would be
// found. An unlisted number, 12 for example, gives null, which callers must test before using the
// row.
const BoardType *find_board(int32_t number) {
    for (const BoardType &type : known_boards())
        if (type.number == number) return &type;
    return nullptr;
}

// Builds a new board on each call. With hardware accuracy, 19 gives a Namco163Hardware, while 66,
// whose row has no hardware maker, gives the same GxROM as standard accuracy does.
Mapper *make_board(int32_t number, Accuracy accuracy) {
    const BoardType *type = find_board(number);
    // An unlisted number still gets a board, the same at either accuracy, and it is told the
    // number asked for. This has to come before the row is read below.
    if (type == nullptr) return new DEFAULT_MAPPER(number);
    if (accuracy == Accuracy::hardware && type->make_hardware != nullptr)
        return type->make_hardware();
    return type->make();
}

} // namespace NES
