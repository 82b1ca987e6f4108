// The engine's values about the attached radio and its own situation, with
// their getters, and the engine's small helpers. Values come from the first
// attachment report 0x1C6A, the operating-mode report 0x1C6B, the start-up
// report 0x8406 and settings items 81 (standby display) and 85 (stored text).
#include "mmi/uimmi_attach.h"

#include <cstring>

#include "drivers/lcd_fb.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_keys.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "location/gps/gps_driver.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_keys.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"

namespace {

// Holds the engine's picture of the attached radio in one shared block, g, which the setters fill
// and which the getters, the power changes and the option set-up work from. System type, power
// variant and the stored standby flag together decide whether the standby display counts as
// active. Entering and ending power variant 2 switch illumination, panel and indication lock to
// match. The standby flag and the stored text also go to settings items through WriteItem. g has
// no lock of its own and relies on its callers staying in the engine task.
constexpr uint32_t kErrTypeBeforeAttach = 180;
constexpr uint32_t kErrPowerType1InPhase = 59;
constexpr uint32_t kErrPowerType2InPhase = 74;
constexpr uint32_t kErrOptionValue = 1122;

// One byte more than the longest text, so a full 128-character text still ends in a zero: 129
// bytes in all.
constexpr uint32_t kTextItemBytes = UIMMI_STORED_TEXT_MAX + 1;
constexpr uint32_t kStandbyScreen = 270;
constexpr uint32_t kActivityStateIdle = 6;
constexpr uint32_t kEngineStateNoDatabase = 8;
constexpr uint16_t kMsgPortChange = 0x1C09;
// Also sizes option_done, so OptionEntryCount must never return more than this.
constexpr uint32_t kMaxOptionEntries = 2;

constexpr DB_ParamId kOptSetA = 0x22201;
constexpr DB_ParamId kOptLevel = 0x22205;
constexpr DB_ParamId kOptEnable = 0x22200;
constexpr DB_ParamId kOptSelect = 0x26702;
constexpr DB_ParamId kOptModeA = 0x26700;
constexpr DB_ParamId kOptModeB = 0x26701;
constexpr uint32_t kOptLevelMax = 20;
constexpr uint32_t kDefaultModeOption = 2;
constexpr uint32_t kOptionDatabase = 2;

struct AttachValues {
    uint32_t system_type = 0;
    uint8_t attached = 0;
    // Starts at 2, so UIMMI_IsDisplaySuppressed does not see variant 1 before a value has been
    // set.
    uint32_t display_variant = 2;
    uint32_t power_variant = 0;
    uint8_t standby_flag = 0;
    uint32_t value24 = 0;
    // Pending with lock_check_skipped at 0 is the same pair that UIMMI_SetLockCheckPending(1)
    // leaves.
    uint32_t lock_check_pending = 1;
    uint8_t lock_check_skipped = 0;
    uint32_t mode_value = 0;
    uint8_t mode_value9 = 0;
    uint8_t boot_loader_flag = 0;
    uint8_t startup_flag = 1;
    uint8_t engine_flag_byte = 1;
    uint32_t key_line_23 = 2;
    uint8_t mask_a = 0;
    uint8_t mask_b = 0;
    uint32_t engine_mask = 0;
    uint8_t notice_pending = 0;
    uint8_t notice_slot = 0;
    uint32_t notice_value = 0;
    uint32_t notice_source = 0;
    uint8_t option_setup_done = 0;
    uint8_t option_done[kMaxOptionEntries] = {};
};
AttachValues g;

bool PhaseValue013() { return UIMMI_IsPhaseValue013() != 0; }

// The settings writes go through one transaction each; before the settings
// store has loaded there is nothing to write into.
void WriteItem(uint32_t index, const void* data, uint32_t length) {
    if (!NV_Begin()) return;
    NV_WriteItem(index, data, length);
    NV_Commit(nullptr);
}

// Entries of the radio-record option list: one per record, value 0.
uint32_t OptionEntryCount() {
    // Caps the count, so indexes into option_done stay in range: 5 records still give 2 entries.
    const uint32_t n = UIMMI_GetRadioRecordCount();
    return n < kMaxOptionEntries ? n : kMaxOptionEntries;
}

// The current record's activity state (0 without a record).
uint32_t CurrentActivityState() { return UIMMI_GetRecordActivityState(UIMMI_GetCurrentRecordIndex()); }

// The second record is the one on the display.
bool SecondRecordShown() {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(1);
    return r != nullptr && r->isShown != 0;
}

}  // namespace

