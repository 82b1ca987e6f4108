// The radio view's conditions that the menu tree, the menus and the screens
// test ("view queries"): one table of values beside the radio view records,
// every value 0 at start except the ones named below, set by tests through
// UIMMI_ViewQuerySetForTest. Mask queries test a status byte (0 at start, so
// a mask query answers 1); UIMMI_ViewQueryG starts at 1 (the radio's choice
// count value 1..3); UIMMI_ViewQueryBF is the current radio view record's
// clock-request flag, the first byte of its last 0x1D07; UIMMI_ViewQueryBL
// and BM are bytes 167 and 168 of the record's last channel status; E, F, AC,
// W and BU are answered by the status record, the message template and the
// displayed record's positions (see below); AD is a least form. A value a
// test set wins over these. "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

// One entry of the table per query.
enum UIMMI_ViewQueryId : uint8_t {
    UIMMI_VQ_A, UIMMI_VQ_B, UIMMI_VQ_C, UIMMI_VQ_D, UIMMI_VQ_E, UIMMI_VQ_F, UIMMI_VQ_G, UIMMI_VQ_H,
    UIMMI_VQ_I, UIMMI_VQ_J, UIMMI_VQ_K, UIMMI_VQ_L, UIMMI_VQ_M, UIMMI_VQ_N, UIMMI_VQ_O, UIMMI_VQ_P,
    UIMMI_VQ_Q, UIMMI_VQ_R, UIMMI_VQ_S, UIMMI_VQ_U, UIMMI_VQ_V, UIMMI_VQ_W, UIMMI_VQ_X, UIMMI_VQ_Y,
    UIMMI_VQ_Z,
    UIMMI_VQ_AC, UIMMI_VQ_AD, UIMMI_VQ_AF, UIMMI_VQ_AG, UIMMI_VQ_AH, UIMMI_VQ_AI, UIMMI_VQ_AJ, UIMMI_VQ_AK,
    UIMMI_VQ_AL, UIMMI_VQ_AM, UIMMI_VQ_AN, UIMMI_VQ_AO, UIMMI_VQ_AP, UIMMI_VQ_AQ, UIMMI_VQ_AR, UIMMI_VQ_AS,
    UIMMI_VQ_AT, UIMMI_VQ_AU, UIMMI_VQ_AV, UIMMI_VQ_AW, UIMMI_VQ_AX, UIMMI_VQ_AY, UIMMI_VQ_AZ,
    UIMMI_VQ_BA, UIMMI_VQ_BB, UIMMI_VQ_BC, UIMMI_VQ_BE, UIMMI_VQ_BF, UIMMI_VQ_BG, UIMMI_VQ_BH, UIMMI_VQ_BI,
    UIMMI_VQ_BJ, UIMMI_VQ_BK, UIMMI_VQ_BL, UIMMI_VQ_BM, UIMMI_VQ_BN, UIMMI_VQ_BP, UIMMI_VQ_BT, UIMMI_VQ_BU,
    UIMMI_VQ_BV, UIMMI_VQ_BW, UIMMI_VQ_BX, UIMMI_VQ_BY,
    UIMMI_VQ_CA, UIMMI_VQ_CB, UIMMI_VQ_CC, UIMMI_VQ_CD, UIMMI_VQ_CE, UIMMI_VQ_CF, UIMMI_VQ_CG, UIMMI_VQ_CH,
    UIMMI_VQ_CI, UIMMI_VQ_CJ, UIMMI_VQ_CK, UIMMI_VQ_CL, UIMMI_VQ_CM, UIMMI_VQ_CN,
    UIMMI_VQ_COUNT
};

// Named values.
inline constexpr uint32_t UIMMI_VQ_ALL_BITS = 255;        // mask of UIMMI_ViewQueryA / B over the whole byte
inline constexpr uint32_t UIMMI_VQ_NOT_OFFERED = 2;       // UIMMI_ViewQueryBW / BX: the item is not offered
inline constexpr uint32_t UIMMI_VQ_CHOICES_DEFAULT = 1;   // UIMMI_ViewQueryG at start
inline constexpr uint32_t UIMMI_VQ_TEXT_BYTES = 32;       // UIMMI_ViewQueryBS text, terminator included

