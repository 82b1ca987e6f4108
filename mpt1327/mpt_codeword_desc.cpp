// Stand-in until the MPT1327 stack is built: its descriptors' match bytes
// in the classifier's row order, and the two filter flags (clear at start).
#include "mpt1327/mpt_codeword_desc.h"

namespace {

constexpr MPT_MessageDescriptor D(uint8_t m0, uint8_t m2, uint8_t m3, uint8_t m4, uint8_t m5, uint8_t p0,
                                  uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5) {
    return MPT_MessageDescriptor{{{m0, 0, m2, m3, m4, m5}, {p0, 0, p2, p3, p4, p5}}};
}
// Address codewords with F 1 and the CAT/TYPE/FUNC byte `code` under `mask`.
constexpr MPT_MessageDescriptor A(uint8_t mask, uint8_t code) { return D(0x80, 7, mask, 0, 0, 0x80, 4, code, 0, 0); }
// The PFIX-selected rows: PFIX bits under pmask, CAT 0, TYPE 3, FUNC 4.
constexpr MPT_MessageDescriptor P(uint8_t pmask, uint8_t p0) { return D(pmask, 7, 0xFC, 0, 0, p0, 4, 0x70, 0, 0); }
// Transmit templates: no mask.
constexpr MPT_MessageDescriptor T(uint8_t p2, uint8_t p3) { return D(0, 0, 0, 0, 0, 0x80, p2, p3, 0, 0); }

}  // namespace

extern "C" {

const MPT_MessageDescriptor MPT_CodewordDescriptors[SIG_CODEWORD_CLASS_ROWS] = {
    D(0xC0, 0, 0, 0xFF, 0xFF, 0x00, 0, 0, 0xAA, 0xAA),  // 0
    D(0xC0, 0, 0, 0xFF, 0xFF, 0x40, 0, 0, 0xAA, 0xAA),  // 1
    D(0x80, 4, 0, 0, 0, 0x80, 0, 0, 0, 0),              // 2
    A(0xC0, 0xC0),                                      // 3
    A(0xE0, 0x00),                                      // 4
    A(0xE0, 0x20),                                      // 5
    A(0xFC, 0x40),                                      // 6
    A(0xFC, 0x48),                                      // 7
    A(0xFC, 0x54),                                      // 8
    A(0xFC, 0x58),                                      // 9
    A(0xFC, 0x5C),                                      // 10
    A(0xFC, 0x44),                                      // 11
    A(0xFC, 0x4C),                                      // 12
    A(0xFC, 0x50),                                      // 13
    A(0xFC, 0x60),                                      // 14
    A(0xFC, 0x64),                                      // 15
    A(0xFC, 0x64),                                      // 16
    D(0x80, 7, 0xFC, 0x0F, 0xFF, 0x80, 4, 0x68, 0x0A, 0xAA),  // 17
    A(0xFC, 0x6C),                                      // 18
    P(0xFC, 0x80),                                      // 19
    P(0xFC, 0x84),                                      // 20
    P(0xFC, 0x88),                                      // 21
    P(0xFC, 0x8C),                                      // 22
    P(0xFC, 0x90),                                      // 23
    P(0xFE, 0x96),                                      // 24
    P(0xFE, 0x94),                                      // 25
    P(0xFC, 0xC0),                                      // 26
    P(0xFC, 0xE0),                                      // 27
    D(0x80, 7, 0xE0, 0, 0, 0x80, 6, 0xE0, 0, 0),        // 28
    D(0x80, 0, 0, 0, 0, 0x00, 0, 0, 0, 0),              // 29
    D(0x80, 7, 0xFC, 0, 0, 0x80, 6, 0x94, 0, 0),        // 30
    D(0x80, 7, 0xE0, 0, 0, 0x80, 6, 0xC0, 0, 0),        // 31
    T(4, 0x40),                                         // 32
    T(4, 0x48),                                         // 33
    T(4, 0x4C),                                         // 34
    T(4, 0x50),                                         // 35
    T(4, 0x54),                                         // 36
    T(4, 0x58),                                         // 37
    T(4, 0x5C),                                         // 38
    T(4, 0x80),                                         // 39
    T(4, 0x84),                                         // 40
    T(4, 0x88),                                         // 41
    T(4, 0x8A),                                         // 42
    T(4, 0x80),                                         // 43
    D(0x80, 0, 0, 0, 0, 0x00, 0, 0, 0, 0),              // 44
};

uint8_t MPT_CcFilterFlag = 0;
uint8_t MPT_TcFilterFlag = 0;
}
