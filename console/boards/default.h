// Any mapper number the loader does not know: no PRG is placed, so
// $8000-$FFFF stay zero, and the board does nothing.
#pragma once

#include "console/boards/board.h"

namespace NES {

class DEFAULT_MAPPER : public Mapper {
  public:
    explicit DEFAULT_MAPPER(int32_t number) : Mapper(number, Clock::never, true) {}
};

} // namespace NES
