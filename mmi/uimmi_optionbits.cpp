// Option bits and feature tests. "UIMMI_ENGINE task".
#include "mmi/uimmi_optionbits.h"

#include <cstdio>
#include <cstring>

#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"

namespace {

// Keeps a set of option bits, derives a level from 0 to 2 from them, and uses that level to lock
// the knobs and to decide which key features are offered. Changes to the bits go through
// UIMMI_ApplyOptionLevel so the knob locks match the level; the user bit is also stored and may be
// announced. Level 1 takes its details from database 2, while levels 0 and 2 need no database. The
// rest turns 16-bit codes into display text, and the code text and its letter flag are kept in the
// same state.
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;

// Table 0xE1: which optional features the database offers at level 1.
constexpr uint32_t kFeatureKeypad = 0x2E109;    // keys 1..12
constexpr uint32_t kFeatureNavigate = 0x2E108;  // keys 13..16, 28, 29
constexpr uint32_t kFeatureProgKey17 = 0x2E102;  // 17..22 follow: 0x2E102..0x2E107
constexpr uint32_t kFeatureSelect0 = 0x2E100;
constexpr uint32_t kFeatureSelect12 = 0x2E101;
constexpr uint32_t kFeatureKnob1Lock = 0x2E10A;
constexpr uint32_t kFeatureKnob0Lock = 0x2E10B;
constexpr uint32_t kFeatureSelectInCall = 0x2E10C;
// Two-stage keys 13 and 14.
constexpr uint32_t kOptionKey13 = 0x25304;
constexpr uint32_t kOptionKey14 = 0x22616;
constexpr uint32_t kKey13Option = 18;

constexpr uint32_t kTextOptionsOn = 284;
constexpr uint32_t kTextOptionsOff = 285;
constexpr uint16_t kEvtCodeChange = 0x8057;

struct State {
    uint32_t optionBits = 0;
    char codeText[UIMMI_CODE_TEXT_SIZE] = {};
    // Rewritten by each UIMMI_FormatCode12 call that has a buffer of more than 4 bytes, so it
    // describes the code formatted last.
    uint8_t codeLetterFlag = 0;
    uint8_t startFlag = 0;
};
State g;

bool Loaded() { return DB_IsLoaded(kUiDb); }

// A read of database 2 that stops the radio when it is not loaded.
uint32_t Read(uint32_t id) {
    if (!Loaded()) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, 0, 0, 32, 0, 0);
}

uint32_t LevelOf(uint32_t bits) {
    // Level 1 needs the user bit alone. Any other bit gives level 2, with or without the user bit.
    if (bits == 0) return 0;
    return bits == UIMMI_OPTION_USER_BIT ? 1 : 2;
}

// Field of table 0xE1 that offers key feature f at level 1 (0: none).
uint32_t FeatureField(uint32_t f, uint32_t sub) {
    if (f >= 1 && f <= 12) return kFeatureKeypad;
    if ((f >= 13 && f <= 16) || f == 28 || f == 29) return kFeatureNavigate;
    // The ids run in step with the features: feature 19 reads 0x2E102 + 2 = 0x2E104.
    if (f >= 17 && f <= 22) return kFeatureProgKey17 + (f - 17);
    // A sub value above 2 has no field, so feature 23 is then not offered at level 1.
    if (f == 23) {
        if (sub == 0) return kFeatureSelect0;
        if (sub == 1 || sub == 2) return kFeatureSelect12;
    }
    return 0;
}

// The current record's call record has form 1.
bool CallRecordForm1() { return UIMMI_IsCurCallKindC1(); }