extern "C" {

// ---- system type

void UIMMI_SetSystemType(uint32_t kind) {
    // The attachment reports a conventional radio as kind 0; the screens
    // take type 1 as conventional.
    uint32_t type = kind;
    if (kind == 0) {
        type = 1;
    } else if (kind == 1) {
        type = 0;
    }
    g.system_type = type;
    // From here on UIMMI_IsSystemType2 answers without reporting an early call.
    g.attached = 1;
}

uint32_t UIMMI_GetSystemType(void) { return g.system_type; }
// Before an attachment the type is 0, so this already answers true.
bool UIMMI_IsNotConventional(void) { return g.system_type != 1; }

bool UIMMI_IsSystemType2(void) {
    // The default type 0 cannot be told from a reported one, so the attached flag is what reveals
    // a call made too early.
    if (g.attached == 0) SYSERR_Report(kErrTypeBeforeAttach, SYSERR_HERE(), g.system_type, 0);
    return g.system_type == 2;
}

// ---- display and power variants, standby display

void UIMMI_SetDisplayVariant(uint32_t v) { g.display_variant = v; }
uint32_t UIMMI_GetDisplayVariant(void) { return g.display_variant; }

// Stores the variant without the notices and display changes of UIMMI_SetPowerVariant. Variant 0
// also ends a remembered standby display; the settings write is skipped when the flag is already
// 0.
void UIMMI_StorePowerVariant(uint32_t v) {
    g.power_variant = v;
    if (v == 0 && g.standby_flag != 0) UIMMI_SaveStandbyDisplayFlag(0);
}

bool UIMMI_IsPowerVariant2(void) { return g.power_variant == 2; }

void UIMMI_LoadStandbyDisplayFlag(void) {
    // Preset to 0, so a read that leaves the byte untouched yields no standby display.
    uint8_t v = 0;
    NV_ReadItem(UIMMI_ITEM_STANDBY_DISPLAY, &v, 1);
    g.standby_flag = v;
}

void UIMMI_SaveStandbyDisplayFlag(uint8_t v) {
    // The copy in g changes even when WriteItem gives up because the store is not ready, so it can
    // be ahead of the stored item.
    g.standby_flag = v;
    WriteItem(UIMMI_ITEM_STANDBY_DISPLAY, &v, 1);
}

uint8_t UIMMI_GetStandbyDisplayFlag(void) { return g.standby_flag; }

bool UIMMI_IsStandbyDisplay(void) {
    // Just bit 0 of the flag counts here, whereas UIMMI_StorePowerVariant and
    // UIMMI_EndPowerVariant test the whole byte for non-zero.
    return g.power_variant == 2 && g.system_type == 2 && (g.standby_flag & 1) != 0;
}

bool UIMMI_IsDisplaySuppressed(void) {
    return (PhaseValue013() && g.display_variant == 1) || UIMMI_IsStandbyDisplay();
}

// ---- 0x1C6A values 24 and 28

void UIMMI_SetValue24(uint32_t v) { g.value24 = v; }
uint32_t UIMMI_GetValue24(void) { return g.value24; }

void UIMMI_SetLockCheckPending(uint32_t v) {
    g.lock_check_pending = v;
    // Becomes 1 when a 0 is set explicitly, which keeps that case apart from the power-on state.
    g.lock_check_skipped = v == 0 ? 1 : 0;
}

bool UIMMI_IsLockCheckPending(void) { return g.lock_check_pending != 0; }
bool UIMMI_IsLockCheckSkipped(void) { return g.lock_check_skipped != 0; }

// ---- 0x1C6B mode 0 value

void UIMMI_SetModeValue(uint32_t v) {
    g.mode_value = v;
    g.mode_value9 = v == 9 ? 1 : 0;
}

bool UIMMI_IsModeValueInSet(void) {
    const uint32_t v = g.mode_value;
    return v < 10 && (v == 1 || v == 2 || v == 6 || v == 7 || v == 9);
}

bool UIMMI_IsModeValue9(void) { return g.mode_value9 != 0; }

// ---- start-up report values

void UIMMI_SetStartupFlags(uint8_t startup_flag, uint8_t boot_loader_flag) {
    g.startup_flag = startup_flag;
    g.boot_loader_flag = boot_loader_flag;
}

uint8_t UIMMI_GetStartupFlag(void) { return g.startup_flag; }
uint8_t UIMMI_GetBootLoaderFlag(void) { return g.boot_loader_flag; }
void UIMMI_SetEngineFlagByte(uint8_t v) { g.engine_flag_byte = v; }
uint8_t UIMMI_GetEngineFlagByte(void) { return g.engine_flag_byte; }

// ---- key line 23

void UIMMI_CheckKeyLine23(void) { g.key_line_23 = UIMMI_KeyLineState(UIMMI_SELECT_KEY) == 0 ? 0 : 1; }
void UIMMI_SetKeyLine23State(uint32_t v) { g.key_line_23 = v; }
uint32_t UIMMI_GetKeyLine23State(void) { return g.key_line_23; }

// ---- indication masks and engine mask

void UIMMI_SetMaskA(uint8_t bits) { g.mask_a = static_cast<uint8_t>(g.mask_a | bits); }
// Clears just the given bits and leaves the others: mask 0x05 with bits 0x04 becomes 0x01.
void UIMMI_ClearMaskA(uint8_t bits) { g.mask_a = static_cast<uint8_t>(g.mask_a & ~bits); }
void UIMMI_SetMaskB(uint8_t bits) { g.mask_b = static_cast<uint8_t>(g.mask_b | bits); }
void UIMMI_ClearMaskB(uint8_t bits) { g.mask_b = static_cast<uint8_t>(g.mask_b & ~bits); }

void UIMMI_ClearIndicationMasks(void) {
    g.mask_a = 0;
    g.mask_b = 0;
}

// True when none of the given bits is set; one set bit out of several is enough for false.
bool UIMMI_MaskAClear(uint8_t bits) { return (g.mask_a & bits) == 0; }
bool UIMMI_MaskBClear(uint8_t bits) { return (g.mask_b & bits) == 0; }

void UIMMI_SetEngineMaskBits(uint8_t on, uint32_t bits) {
    if (on != 0) {
        g.engine_mask |= bits;
        return;
    }
    // Kept to tell a real release from clearing an already empty mask. With bits 1 and 2 set,
    // clearing 1 leaves 2 and does nothing more; clearing 2 then gives 0 and re-evaluates the
    // knobs.
    const uint32_t before = g.engine_mask;
    g.engine_mask &= ~bits;
    // The knobs were held while any bit was set; the last one released
    // lets them re-evaluate.
    if (g.engine_mask == 0 && before != 0) UIMMI_ReevaluateKnobsKind1();
}

bool UIMMI_IsEngineMaskSet(void) { return g.engine_mask != 0; }

// ---- start-up notice

void UIMMI_RecordStartupNotice(uint8_t slot, uint32_t value, uint32_t source) {
    // The first notice is taken whatever it holds. Later ones need a non-zero value and a held
    // notice that is either non-zero from source 1 or zero from source 0. Example: 5 from source 1
    // gives way to 7 from source 0, which then stays.
    bool take = g.notice_pending == 0;
    if (!take && value != 0) {
        take = (g.notice_value != 0 && g.notice_source == 1) || (g.notice_value == 0 && g.notice_source == 0);
    }
    if (!take) return;
    g.notice_slot = slot;
    g.notice_value = value;
    g.notice_source = source;
    g.notice_pending = 1;
}

uint8_t UIMMI_IsStartupNoticePending(void) { return g.notice_pending; }
uint8_t UIMMI_GetStartupNoticeSlot(void) { return g.notice_slot; }
uint32_t UIMMI_GetStartupNoticeValue(void) { return g.notice_value; }
uint32_t UIMMI_GetStartupNoticeSource(void) { return g.notice_source; }

// ---- stored text

void UIMMI_SaveStoredText(const char* text) {
    // Zero-filled, so the bytes after a short text are stored as zeros, and a null text stores an
    // empty one.
    char item[kTextItemBytes] = {};
    if (text != nullptr) std::memcpy(item, text, strnlen(text, UIMMI_STORED_TEXT_MAX));
    WriteItem(UIMMI_ITEM_STORED_TEXT, item, kTextItemBytes);
}

uint8_t UIMMI_LoadStoredText(char* buffer, uint32_t size) {
    char item[kTextItemBytes] = {};
    NV_ReadItem(UIMMI_ITEM_STORED_TEXT, item, kTextItemBytes);
    item[UIMMI_STORED_TEXT_MAX] = '\0';  // a stored image without its zero
    if (buffer != nullptr && size != 0) {
        // Leaves room for the zero: with size 4 a stored HELLO is returned as HEL.
        const size_t n = strnlen(item, size - 1);
        std::memcpy(buffer, item, n);
        buffer[n] = '\0';
    }
    // Tells whether a text is stored, independent of the buffer, so a null buffer can be used just
    // to ask.
    return item[0] != '\0' ? 1 : 0;
}

// ---- display helpers

void UIMMI_EnableDisplayOutput(void) { GUI_EnableDisplayOutput(); }
void UIMMI_DisableDisplayOutput(void) { GUI_DisableDisplayOutput(); }
void UIMMI_DisplayPanelOff(void) { HAL_StopDisplay(); }
void UIMMI_RestartPanelDisplay(void) { UIMMI_RestartPanel(); }

void UIMMI_RestartDisplay(void) {
    UIMMI_RestartPanelDisplay();
    UIMMI_DisplayOff();
    HAL_InitDisplay();
    HAL_StartDisplayTimer();
    GUI_RunScheduledRedraw();
}

uint8_t UIMMI_ControlHeadModeRefresh(void) {
    // The value returned below is the local node ID, not a result of this step.
    UIMMI_ControlHeadModeOff();
    return OS_GetLocalNodeId();
}

void UIMMI_InstallDisplayHook(void) {
    // Keeps other threads from running while the display hook is being replaced.
    cyg_scheduler_lock();
    GUI_SetDisplayDescriptionHook(&UIMMI_ApplyDisplayDescription);
    cyg_scheduler_unlock();
}

void UIMMI_PostPortChangeReport(void) {
    uint8_t m[12] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = sizeof m;
    head->number = kMsgPortChange;
    head->kind = 0;
    const uint8_t own = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    m[8] = own;
    m[9] = sub;
    m[10] = own;
    m[11] = sub;
    OS_PostMessage(OS_TASK_PERS, head);
}

// ---- power variant

void UIMMI_SetPowerVariant(uint32_t type) {
    if (type == 1) {
        g.power_variant = 1;
        if (PhaseValue013()) SYSERR_Report(kErrPowerType1InPhase, SYSERR_HERE(), type, 0);
        UIMMI_Notify0Text136();
        return;
    }
    if (type != 2) {
        // Types other than 1 and 2 end up here as variant 0, with no notice and no change to the
        // standby flag.
        g.power_variant = 0;
        return;
    }
    if (PhaseValue013()) SYSERR_Report(kErrPowerType2InPhase, SYSERR_HERE(), type, 0);
    g.power_variant = 2;
    // The standby display needs system type 2 and an activity state other than 6; otherwise a text
    // is shown instead. Without a record the state is 0, which does not count as idle.
    if (g.system_type != 2 || CurrentActivityState() == kActivityStateIdle) {
        UIMMI_Notify0Text109();
        return;
    }
    // With the variant already 2, saving the flag makes UIMMI_IsStandbyDisplay true before the
    // display calls below run.
    UIMMI_SaveStandbyDisplayFlag(1);
    UIMMI_StopIllumination();
    UIMMI_DisplayPanelOff();
    UIMMI_DisplayOn();
    UIMMI_EnterIndicationLock();
    GUI_ScheduleRedraw(kStandbyScreen);
}

void UIMMI_EndPowerVariant(void) {
    // Ending the variant does not clear this flag; it decides below whether a standby display has
    // to be undone.
    const uint8_t was_standby = g.standby_flag;
    // Set first, so UIMMI_IsStandbyDisplay is false during the calls below although the flag keeps
    // its value.
    g.power_variant = 0;
    if (g.system_type == 2 && CurrentActivityState() != kActivityStateIdle) {
        UIMMI_RestartPanelDisplay();
        UIMMI_ReevaluateKnobsKind1();
        return;
    }
    // Leaves the indication lock, restarts the illumination and brings the display back. With the
    // flag at 0 just the notice and the knob re-evaluation follow.
    if (was_standby != 0) {
        UIMMI_LeaveIndicationLock();
        UIMMI_StartIllumination();
        UIMMI_RestartDisplay();
    }
    UIMMI_Notify2Text108();
    UIMMI_ReevaluateKnobsKind1();
}

void UIMMI_Handle1C72(const OS_Message* msg) {
    // The selector is the word at bytes 16 to 19, so a message below 20 bytes is dropped before it
    // is read.
    if (msg == nullptr || msg->length < 20) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    switch (be::Get32(p + 16)) {
        case 0:
            if (UIMMI_HasTwoRecords()) UIMMI_RequestDualDisplay();
            UIMMI_Cancel58();
            UIMMI_Knob1Class12Reevaluate();
            break;
        case 1:
            UIMMI_Notify60(be::Get32(p + 12));
            // A single display is requested just when a second record exists but is not the one
            // shown, and phase value 013 does not apply.
            if (UIMMI_HasTwoRecords() && !SecondRecordShown() && !PhaseValue013()) {
                UIMMI_RequestSingleDisplay();
            }
            break;
        case 2:
            // A conventional radio in phase value 013 fails this test and goes on to the next,
            // where text 131 depends on screen 243 being disabled.
            if (PhaseValue013() && UIMMI_IsNotConventional()) {
                UIMMI_Notify56Text134();
            } else if (!UISCR_IsScreen243Enabled()) {
                UIMMI_Notify56Text131();
            }
            break;
        case 3:
            UIMMI_Notify58Repeat();
            break;
        case 4:
            UIMMI_Notify58Timed();
            break;
        case 5:
            UIMMI_NotifyText889();
            break;
        default:
            break;
    }
}

// ---- option set-up

void UIMMI_ValidateOptions(void) {
    if (!DB_IsLoaded(kOptionDatabase)) {
        // Without the option database no parameter is read and mode option 2 applies.
        UIMMI_SetModeOption(kDefaultModeOption);
        return;
    }
    (void)DB_ReadParam(nullptr, kOptSetA, 0, 0, 0, 0, 0);
    const uint32_t level = DB_ReadParam(nullptr, kOptLevel, 0, 0, 0, 0, 0);
    // A level of 20 passes and 21 is reported. The level is only checked here, not kept.
    if (level > kOptLevelMax) SYSERR_Report(kErrOptionValue, SYSERR_HERE(), level, 0);
    (void)DB_ReadParam(nullptr, kOptEnable, 0, 0, 0, 0, 0);
    const uint32_t select = DB_ReadParam(nullptr, kOptSelect, 0, 0, 0, 0, 0);
    // A select value of 1 takes the mode from parameter A, any other value from parameter B.
    UIMMI_SetModeOption(DB_ReadParam(nullptr, select == 1 ? kOptModeA : kOptModeB, 0, 0, 0, 0, 0));
}

void UIMMI_ApplyOptionEntry(uint32_t value) {
    // Has to come before the apply step, because it sets the mode option from the database.
    UIMMI_ValidateOptions();
    (void)value;  // every entry of the list carries 0
    UIMMI_ApplyModeOption();
    (void)UIMMI_GetModeOption();
    // No request is posted in engine state 8. The second argument is 1 only with database 1 loaded
    // and GPS available; GPS is not asked when the database is missing.
    if (UIMMI_GetEngineState() != kEngineStateNoDatabase) UIMMI_PostKeyIllumRequest(0, (DB_IsLoaded(1) && GPS_IsAvailable()) ? 1 : 0);
}

void UIMMI_RunOptionSetup(void) {
    if (g.option_setup_done != 0) return;
    // Set before the loop, so a later call returns at once even if more records exist by then.
    g.option_setup_done = 1;
    const uint32_t n = OptionEntryCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (g.option_done[i] != 0) continue;
        UIMMI_ApplyOptionEntry(0);
        g.option_done[i] = 1;
    }
}

void UIMMI_RunOptionValidation(void) {
    const uint32_t n = OptionEntryCount();
    // Unlike UIMMI_RunOptionSetup this has no done flag, so it repeats on each call, and it sets
    // the mode option without applying it.
    for (uint32_t i = 0; i < n; ++i) UIMMI_ValidateOptions();
}

void UIMMI_AttachResetForTest(void) { g = AttachValues{}; }

}  // extern "C"
