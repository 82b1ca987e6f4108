// Board control register bits, control register 2, the indirect register
// port, fixed control pins, the switched peripheral supply, the option byte
// and the board variant.
#include "drivers/board_ctrl.h"

#include <cstdio>
#include <cstring>

#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/io_lines.h"
#include "drivers/spibus.h"
#include "system/os_identity.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kSupplyPin = 3;
constexpr uint32_t kOptionCodeFitted = 7;

uint16_t g_ctrl2_shadow;
uint32_t g_mask_a;
uint32_t g_mask_b;
uint32_t g_saved_a;
uint8_t g_ready;
bool g_pin5_init_done;

uint8_t g_option_read;
uint32_t g_option_code;
uint8_t g_option_flag = 1;
uint8_t g_deferred_activation = 0;  // the board record has no deferred activation
uint8_t g_option_bit0;
uint8_t g_option_bit1;
uint8_t g_audio_flag;

constexpr uint32_t kKindTable[2][6] = {{2, 0, 0, 2, 2, 2}, {2, 2, 0, 0, 2, 2}};

// The ten two-character variant texts: codes 1 to 6, then code 7 by option
// bits 1 and 0.
constexpr const char* kVariantText[6] = {"P1", "P2", "P3", "P4", "P5", "P6"};
constexpr const char* kVariantText7[4] = {"OA", "OB", "OC", "OD"};

void CtrlUpdate(uint32_t set, uint32_t clear) {
    const uint32_t old = HAL_DisableInterrupts();
    HAL_Write32(BOARD_CTRL_REGISTER, (HAL_Read32(BOARD_CTRL_REGISTER) & ~clear) | set);
    HAL_RestoreInterrupts(old);
}
uint32_t CtrlBit(uint32_t mask) { return (HAL_Read32(BOARD_CTRL_REGISTER) & mask) != 0 ? 1 : 0; }

void Ctrl2Update(uint16_t set, uint16_t clear) {
    const uint32_t old = HAL_DisableInterrupts();
    g_ctrl2_shadow = static_cast<uint16_t>((g_ctrl2_shadow & ~clear) | set);
    HAL_Write32(BOARD_CTRL2_REGISTER, g_ctrl2_shadow);
    HAL_RestoreInterrupts(old);
}

void ReportIfNotReady(uint32_t code) {
    if (!g_ready) SYSERR_Report(code, SYSERR_CALLER(), 0, 0);
}

}  // namespace

extern "C" {

// ---- board control register

void BOARD_CtrlSetBits(uint32_t mask) { CtrlUpdate(mask, 0); }
void BOARD_CtrlClearBits(uint32_t mask) { CtrlUpdate(0, mask); }
void IO_WriteControlField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value) {
    if (reg != 1 || width == 0 || width + shift > 32) return;
    const uint32_t mask = (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) << shift;
    CtrlUpdate((value << shift) & mask, mask);
}
bool IO_IsBoardVariant2(void) { return OS_GetBoardVariantNumber() == 2; }
void BOARD_SetBit1(void) { BOARD_CtrlSetBits(0x0002); }
void BOARD_ClearBit1(void) { BOARD_CtrlClearBits(0x0002); }
void BOARD_SetBit8(void) { BOARD_CtrlSetBits(0x0100); }
void BOARD_ClearBit8(void) { BOARD_CtrlClearBits(0x0100); }
void BOARD_SetBit9(void) { BOARD_CtrlSetBits(0x0200); }
void BOARD_ClearBit9(void) { BOARD_CtrlClearBits(0x0200); }
uint32_t BOARD_ReadBit9(void) { return CtrlBit(0x0200); }
void HAL_SetOutputLine9(void) { BOARD_SetBit9(); }
void HAL_ClearOutputLine9(void) { BOARD_ClearBit9(); }
void BOARD_SetBit13(void) { BOARD_CtrlSetBits(0x2000); }
void BOARD_ClearBit13(void) { BOARD_CtrlClearBits(0x2000); }
uint32_t BOARD_ReadBit13(void) { return CtrlBit(0x2000); }
void BOARD_SetBit14(void) { BOARD_CtrlSetBits(0x4000); }
void BOARD_ClearBit14(void) { BOARD_CtrlClearBits(0x4000); }
uint32_t BOARD_ReadBit14(void) { return CtrlBit(0x4000); }
uint32_t BOARD_ReadBit4(void) { return CtrlBit(0x0010); }
uint32_t BOARD_ReadBit15(void) { return CtrlBit(0x8000); }

