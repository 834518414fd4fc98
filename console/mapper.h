// The board interface and every board the loader knows.
#pragma once

#include "console/boards/board.h"
#include "console/boards/cnrom.h"
#include "console/boards/default.h"
#include "console/boards/mmc1.h"
#include "console/boards/mmc1_hardware.h"
#include "console/boards/mmc3.h"
#include "console/boards/mmc3_hardware.h"
#include "console/boards/nrom.h"
#include "console/boards/ntdec2722.h"
#include "console/boards/uxrom.h"
