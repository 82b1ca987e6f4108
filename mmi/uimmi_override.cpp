// Radio value override layer: shadow images of the current unit's status
// messages during a mode change, and the getters that read them.
#include "mmi/uimmi_override.h"

#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Answers questions about the current radio from its live record or, once a mode change is
// committed, from copies of the status messages that arrived during it. The begin message opens
// the capture, matching messages are copied into fixed images, and the done message commits, which
// switches the getters to those images until UIMMI_OvrEnd. A mode request of this unit runs
// alongside: only one can be open, and the done message closes it, signals the screens and calls
// the requester back. Test answers can replace the value and pending queries.
constexpr uint16_t kModeRequest = 0x1C10;
constexpr uint32_t kModeRequestBytes = 36;
constexpr uint32_t kModeKind = 2;
// Pairs start at byte 16 and take 8 bytes each, so 16 + 8 * 11 = 104 fills g_c40 exactly. A larger
// limit needs a larger image.
constexpr uint32_t kMaxLookupPairs = 11;

// Extension record positions (a byte image; words big-endian).
constexpr uint32_t kExtKey = 84;
constexpr uint32_t kExtLookupValue = 88;
constexpr uint32_t kExtWord = 180;
constexpr uint32_t kExtByte1 = 184;

// An image holds the message from its header on, so the offsets in the getters count from the
// start of the message, not of its body.
struct Shadow {
    uint16_t number;
    uint32_t size;
    uint8_t* image;
};

uint8_t g_c3f[100];
uint8_t g_c40[104];
uint8_t g_c46[144];
uint8_t g_c18[180];
uint8_t g_c84[32];

const Shadow kShadows[] = {
    {0x1C18, sizeof g_c18, g_c18}, {0x1C3F, sizeof g_c3f, g_c3f}, {0x1C40, sizeof g_c40, g_c40},
    {0x1C46, sizeof g_c46, g_c46}, {0x1C84, sizeof g_c84, g_c84},
};

// pending and committed belong to the override, which can also begin without a request from here;
// modeRequestPending, callback and callbackArg belong to the request sent by
// UIMMI_RequestModeChange.
struct State {
    uint8_t pending;
    uint8_t committed;
    uint16_t value;
    uint8_t modeRequestPending;
    UIMMI_ModeCallback* callback;
    uint32_t callbackArg;
    uint16_t answerValue;
};

State g{0, 0, UIMMI_OVR_VALUE_UNSET, 0, nullptr, 0, 0};

// Answers a test gives the screens' key capture directly (UIMMI_OvrSetForTest).
struct Forced {
    bool on;
    bool pending;
    bool valueSet;
    uint16_t value;
};
Forced g_forced{};

bool Committed() { return g.committed != 0; }

uint32_t W(const uint8_t* image, uint32_t at) { return be::Get32(image + at); }

uint8_t DestinationNode(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg)[8]; }

uint32_t FlagWord() {
    if (Committed()) return W(g_c84, 20);
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex());
    return r != nullptr && r->data != nullptr ? r->data->statusFlags : 0;
}

// Comes from the live record even while the override is committed, so the tests below can combine
// it with flags from the image.
bool CurCceBit1() {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(UIMMI_GetCurrentRecordIndex());
    return r != nullptr && r->data != nullptr && r->data->cceBit1 != 0;
}

// The current record's field through its accessor (0 without a record).
template <typename F>
uint32_t Cur(F get) {
    // The accessor runs only when the record and its data exist, so a missing record reads as 0
    // for every field fetched this way.
    const uint8_t index = UIMMI_GetCurrentRecordIndex();
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(index);
    return r != nullptr && r->data != nullptr ? get(index) : 0;
}

const uint8_t* CurExt() { return UIMMI_GetCurExtension(); }
// n counts from 1: byte 4 is at 184 + 4 - 1 = 187. Without an extension the answer is 0.
uint8_t CurExtByte(uint32_t n) { return CurExt() == nullptr ? 0 : CurExt()[kExtByte1 + n - 1]; }
uint32_t CurExtWord(uint32_t at) { return CurExt() == nullptr ? 0 : be::Get32(CurExt() + at); }

}  // namespace