// Decimal text of v into out (no leading zeros); the number of digits.
uint32_t Decimal(uint32_t v, char* out) {
    // Digits come out lowest first and are then turned round: 305 is collected as 5, 0, 3. Testing
    // after the first digit makes 0 give one digit, ten digits at most fit, and no NUL is written.
    char rev[12];
    uint32_t n = 0;
    do {
        rev[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
    return n;
}

uint32_t FormatFields(char letter, uint32_t group, uint32_t value, uint32_t low, char* buffer, uint32_t size) {
    // The middle field is returned even when there is no buffer, so a caller can ask for the
    // number alone.
    if (buffer != nullptr && size != 0) {
        std::snprintf(buffer, size, "%c %u %u %u", letter, static_cast<unsigned>(group),
                      static_cast<unsigned>(value), static_cast<unsigned>(low));
    }
    return value;
}

}  // namespace

extern "C" {

uint32_t UIMMI_GetOptionLevel(void) { return LevelOf(g.optionBits); }

void UIMMI_SetOptionBits(uint32_t mask) {
    // Unlike UIMMI_SetUserOption, this changes the bits in memory only and shows nothing.
    g.optionBits |= mask;
    UIMMI_ApplyOptionLevel();
}

void UIMMI_ClearOptionBits(uint32_t mask) {
    g.optionBits &= ~mask;
    UIMMI_ApplyOptionLevel();
}

void UIMMI_ApplyOptionLevel(void) {
    switch (UIMMI_GetOptionLevel()) {
    case 1: {
        const uint32_t knob1 = Read(kFeatureKnob1Lock);
        // Knob 1 is locked only if the database asks for it and the knob is not enabled. Knob 0
        // follows its database field alone.
        UIMMI_SetKnob1Lock(knob1 == 0 || UIMMI_IsKnob1Enabled() ? 0 : 1);
        UIMMI_SetKnob0Lock(Read(kFeatureKnob0Lock) != 0 ? 1 : 0);
        break;
    }
    case 2:
        UIMMI_SetKnob1Lock(1);
        UIMMI_SetKnob0Lock(1);
        break;
    default:
        UIMMI_SetKnob1Lock(0);
        UIMMI_SetKnob0Lock(0);
        break;
    }
}

void UIMMI_SetUserOption(uint32_t on, uint32_t notify) {
    // Taken before the bits change, since the later comparison decides whether the user is told.
    const uint32_t before = UIMMI_GetOptionLevel();
    if (on != 0) {
        g.optionBits |= UIMMI_OPTION_USER_BIT;
    } else {
        g.optionBits &= ~UIMMI_OPTION_USER_BIT;
    }
    UIMMI_ApplyOptionLevel();
    const uint8_t item = on != 0 ? 1 : 0;
    // The item is written even if the level did not move. If the transaction cannot begin, the
    // option still holds in memory.
    if (NV_Begin()) {
        NV_WriteItem(UIMMI_ITEM_USER_OPTION, &item, 1);
        NV_Commit(nullptr);
    }
    const uint32_t after = UIMMI_GetOptionLevel();
    // With another option bit set, the level is 2 before and after, so a change of the user bit is
    // stored but not announced.
    if (after == before || notify == 0 || g.startFlag == 0) return;
    UIMMI_RestartBacklightTimer(1);
    if (after != 0) {
        GUI_PopupText(kTextOptionsOn);
        UIMMI_IndicationOn7();
    } else {
        GUI_PopupText(kTextOptionsOff);
        UIMMI_IndicationOff7On8();
    }
}

uint32_t UIMMI_RestoreUserOption(uint32_t x) {
    // With knob 1 enabled the stored option is not applied. An item that cannot be read counts as
    // off, and UIMMI_SetUserOption then writes that back.
    if (!UIMMI_IsKnob1Enabled()) {
        uint8_t item = 0;
        if (!NV_ReadItem(UIMMI_ITEM_USER_OPTION, &item, 1)) item = 0;
        UIMMI_SetUserOption(item != 0 ? 1 : 0, 1);
    }
    return x;
}

void UIMMI_ToggleUserOption(void) {
    // Looks at the user bit and not at the level, which other bits may hold at 2.
    UIMMI_SetUserOption((g.optionBits & UIMMI_OPTION_USER_BIT) != 0 ? 0 : 1, 1);
}

uint8_t UIMMI_IsDbOptionEnabled(uint32_t type) {
    // A missing database answers 0 here, where Read would stop the radio.
    if (UIMMI_GetOptionLevel() == 2 || !Loaded()) return 0;
    // Key 13 needs the exact value 18; for key 14 a single non-zero bit is enough.
    if (type == 13) return DB_ReadParam(nullptr, kOptionKey13, 0, 0, 32, 0, 0) == kKey13Option ? 1 : 0;
    if (type == 14) return DB_ReadParam(nullptr, kOptionKey14, 0, 0, 1, 0, 0) != 0 ? 1 : 0;
    return 0;
}

uint8_t UIMMI_IsFeatureOffered(uint32_t feature, uint32_t sub) {
    const uint32_t level = UIMMI_GetOptionLevel();
    if (level == 0) return 0;
    if (level == 2) return 1;
    // At level 1 a missing database is fatal for any feature number, even one without a field.
    if (!Loaded()) SYSERR_Fatal(kFatalNoUiDatabase, feature, SYSERR_HERE());
    const uint32_t field = FeatureField(feature, sub);
    if (field == 0) return 0;
    if (Read(field) == 0) return 0;
    if (feature == 23 && UIMMI_IsViewActive() && CallRecordForm1()) {
        // This field has the opposite sense: a non-zero value withdraws the selection during such
        // a call.
        return Read(kFeatureSelectInCall) != 0 ? 0 : 1;
    }
    return 1;
}

void UIMMI_HandleCodeChange(const OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    if (msg->length <= 20 || b[20] == 0) return;
    const uint8_t node = msgf::SourceNode(msg);
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    const UIMMI_RadioRecord* r = UIMMI_FindRecordByNode(node, &index) ? UIMMI_GetRadioRecord(index) : nullptr;
    const UIMMI_RadioData* d = r == nullptr ? nullptr : r->data;
    // Without a record or its data the code is 0. A non-zero v therefore proves that d is not
    // null, which the noticeFlag12 test relies on.
    const uint16_t v = d == nullptr ? 0 : d->c82Half;
    // Must run before the letter flag is tested, because formatting v sets that flag.
    UIMMI_FormatCode12(v, g.codeText, sizeof g.codeText);
    if (v != 0) {
        if (g.codeLetterFlag != 0) {
            UIMMI_Feature37Off(0, 1, 0, node);
        } else if (d->noticeFlag12 != 0) {
            UIMMI_Feature37On(0, 1, 0, node);
        }
    }
    GUI_RequestStatusBarRefresh(1);
    UIMMI_SetAlertState(index == UIMMI_NO_RECORD_INDEX ? 0 : UIMMI_GetRecordEntryClass(index));
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtCodeChange, 0);
}

uint32_t UIMMI_FormatCode12(uint32_t value, char* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    // Too small a buffer gives an empty text and leaves the letter flag as it was.
    if (size <= 4) {
        if (size != 0) buffer[0] = '\0';
        return 0;
    }
    char digits[12];
    // Only the low 12 bits are shown, at most 4095. So 0x4123 becomes "291A" and 0x8005 "5B", both
    // setting the flag, while 0x1005 becomes "5X" and clears it.
    uint32_t n = Decimal(value & 0xFFF, digits);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, digits, n);
    char letter = '\0';
    if (value >= 0x4000 && value <= 0x4FFF) {
        letter = 'A';
        g.codeLetterFlag = 1;
    } else if (value >= 0x8000 && value <= 0x8FFF) {
        letter = 'B';
        g.codeLetterFlag = 1;
    } else {
        g.codeLetterFlag = 0;
        if (value > 4095) letter = 'X';
    }
    // The letter is dropped if it would not fit with the NUL: four digits in a 5-byte buffer stay
    // without it.
    if (letter != '\0' && n + 2 <= size) buffer[n++] = letter;
    buffer[n] = '\0';
    return n;
}

