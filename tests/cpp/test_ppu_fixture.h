// A PPU attached to a bare CPU, for the PPU tests: registers are written
// through the effects the CPU bus calls, dots are run with cycle().
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "console/cpu.h"
#include "console/ppu.h"

class PpuTest : public ::testing::Test {
  protected:
    std::unique_ptr<NES::CPU> cpu = std::make_unique<NES::CPU>(false);
    std::unique_ptr<NES::PPU> ppu = std::make_unique<NES::PPU>(cpu.get());

    // What the CPU bus does for a register write: the effect, then the byte
    // is left in CPU memory ($2002 excepted).
    void reg(uint16_t a, uint8_t value) {
        switch (a) {
        case 0x2000:
            ppu->write_ctrl(value);
            break;
        case 0x2003:
            ppu->write_oamaddr(value);
            break;
        case 0x2004:
            value = ppu->write_oamdata(value);
            break;
        case 0x2005:
            ppu->write_scroll(value);
            break;
        case 0x2006:
            ppu->write_addr(value);
            break;
        case 0x2007:
            ppu->write_data(value);
            break;
        default:
            break;
        }
        if (a != 0x2002) cpu->memory[a] = value;
    }
    void set_address(uint16_t a) {
        reg(0x2006, uint8_t(a >> 8));
        reg(0x2006, uint8_t(a));
    }
    void poke(uint16_t a, uint8_t value) {
        set_address(a);
        reg(0x2007, value);
    }
    // Runs until the next dot to execute is (scanline, dot).
    void run_to(int scanline, int dot) {
        while (ppu->scanline != scanline || ppu->dot != dot)
            ppu->cycle();
    }
    uint8_t status() const { return cpu->memory[0x2002]; }
};