extern "C" {

// ---- override control

void UIMMI_OvrBegin(uint16_t value) {
    // Opens the capture only. The getters keep their present source until UIMMI_OvrCommit.
    g.pending = 1;
    g.value = value;
}

uint32_t UIMMI_OvrCommit(uint32_t x) {
    // Without a begin, or with the unset value, nothing is committed and the live record goes on
    // answering.
    if (g.pending != 0 && g.value != UIMMI_OVR_VALUE_UNSET) {
        g.pending = 0;
        g.committed = 1;
    }
    return x;
}

uint32_t UIMMI_OvrEnd(uint32_t x) {
    g.committed = 0;
    g.value = UIMMI_OVR_VALUE_UNSET;
    return x;
}

uint8_t UIMMI_OvrCaptureMessage(const OS_Message* msg, uint8_t* result) {
    // Cleared first, so that each early return leaves a 0 behind.
    if (result != nullptr) *result = 0;
    if (g.pending == 0) return 0;
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    const uint8_t source = reinterpret_cast<const uint8_t*>(msg)[10];
    // The sender must be a known, valid radio, though not necessarily the current one.
    if (!UIMMI_FindRecordByNode(source, &index) || !UIMMI_IsRecordValid(index)) return 0;
    for (const Shadow& s : kShadows) {
        if (s.number != msg->number) continue;
        // The whole message; a shorter one leaves zeros behind it.
        const uint32_t n = msg->length < s.size ? msg->length : s.size;
        std::memset(s.image, 0, s.size);
        std::memcpy(s.image, msg, n);
        if (result != nullptr) *result = 1;
        return 1;
    }
    return 0;
}

bool UIMMI_OvrIsValueSet(void) {
    if (g_forced.on) return g_forced.valueSet;
    return Committed() && g.value != UIMMI_OVR_VALUE_UNSET;
}

uint16_t UIMMI_OvrGetViewValue(void) {
    if (g_forced.on) return g_forced.value;
    if (UIMMI_OvrIsValueSet()) return g.value;
    return static_cast<uint16_t>(Cur(UIMMI_GetViewValue));
}

// ---- mode-change request

bool UIMMI_RequestModeChange(Pw_Window* screen, uint32_t mode, uint32_t value, uint32_t value2,
                             UIMMI_ModeCallback* callback, uint32_t callbackArg) {
    // False means that nothing was sent and the new callback was not kept; the open request goes
    // on undisturbed.
    if (g.modeRequestPending != 0) return false;
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kModeRequestBytes, kModeRequest, PERS_NodeAddress{own, 0, own, 0});
    p[12] = 0;
    be::Put32(p + 16, kModeKind);
    be::Put32(p + 20, value);
    be::Put32(p + 24, 0);
    be::Put32(p + 28, mode);
    be::Put32(p + 32, value2);
    OS_ForwardMessage(OS_TASK_PERS, kModeRequest, reinterpret_cast<OS_Message*>(p));
    g.modeRequestPending = 1;
    g.callback = callback;
    g.callbackArg = callbackArg;
    if (screen != nullptr) GUI_ArmKeyCapture(screen);
    return true;
}

void UIMMI_EndModeRequestFor(Pw_Window* screen) {
    // If no key capture was ended, both the request and the override stay as they are.
    if (GUI_EndKeyCapture(screen) == 0) return;
    g.modeRequestPending = 0;
    UIMMI_OvrEnd(0);
}

void UIMMI_EndModeRequest(void) { UIMMI_EndModeRequestFor(nullptr); }

bool UIMMI_IsModeRequestPending(void) {
    if (g_forced.on) return g_forced.pending;
    // Stays true after the done message for as long as the committed value is in use, so the wait
    // ends only with UIMMI_OvrEnd.
    return g.modeRequestPending != 0 || UIMMI_OvrIsValueSet();
}

void UIMMI_HandleModeBegin(const OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    // The value occupies bytes 16 and 17, hence at least 18 bytes.
    if (DestinationNode(msg) != OS_GetLocalNodeId() || msg->length < 18) return;
    if (be::Get32(b + 12) == kModeKind) UIMMI_OvrBegin(be::Get16(b + 16));
}