bool BOARD_ControlLineSet(uint32_t line_id) {
    switch (line_id) {
    case 61: BOARD_SetBit9(); return true;
    case 63: BOARD_Pin5Set(); return true;
    case 81: BOARD_SetBit13(); return true;
    case 82: BOARD_SetBit14(); return true;
    default: return false;
    }
}

bool BOARD_ControlLineClear(uint32_t line_id) {
    switch (line_id) {
    case 61: BOARD_ClearBit9(); return true;
    case 63: BOARD_Pin5Clear(); return true;
    case 81: BOARD_ClearBit13(); return true;
    case 82: BOARD_ClearBit14(); return true;
    default: return false;
    }
}

bool BOARD_ControlLineRead(uint32_t line_id, uint32_t* level) {
    switch (line_id) {
    case 61: *level = BOARD_ReadBit9(); return true;
    case 63: *level = BOARD_Pin5Latch(); return true;
    case 81: *level = BOARD_ReadBit13(); return true;
    case 82: *level = BOARD_ReadBit14(); return true;
    default: return false;
    }
}

// ---- control register 2 and the indirect port

void BOARD_Ctrl2Off(void) {
    Ctrl2Update(0, 0x2);
    Ctrl2Update(0, 0x1);
}
void BOARD_Ctrl2On(void) {
    Ctrl2Update(0x2, 0);
    Ctrl2Update(0x1, 0);
}

void BOARD_IndirectWrite(uint32_t reg, uint32_t value) {
    const uint32_t old = HAL_DisableInterrupts();
    HAL_Write32(BOARD_INDIRECT_DATA, value);
    HAL_Write32(BOARD_INDIRECT_ADDRESS, reg);
    // 25 us settle: the clock is read each pass, so time moves.
    const uint64_t start = OS_GetTimeUs();
    while (OS_GetTimeUs() - start < 25) {
    }
    HAL_RestoreInterrupts(old);
}

uint32_t BOARD_SetLevel37(uint32_t level) {
    if (level > 256) return 0;
    BOARD_IndirectWrite(37, level);
    return 1;
}

uint32_t BOARD_IndirectRead(void) { return HAL_Read32(BOARD_INDIRECT_DATA) & 0xFFFF; }

// ---- fixed pins

void BOARD_Pin2Set(void) { IO_SetPinHigh(2); }
void BOARD_Pin2Clear(void) { IO_SetPinLow(2); }
uint32_t BOARD_Pin2Latch(void) { return IO_ReadPinLatch(2); }
void BOARD_Pin5Set(void) { IO_SetPinHigh(5); }
void BOARD_Pin5Clear(void) { IO_SetPinLow(5); }
uint32_t BOARD_Pin5Latch(void) { return IO_ReadPinLatch(5) ? 0 : 1; }
void BOARD_InitPin5(void) {
    if (g_pin5_init_done) return;
    g_pin5_init_done = true;
    IO_SetPinLow(5);
    OS_SleepMs(21);
}
void BOARD_Pin10On(void) {
    IO_SetPinHigh(10);
    IO_SetPinHigh(64);
}
void BOARD_Pin10Off(void) {
    IO_SetPinLow(10);
    IO_SetPinLow(64);
}
void BOARD_Pin11Clear(void) { IO_SetPinLow(11); }
uint32_t BOARD_ReadPin1(void) { return IO_ReadPin(1); }

// ---- switched peripheral supply

