// The view queries' table (see the header). The table is module state of
// the "UIMMI_ENGINE task"; records and node ids share one value per query.
#include "mmi/uimmi_view_queries.h"

#include "mmi/menu_tree/uimmi_menu_tree.h"

#include "mmi/display/uimmi_messages.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kStatusFlagNodeA = 115;
constexpr uint32_t kStatusFlagNodeB = 118;

struct State {
    uint32_t value[UIMMI_VQ_COUNT];
    bool set[UIMMI_VQ_COUNT];  // a test gave the value: it wins over a record's byte
    char text[UIMMI_VQ_TEXT_BYTES];
};

State Initial() {
    State s{};
    s.value[UIMMI_VQ_G] = UIMMI_VQ_CHOICES_DEFAULT;
    return s;
}

State g = Initial();

uint32_t V(UIMMI_ViewQueryId id) { return g.value[id]; }
uint8_t B(UIMMI_ViewQueryId id) { return static_cast<uint8_t>(g.value[id]); }
uint8_t Yes(UIMMI_ViewQueryId id) { return g.value[id] != 0 ? 1 : 0; }

}  // namespace

#define VQ_BYTE(name) \
    uint8_t UIMMI_ViewQuery##name(void) { return B(UIMMI_VQ_##name); }
#define VQ_WORD(name) \
    uint32_t UIMMI_ViewQuery##name(void) { return V(UIMMI_VQ_##name); }
#define VQ_REC_BYTE(name) \
    uint8_t UIMMI_ViewQuery##name(uint8_t) { return B(UIMMI_VQ_##name); }
#define VQ_REC_WORD(name) \
    uint32_t UIMMI_ViewQuery##name(uint8_t) { return V(UIMMI_VQ_##name); }
#define VQ_NODE(name) \
    uint8_t UIMMI_ViewQuery##name(uint32_t) { return Yes(UIMMI_VQ_##name); }

