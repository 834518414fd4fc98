// STUB: replaced by the CPU implementation.
#include "console/cpu.h"
namespace NES {
void CPU::ins_str_mem(char *b, uint16_t, uint32_t) { b[0] = 0; }
void CPU::ins_str(char *b, uint8_t) { b[0] = 0; }
void CPU::print_trace(uint16_t, uint32_t) {}
void CPU::define_opcodes() {}
void CPU::define_timings() {}
uint32_t CPU::acc(uint16_t l) { return l; }
uint32_t CPU::imm(uint16_t l) { return l; }
uint32_t CPU::zpg(uint16_t l) { return l; }
uint32_t CPU::zpgx(uint16_t l) { return l; }
uint32_t CPU::zpgy(uint16_t l) { return l; }
uint32_t CPU::abs(uint16_t l) { return l; }
uint32_t CPU::absx(uint16_t l) { return l; }
uint32_t CPU::absy(uint16_t l) { return l; }
uint32_t CPU::ind(uint16_t l) { return l; }
uint32_t CPU::xind(uint16_t l) { return l; }
uint32_t CPU::indy(uint16_t l) { return l; }
uint32_t CPU::rel(uint16_t l) { return l; }
void CPU::ADC(uint32_t) {}
void CPU::AND(uint32_t) {}
void CPU::ASL(uint32_t) {}
void CPU::BCC(uint32_t) {}
void CPU::BCS(uint32_t) {}
void CPU::BEQ(uint32_t) {}
void CPU::BIT(uint32_t) {}
void CPU::BMI(uint32_t) {}
void CPU::BNE(uint32_t) {}
void CPU::BPL(uint32_t) {}
void CPU::BRK(uint32_t) {}
void CPU::BVC(uint32_t) {}
void CPU::BVS(uint32_t) {}
void CPU::CLC(uint32_t) {}
void CPU::CLD(uint32_t) {}
void CPU::CLI(uint32_t) {}
void CPU::CLV(uint32_t) {}
void CPU::CMP(uint32_t) {}
void CPU::CPX(uint32_t) {}
void CPU::CPY(uint32_t) {}
void CPU::DEC(uint32_t) {}
void CPU::DEX(uint32_t) {}
void CPU::DEY(uint32_t) {}
void CPU::EOR(uint32_t) {}
void CPU::INC(uint32_t) {}
void CPU::INX(uint32_t) {}
void CPU::INY(uint32_t) {}
void CPU::JMP(uint32_t) {}
void CPU::JSR(uint32_t) {}
void CPU::LDA(uint32_t) {}
void CPU::LDX(uint32_t) {}
void CPU::LDY(uint32_t) {}
void CPU::LSR(uint32_t) {}
void CPU::NOP(uint32_t) {}
void CPU::ORA(uint32_t) {}
void CPU::PHA(uint32_t) {}
void CPU::PHP(uint32_t) {}
void CPU::PLA(uint32_t) {}
void CPU::PLP(uint32_t) {}
void CPU::ROL(uint32_t) {}
void CPU::ROR(uint32_t) {}
void CPU::RTI(uint32_t) {}
void CPU::RTS(uint32_t) {}
void CPU::SBC(uint32_t) {}
void CPU::SEC(uint32_t) {}
void CPU::SED(uint32_t) {}
void CPU::SEI(uint32_t) {}
void CPU::STA(uint32_t) {}
void CPU::STX(uint32_t) {}
void CPU::STY(uint32_t) {}
void CPU::TAX(uint32_t) {}
void CPU::TAY(uint32_t) {}
void CPU::TSX(uint32_t) {}
void CPU::TXA(uint32_t) {}
void CPU::TXS(uint32_t) {}
void CPU::TYA(uint32_t) {}
} // namespace NES