void PWR_RequestA(uint32_t bits) {
    const uint32_t old = HAL_DisableInterrupts();
    if (g_mask_a == 0) IO_SetPinHigh(kSupplyPin);
    g_mask_a |= bits;
    HAL_RestoreInterrupts(old);
}

void PWR_ReleaseA(uint32_t bits) {
    const uint32_t old = HAL_DisableInterrupts();
    g_mask_a &= ~bits;
    if (g_mask_a == 0) IO_SetPinLow(kSupplyPin);
    HAL_RestoreInterrupts(old);
}

void PWR_RequestB(uint32_t bits) {
    const uint32_t old = HAL_DisableInterrupts();
    if (g_mask_b == 0) PWR_RequestA(PWR_A_SUPPLY_B);
    g_mask_b |= bits;
    HAL_RestoreInterrupts(old);
}

void PWR_ReleaseB(uint32_t bits) {
    const uint32_t old = HAL_DisableInterrupts();
    g_mask_b &= ~bits;
    if (g_mask_b == 0) PWR_ReleaseA(PWR_A_SUPPLY_B);
    HAL_RestoreInterrupts(old);
}

uint32_t PWR_GetMaskA(void) { return g_mask_a; }
uint32_t PWR_GetMaskB(void) { return g_mask_b; }

void PWR_Init(void) {
    g_ready = 1;
    PWR_ReleaseB(0xFFFFFFFFu);
    PWR_ReleaseA(0xFFFFFFFFu);
    g_saved_a = 0;
}

void PWR_Shutdown(void) {
    if (!g_ready) return;
    PWR_ReleaseB(0xFFFFFFFFu);
    PWR_ReleaseA(0xFFFFFFFFu);
    g_ready = 0;
    g_saved_a = 0;
}

void PWR_AdcRequest(void) {
    ReportIfNotReady(158);
    PWR_RequestA(PWR_A_ADC);
}
bool PWR_AnyRequestA(void) {
    ReportIfNotReady(171);
    return g_mask_a != 0;
}
void PWR_RfRequest(void) {
    ReportIfNotReady(182);
    PWR_RequestA(PWR_A_RF);
}
void PWR_RfRelease(void) {
    ReportIfNotReady(187);
    PWR_ReleaseA(PWR_A_RF);
}
void PWR_Resume(void) {
    ReportIfNotReady(193);
    PWR_RequestA(g_saved_a);
}
void PWR_Suspend(void) {
    ReportIfNotReady(198);
    const uint32_t old = HAL_DisableInterrupts();
    g_saved_a = g_mask_a;
    PWR_ReleaseA(g_mask_a);
    HAL_RestoreInterrupts(old);
}
void PWR_BluetoothRequest(void) {
    ReportIfNotReady(206);
    PWR_RequestB(PWR_B_BLUETOOTH);
}
void PWR_BluetoothRelease(void) {
    ReportIfNotReady(211);
    PWR_ReleaseB(PWR_B_BLUETOOTH);
}
void PWR_GpsRequest(void) {
    ReportIfNotReady(228);
    PWR_RequestB(PWR_B_GPS);
}
void PWR_GpsRelease(void) {
    ReportIfNotReady(233);
    PWR_ReleaseB(PWR_B_GPS);
}

// ---- option byte and variant

uint32_t BOARD_GetOptionCode(void) {
    if (!g_option_read) {
        g_option_read = 1;
        const uint8_t sent = 0x00;
        uint8_t answer = 0;
        SPIBUS_Transfer(&sent, &answer, 1, SPIBUS_DEV_OPTION);
        if ((answer & 0xF0) == 0xC0) {
            g_option_flag = (answer & 0x08) == 0 ? 1 : 0;
            g_option_bit0 = answer & 0x01;
            g_option_bit1 = (answer >> 1) & 0x01;
            g_option_code = kOptionCodeFitted;
        }
    }
    return g_option_code;
}