void UIMMI_HandleModeDone(const OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    if (DestinationNode(msg) != OS_GetLocalNodeId()) return;
    g.answerValue = msg->length >= 22 ? be::Get16(b + 20) : 0;
    // Committed before the signal and the callback, so both already read the new mode's values.
    // This also happens for a change that was not requested here.
    UIMMI_OvrCommit(0);
    if (g.modeRequestPending == 0) return;
    // Cleared before the callback, which may then start the next request itself.
    g.modeRequestPending = 0;
    GUI_DeliverSignal(msg);
    if (g.callback != nullptr) g.callback(msg, g.callbackArg);
}

// ---- getters

bool UIMMI_OvrIsActivity1(void) { return Committed() ? W(g_c84, 16) == 1 : UIMMI_IsCurActivity1(); }
uint32_t UIMMI_OvrGetActivityState(void) {
    return Committed() ? W(g_c84, 16) : Cur(UIMMI_GetRecordActivityState);
}
uint16_t UIMMI_OvrGetChanHalf(void) {
    return static_cast<uint16_t>(Committed() ? be::Get16(g_c18 + 170) : Cur(UIMMI_GetChanHalf));
}
bool UIMMI_OvrHasFlagBits(uint32_t mask) { return (FlagWord() & mask) != 0; }
// Tests both bytes of the count: 256 counts as set here, although UIMMI_OvrGetChanCount gives 0
// for it.
bool UIMMI_OvrIsChanCountSet(void) {
    return Committed() ? be::Get16(g_c18 + 20) != 0 : Cur(UIMMI_GetChanCount) != 0;
}
// The shadow answers the low byte of the count unlimited (300 gives 44),
// where the record keeps it limited to 128.
uint8_t UIMMI_OvrGetChanCount(void) {
    return static_cast<uint8_t>(Committed() ? g_c18[21] : Cur(UIMMI_GetChanCount));
}
uint8_t UIMMI_OvrGetChanByteC(void) {
    return static_cast<uint8_t>(Committed() ? g_c18[172] : Cur(UIMMI_GetChanByteC));
}
uint32_t UIMMI_OvrGetChanWordB(void) { return Committed() ? W(g_c18, 16) : Cur(UIMMI_GetChanWordB); }
uint32_t UIMMI_OvrGetChanWordA(void) { return Committed() ? W(g_c18, 12) : Cur(UIMMI_GetChanWordA); }
bool UIMMI_OvrGetChanFlagBit0(void) {
    return Committed() ? (W(g_c18, 116) & 1) != 0 : Cur(UIMMI_GetChanFlagBit0) != 0;
}
uint8_t UIMMI_OvrGetChanByte(void) {
    return static_cast<uint8_t>(Committed() ? g_c18[112] : Cur(UIMMI_GetChanByte));
}
uint32_t UIMMI_OvrGetC3FByte13(void) { return Committed() ? g_c3f[13] : CurExtWord(kExtKey); }
uint32_t UIMMI_OvrGetC3FWord20(void) { return Committed() ? W(g_c3f, 20) : CurExtWord(4); }
uint8_t UIMMI_OvrGetC3FByte16(void) {
    if (Committed()) return g_c3f[16];
    return CurExt() == nullptr ? 0 : CurExt()[0];
}
// The image's byte 16 corresponds to byte 0 of the extension, so word 20 above matches extension
// offset 4. The result is null only when nothing is committed and there is no extension.
const uint8_t* UIMMI_OvrGetC3FBlock(void) { return Committed() ? g_c3f + 16 : CurExt(); }

uint32_t UIMMI_OvrLookupC40(void) {
    if (!Committed()) return CurExtWord(kExtLookupValue);
    uint32_t count = g_c40[12];
    if (count > kMaxLookupPairs) count = kMaxLookupPairs;
    // The key comes from the 0x1C3F image and the pairs from 0x1C40, so both must have been
    // captured. With key 7 in the second pair, the match at byte 24 returns the word at byte 28;
    // no match gives 0.
    const uint32_t key = g_c3f[13];
    for (uint32_t k = 0; k < count; ++k) {
        if (W(g_c40, 16 + 8 * k) == key) return W(g_c40, 20 + 8 * k);
    }
    return 0;
}