void UIMMI_CopyEngineText(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return;
    const uint32_t n = static_cast<uint32_t>(strnlen(g.codeText, sizeof g.codeText));
    const uint32_t take = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, g.codeText, take);
    buffer[take] = '\0';
}

uint8_t UIMMI_IsCodeLetterEntry(uint32_t record_index) {
    const auto index = static_cast<uint8_t>(record_index);
    if (UIMMI_GetRecordEntryClass(index) != 0) return 0;
    // The flag describes the last formatted code, so it answers only for an active first entry;
    // other class 0 entries give 1.
    if (UIMMI_IsFirstEntryActive(index)) return g.codeLetterFlag;
    return 1;
}

uint32_t UIMMI_FormatCodeLHST(uint16_t code, char* buffer, uint32_t size) {
    // The top two bits choose the letter and how the rest is split. 0x8C0D has 2 there, then group
    // 3, value 3 and low 1, giving "L 3 3 1" and returning 3.
    switch (code >> 14) {
    case 2:
        return FormatFields('L', (code >> 10) & 0xF, (code >> 2) & 0xFF, code & 3u, buffer, size);
    case 3:
        return FormatFields('H', (code >> 12) & 3, (code >> 2) & 0x3FF, code & 3u, buffer, size);
    case 1:
        return FormatFields('S', (code >> 7) & 0x7F, (code >> 2) & 0x1F, code & 3u, buffer, size);
    default:
        return FormatFields('T', (code >> 5) & 0x1FF, (code >> 2) & 7, code & 3u, buffer, size);
    }
}

uint32_t UIMMI_FormatCodeNR(uint16_t code, char* buffer, uint32_t size) {
    // Here the low field has three bits: 0x5013 gives "N 1 2 3" and returns 2. Codes with other
    // top bits are shown as R, without those two bits.
    if ((code >> 14) == 1) return FormatFields('N', (code >> 12) & 3, (code >> 3) & 511, code & 7u, buffer, size);
    return FormatFields('R', (code >> 7) & 0x7F, (code >> 3) & 7, code & 7u, buffer, size);
}

// The start flag: set when the start screen has completed (the engine's
// state-4 entry), so option changes before it stay silent.
void UIMMI_SetStartFlag(uint8_t value) { g.startFlag = value; }

uint32_t UIMMI_GetOptionBits(void) { return g.optionBits; }
uint8_t UIMMI_GetCodeLetterFlag(void) { return g.codeLetterFlag; }
// Clears the state only; knob locks already applied stay until the level is applied again.
void UIMMI_OptionBitsResetForTest(void) { g = State{}; }

}  // extern "C"