uint8_t BOARD_GetOptionBit0(void) { return g_option_bit0; }
uint8_t BOARD_GetOptionBit1(void) { return g_option_bit1; }
uint8_t BOARD_GetOptionFlag(void) { return g_option_flag; }

uint8_t HAL_GetDeferredActivationOption(void) { return g_deferred_activation; }
void HAL_SetDeferredActivationOptionForTest(uint8_t option) { g_deferred_activation = option; }

uint32_t BOARD_GetKind(void) {
    const uint32_t kind = OS_GetBoardKindNumber();
    if (kind == 1) return 0;
    if (kind == 2) return 1;
    SYSERR_Fatal(kind, 0, SYSERR_CALLER());
}

uint32_t BOARD_GetKindWord(void) { return kKindTable[BOARD_GetKind()][0]; }

bool BOARD_IsVariant12(void) {
    const uint32_t v = OS_GetBoardVariantNumber();
    return v == 1 || v == 2;
}

uint32_t BOARD_GetRfClass(void) {
    return std::strncmp(OS_GetBoardInfo(), "QXDB", 4) == 0 && BOARD_IsVariant12() ? 2 : 0;
}

uint32_t BOARD_RfCode(void) { return 0; }
uint32_t BOARD_AudioModuleCode(void) { return 7; }
uint32_t BOARD_PanelCode(void) { return 1; }
uint32_t BOARD_Identity(uint32_t value) { return value; }
void BOARD_Nothing(void) {}
void BOARD_NoPinSet(void) { IO_SetPinHigh(255); }
void BOARD_NoPinClear(void) { IO_SetPinLow(255); }
void BOARD_ClearAudioFlag(void) { g_audio_flag = 0; }
uint8_t BOARD_ReadAudioFlag(void) { return g_audio_flag; }

// ---- test commands

void BOARD_Cmd193(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const sidata_ParamList* p = &request->params;
    const bool has_params = (sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) && p->ints.count != 0) ||
                            (sidata_IsFlavour(p, sidata_FLAVOUR_COMMAND_LINE) && p->line.count != 0) ||
                            (sidata_IsFlavour(p, sidata_FLAVOUR_STRING) && p->text[0] != '\0');
    if (has_params) {
        sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    const uint32_t code = BOARD_GetOptionCode();
    const char* text = "?";
    if (code >= 1 && code <= 6) text = kVariantText[code - 1];
    if (code == kOptionCodeFitted) text = kVariantText7[(BOARD_GetOptionBit1() << 1) | BOARD_GetOptionBit0()];
    char answer[8];
    if (text[0] == '?') {
        std::snprintf(answer, sizeof answer, "%s", text);
    } else {
        // The version register's digits: at most four after the variant text.
        const unsigned long version = HAL_Read32(BOARD_VERSION_REGISTER) & 0xFFFFu;
        std::snprintf(answer, sizeof answer, "%s%04lx", text, version);
    }
    sidata_Init(&reply->results, sidata_FLAVOUR_STRING);
    sidata_AppendString(&reply->results, answer);
    reply->status = SICCTM_STATUS_REPLY;
}

void BOARD_Cmd177(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    const sidata_ParamList* p = &request->params;
    const bool ok = sidata_IsFlavour(p, sidata_FLAVOUR_INT_32S) && sidata_GetInt32sCount(p) == 1 &&
                    sidata_IsInt32sInRange(p, 0, 0, 65535);
    reply->status = ok ? SICCTM_STATUS_REPLY : SICCTM_STATUS_BAD_PARAMS;
}

void BOARD_ResetForTest(void) {
    g_deferred_activation = 0;
    g_ctrl2_shadow = 0;
    g_mask_a = g_mask_b = g_saved_a = 0;
    g_ready = 0;
    g_pin5_init_done = false;
    g_option_read = 0;
    g_option_code = 0;
    g_option_flag = 1;
    g_option_bit0 = g_option_bit1 = 0;
    g_audio_flag = 0;
}

}  // extern "C"