uint8_t UIMMI_OvrGetExtByte4(void) { return Committed() ? g_c46[15] : CurExtByte(4); }
uint8_t UIMMI_OvrGetExtByte3(void) { return Committed() ? g_c46[14] : CurExtByte(3); }
uint8_t UIMMI_OvrGetExtByte5(void) { return Committed() ? g_c46[141] : CurExtByte(5); }
uint8_t UIMMI_OvrGetExtByte2(void) { return Committed() ? g_c46[13] : CurExtByte(2); }
uint8_t UIMMI_OvrGetExtByte1(void) { return Committed() ? g_c46[12] : CurExtByte(1); }
bool UIMMI_OvrGetExtWordBit0(void) { return ((Committed() ? W(g_c46, 16) : CurExtWord(kExtWord)) & 1) != 0; }
bool UIMMI_OvrGetExtWordBit1(void) { return ((Committed() ? W(g_c46, 16) : CurExtWord(kExtWord)) & 2) != 0; }

bool UIMMI_OvrIsC46TextC(const char* text) {
    if (!Committed()) {
        const uint8_t index = UIMMI_GetCurrentRecordIndex();
        return UIMMI_GetRadioRecord(index) != nullptr && UIMMI_IsC46TextC(index, text);
    }
    if (text == nullptr || text[0] == '\0') return false;
    char shadow[33];
    std::memcpy(shadow, g_c46 + 117, 27);  // the image ends at byte 144
    shadow[27] = '\0';
    // The shadow ends by byte 27 at the latest, so this asks for equality, not a common prefix:
    // "AB" does not match "ABC", and a text of 28 or more characters can't match.
    return std::strncmp(text, shadow, 32) == 0;
}

// ---- combined getters

bool UIMMI_OvrIsChanCount23(void) {
    const uint32_t b = UIMMI_OvrGetChanWordB();
    return UIMMI_OvrIsChanCountSet() && (b == 2 || b == 3);
}
bool UIMMI_OvrFlagBit6If1(void) { return UIMMI_OvrIsActivity1() && (FlagWord() & 0x40) != 0; }
bool UIMMI_OvrFlagBit5If1(void) { return UIMMI_OvrIsActivity1() && (FlagWord() & 0x20) != 0; }
// Bits 1 to 3 need the live cceBit1 as well as activity 1, bits 5 and 6 above need the activity
// alone, and bit 4 needs cceBit1 alone.
bool UIMMI_OvrFlagBit3If1(void) { return UIMMI_OvrIsActivity1() && CurCceBit1() && (FlagWord() & 0x08) != 0; }
bool UIMMI_OvrFlagBit2If1(void) { return UIMMI_OvrIsActivity1() && CurCceBit1() && (FlagWord() & 0x04) != 0; }
bool UIMMI_OvrFlagBit1If1(void) { return UIMMI_OvrIsActivity1() && CurCceBit1() && (FlagWord() & 0x02) != 0; }
bool UIMMI_OvrFlagBit4(void) { return CurCceBit1() && (FlagWord() & 0x10) != 0; }
bool UIMMI_OvrExtByte4AndC70(void) { return UIMMI_OvrGetExtByte4() != 0 && UIMMI_IsCurC70Two() != 0; }
bool UIMMI_OvrChanByteClearIf1(void) { return UIMMI_OvrIsActivity1() && (UIMMI_OvrGetChanByte() & 1) == 0; }

void UIMMI_OverrideResetForTest(void) {
    g = State{0, 0, UIMMI_OVR_VALUE_UNSET, 0, nullptr, 0, 0};
    g_forced = Forced{};
    for (const Shadow& s : kShadows) std::memset(s.image, 0, s.size);
}

void UIMMI_OvrSetForTest(bool request_pending, bool value_set, uint16_t value) {
    // Any nonzero argument turns the forced answers on, and false, false, 0 turns them off. They
    // cover the value-set, view-value and pending queries; the other getters keep their normal
    // source.
    g_forced = Forced{request_pending || value_set || value != 0, request_pending, value_set, value};
}

}  // extern "C"