extern "C" {
// ---- mask queries: 1 when none of the mask's bits is set in the first /
// second MMI status byte (the table value of A / B).
uint8_t UIMMI_ViewQueryA(uint32_t mask);
uint8_t UIMMI_ViewQueryB(uint32_t mask);

// ---- conditions and values of the radio view and the MMI state
uint8_t UIMMI_ViewQueryG(void);   // 1..3: how many choices node 41 offers
uint8_t UIMMI_ViewQueryH(void);
uint8_t UIMMI_ViewQueryJ(void);
uint8_t UIMMI_ViewQueryM(void);
uint8_t UIMMI_ViewQueryO(void);
uint8_t UIMMI_ViewQueryP(void);
uint8_t UIMMI_ViewQueryQ(void);
uint32_t UIMMI_ViewQueryR(void);
uint8_t UIMMI_ViewQueryU(void);
uint8_t UIMMI_ViewQueryV(void);
uint8_t UIMMI_ViewQueryY(void);
uint8_t UIMMI_ViewQueryZ(void);
uint8_t UIMMI_ViewQueryAF(void);
uint8_t UIMMI_ViewQueryAG(void);
uint8_t UIMMI_ViewQueryAH(void);
uint8_t UIMMI_ViewQueryAI(void);
uint8_t UIMMI_ViewQueryAJ(void);
uint8_t UIMMI_ViewQueryAK(void);
uint8_t UIMMI_ViewQueryAL(void);
uint8_t UIMMI_ViewQueryAM(void);
uint8_t UIMMI_ViewQueryAN(void);
uint8_t UIMMI_ViewQueryAO(void);
uint8_t UIMMI_ViewQueryAQ(void);
uint8_t UIMMI_ViewQueryAZ(void);
uint8_t UIMMI_ViewQueryBA(void);
uint8_t UIMMI_ViewQueryBB(void);
uint8_t UIMMI_ViewQueryBC(void);
// The current radio view record's clock-request flag (0 without a record).
uint8_t UIMMI_ViewQueryBF(void);
uint8_t UIMMI_ViewQueryBG(void);
// The Bluetooth device manager is armed (a value a test set wins).
uint32_t UIMMI_ViewQueryBH(void);
uint8_t UIMMI_ViewQueryBK(void);
uint8_t UIMMI_ViewQueryBP(void);
// The MMI's text (never null; empty at start).
const char* UIMMI_ViewQueryBS(void);
uint8_t UIMMI_ViewQueryBV(void);
uint32_t UIMMI_ViewQueryBW(void);
uint32_t UIMMI_ViewQueryBX(void);
uint8_t UIMMI_ViewQueryCA(void);
uint8_t UIMMI_ViewQueryCB(void);
uint8_t UIMMI_ViewQueryCE(void);
uint8_t UIMMI_ViewQueryCF(void);
uint32_t UIMMI_ViewQueryCI(void);
uint32_t UIMMI_ViewQueryCJ(void);
uint8_t UIMMI_ViewQueryCK(void);
uint8_t UIMMI_ViewQueryCL(void);
uint8_t UIMMI_ViewQueryCM(void);
// (record-at-first-position flag)
uint8_t UIMMI_ViewQueryN(uint8_t first);

// ---- per radio view record (record index 0 or 1; one value for both)
uint8_t UIMMI_ViewQueryC(uint8_t record);
uint8_t UIMMI_ViewQueryD(uint8_t record);
uint8_t UIMMI_ViewQueryI(uint8_t record);
uint32_t UIMMI_ViewQueryK(uint8_t record);
uint8_t UIMMI_ViewQueryL(uint8_t record);
uint8_t UIMMI_ViewQueryS(uint8_t record);
uint8_t UIMMI_ViewQueryX(uint8_t record);
uint8_t UIMMI_ViewQueryAP(uint8_t record);
uint32_t UIMMI_ViewQueryAR(uint8_t record);
uint32_t UIMMI_ViewQueryAS(uint8_t record);
uint8_t UIMMI_ViewQueryAT(uint8_t record);
uint8_t UIMMI_ViewQueryAU(uint8_t record);
uint8_t UIMMI_ViewQueryAV(uint8_t record);
uint32_t UIMMI_ViewQueryAW(uint8_t record);
uint8_t UIMMI_ViewQueryAX(uint8_t record);
uint8_t UIMMI_ViewQueryAY(uint8_t record);
uint8_t UIMMI_ViewQueryBE(uint8_t record);
// The record's channel status says the configuration holds rows of the
// programmed directory (BL) / the editable directory (BM); a value a test
// set wins.
uint8_t UIMMI_ViewQueryBL(uint8_t record);
uint8_t UIMMI_ViewQueryBM(uint8_t record);
uint8_t UIMMI_ViewQueryBT(uint8_t record);
uint8_t UIMMI_ViewQueryBY(uint8_t record);
uint32_t UIMMI_ViewQueryCC(uint8_t record);
uint8_t UIMMI_ViewQueryCD(uint8_t record);
uint8_t UIMMI_ViewQueryCG(uint8_t record);
uint8_t UIMMI_ViewQueryCH(uint8_t record);
uint8_t UIMMI_ViewQueryCN(uint8_t record);

// ---- per node id (one value for every node id)
// The Bluetooth menu node (295, 307..313) is enabled by the feature flags of
// the device manager's last report; 0 for other nodes (a value a test set wins).
uint8_t UIMMI_ViewQueryBI(uint32_t node);
uint8_t UIMMI_ViewQueryBJ(uint32_t node);
uint8_t UIMMI_ViewQueryBN(uint32_t node);

// ---- queries answered by the status record, the message module and the
// radio view records (a value a test set wins)
// The status record carries status flags and bit 0 of the first (E) /
// second (F) soft-key pair's enable byte is set.
uint8_t UIMMI_ViewQueryE(void);
uint8_t UIMMI_ViewQueryF(void);
// The status record's byte 144 is set and bit 0 of its byte 153.
uint8_t UIMMI_ViewQueryAC(void);
// A stored message template exists.
uint8_t UIMMI_ViewQueryW(void);
// Any of the four position names of the displayed record is non-empty.
uint8_t UIMMI_ViewQueryBU(void);
// Least form: nodes 115 and 118 are offered when "a flag byte of the MMI
// status record" is non-zero, but nothing says which of its bytes that is,
// so the answer is the table value (0 unless a test sets it); every other
// node id: 1.
uint8_t UIMMI_ViewQueryAD(uint32_t node);

// ---- tests
// Sets one table value (A / B: the status byte; BF: overrides the record's
// flag until the next reset).
void UIMMI_ViewQuerySetForTest(UIMMI_ViewQueryId id, uint32_t value);
// Sets the UIMMI_ViewQueryBS text (bounded copy; null empties it).
void UIMMI_ViewQuerySetTextForTest(const char* text);
// Back to the values at start.
void UIMMI_ViewQueriesResetForTest(void);
}