extern "C" {

uint8_t UIMMI_ViewQueryA(uint32_t mask) { return (V(UIMMI_VQ_A) & mask) == 0 ? 1 : 0; }
uint8_t UIMMI_ViewQueryB(uint32_t mask) { return (V(UIMMI_VQ_B) & mask) == 0 ? 1 : 0; }

VQ_BYTE(G)
VQ_BYTE(H)
VQ_BYTE(J)
VQ_BYTE(M)
VQ_BYTE(O)
VQ_BYTE(P)
VQ_BYTE(Q)
VQ_WORD(R)
VQ_BYTE(U)
VQ_BYTE(V)
VQ_BYTE(Y)
VQ_BYTE(Z)
VQ_BYTE(AF)
VQ_BYTE(AG)
VQ_BYTE(AH)
VQ_BYTE(AI)
VQ_BYTE(AJ)
VQ_BYTE(AK)
VQ_BYTE(AL)
VQ_BYTE(AM)
VQ_BYTE(AN)
VQ_BYTE(AO)
VQ_BYTE(AQ)
VQ_BYTE(AZ)
VQ_BYTE(BA)
VQ_BYTE(BB)
VQ_BYTE(BC)
VQ_BYTE(BG)
VQ_BYTE(BK)
VQ_BYTE(BP)
VQ_BYTE(BV)
VQ_WORD(BW)
VQ_WORD(BX)
VQ_BYTE(CA)
VQ_BYTE(CB)
VQ_BYTE(CE)
VQ_BYTE(CF)
VQ_WORD(CI)
VQ_WORD(CJ)
VQ_BYTE(CK)
VQ_BYTE(CL)
VQ_BYTE(CM)
// The status record's soft-key pairs and status item (a value a test set
// wins): the record carries status flags and bit 0 of the pair's enable
// byte is set; AC: byte 144 is set and bit 0 of byte 153.
uint8_t UIMMI_ViewQueryE(void) {
    if (g.set[UIMMI_VQ_E]) return Yes(UIMMI_VQ_E);
    const UIMMI_StatusRecord& r = *UIMMI_GetStatusRecord();
    return r.flagsByte != 0 && (r.firstPairEnable & 1) != 0 ? 1 : 0;
}
uint8_t UIMMI_ViewQueryF(void) {
    if (g.set[UIMMI_VQ_F]) return Yes(UIMMI_VQ_F);
    const UIMMI_StatusRecord& r = *UIMMI_GetStatusRecord();
    return r.flagsByte != 0 && (r.secondPairEnable & 1) != 0 ? 1 : 0;
}
uint8_t UIMMI_ViewQueryAC(void) {
    if (g.set[UIMMI_VQ_AC]) return Yes(UIMMI_VQ_AC);
    const UIMMI_StatusRecord& r = *UIMMI_GetStatusRecord();
    return r.byte144 != 0 && (r.enable153 & 1) != 0 ? 1 : 0;
}
// A stored message template exists (a value a test set wins).
uint8_t UIMMI_ViewQueryW(void) {
    if (g.set[UIMMI_VQ_W]) return Yes(UIMMI_VQ_W);
    return UIMMI_GetTemplateText(nullptr, 0) != 0 ? 1 : 0;
}
// Any of the four position names of the displayed record is non-empty (a
// value a test set wins).
uint8_t UIMMI_ViewQueryBU(void) {
    if (g.set[UIMMI_VQ_BU]) return Yes(UIMMI_VQ_BU);
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    for (uint32_t position = 0; position < 4; ++position) {
        const char* name = UIMMI_GetRecordPositionName(record, position);
        if (name != nullptr && name[0] != '\0') return 1;
    }
    return 0;
}

uint8_t UIMMI_ViewQueryBF(void) { return g.set[UIMMI_VQ_BF] ? B(UIMMI_VQ_BF) : UIMMI_GetCurD07ByteA(); }

// The channel status (0x1C18) says whether the radio's configuration holds
// rows of the programmed directory (byte 167) and of the editable directory
// (byte 168); the directory screens are offered only then.
uint8_t UIMMI_ViewQueryBL(uint8_t record) {
    return g.set[UIMMI_VQ_BL] ? B(UIMMI_VQ_BL) : static_cast<uint8_t>(UIMMI_GetChanByteD(record));
}
uint8_t UIMMI_ViewQueryBM(uint8_t record) {
    return g.set[UIMMI_VQ_BM] ? B(UIMMI_VQ_BM) : static_cast<uint8_t>(UIMMI_GetChanByteE(record));
}

const char* UIMMI_ViewQueryBS(void) { return g.text; }

uint8_t UIMMI_ViewQueryN(uint8_t) { return Yes(UIMMI_VQ_N); }

VQ_REC_BYTE(C)
VQ_REC_BYTE(D)
VQ_REC_BYTE(I)
VQ_REC_WORD(K)
VQ_REC_BYTE(L)
VQ_REC_BYTE(S)
VQ_REC_BYTE(X)
VQ_REC_BYTE(AP)
VQ_REC_WORD(AR)
VQ_REC_WORD(AS)
VQ_REC_BYTE(AT)
VQ_REC_BYTE(AU)
VQ_REC_BYTE(AV)
VQ_REC_WORD(AW)
VQ_REC_BYTE(AX)
VQ_REC_BYTE(AY)
VQ_REC_BYTE(BE)
VQ_REC_BYTE(BT)
VQ_REC_BYTE(BY)
VQ_REC_WORD(CC)
VQ_REC_BYTE(CD)
VQ_REC_BYTE(CG)
VQ_REC_BYTE(CH)
VQ_REC_BYTE(CN)

VQ_NODE(BJ)
VQ_NODE(BN)

// The Bluetooth menu entries: offered once the device manager is armed (the
// MMI has asked it to initialise), each by its bit of the feature flags the
// manager last reported.
uint32_t UIMMI_ViewQueryBH(void) { return g.set[UIMMI_VQ_BH] ? V(UIMMI_VQ_BH) : UIMMI_BtIsArmed(); }
uint8_t UIMMI_ViewQueryBI(uint32_t node) {
    if (g.set[UIMMI_VQ_BI]) return Yes(UIMMI_VQ_BI);
    const bool bluetooth = node == 295 || (node >= 307 && node <= 313);
    return bluetooth && UIMMI_IsBtMenuItemEnabled(node) != 0 ? 1 : 0;
}

uint8_t UIMMI_ViewQueryAD(uint32_t node) {
    if (node != kStatusFlagNodeA && node != kStatusFlagNodeB) return 1;
    return Yes(UIMMI_VQ_AD);
}

void UIMMI_ViewQuerySetForTest(UIMMI_ViewQueryId id, uint32_t value) {
    if (id >= UIMMI_VQ_COUNT) return;
    g.value[id] = value;
    g.set[id] = true;
}

void UIMMI_ViewQuerySetTextForTest(const char* text) {
    UTIL_StrCopyBounded(g.text, text != nullptr ? text : "", sizeof g.text);
}

void UIMMI_ViewQueriesResetForTest(void) { g = Initial(); }

}  // extern "C"
