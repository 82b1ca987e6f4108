// Accessory output functions: 66 output functions (0..65), each bound to an
// accessory pin (18..39). Radio events, alert patterns, input functions, the
// modem data link, the location module and the trunked application switch
// them on or off; the module drives the bound pin (a local line, or the
// external I/O device at node 6 sub-address 1 for pins without one), mirrors
// it to a second pin and reports named outputs. It also owns the paired-line
// output (digital lines 14 and 20) switched by the key flag.
//
// Everything runs in the "PERS task"; `PERS_OutApply` takes the scheduler
// lock because input line changes reach it too. Entry points for other tasks
// (`PERS_OutRequestPosted`, `PERS_Out53Event`)
// post a call-message to the "PERS task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint32_t PERS_OUT_FUNCTIONS = 66;
inline constexpr uint32_t PERS_OUT_LAST_FUNCTION = 65;
inline constexpr uint32_t PERS_OUT_NAME_MAX = 15;
inline constexpr uint32_t PERS_ACC_FIRST_PIN = 18;
inline constexpr uint32_t PERS_ACC_LAST_PIN = 39;

// Output modes.
inline constexpr uint32_t PERS_OUT_MODE_LEVEL = 0;
inline constexpr uint32_t PERS_OUT_MODE_TOGGLE = 1;

inline constexpr uint32_t PERS_OUT_TOGGLE_REAPPLY_MS = 1000;

// Paired-line output.
inline constexpr uint32_t PERS_KEY_LINE_A = 14;
inline constexpr uint32_t PERS_KEY_LINE_B = 20;

inline constexpr uint16_t PERS_MSG_OUT_NAME = 0x1C9B;           // named-output report
inline constexpr uint16_t PERS_MSG_OUT_REMOTE_SETUP = 0x1C9A;   // remote pin set-up
inline constexpr uint16_t PERS_MSG_OUT_REMOTE_STATE = 0x1C9D;   // remote pin state
inline constexpr uint16_t PERS_MSG_KEY_OUTPUT = 0x1CCA;         // paired-line report

// Error reports.
inline constexpr uint32_t PERS_ERR_OUT_CONFIG_PIN = 469;
inline constexpr uint32_t PERS_ERR_OUT_PIN_LINE_FUNCTION = 635;  // fatal stop follows
inline constexpr uint32_t PERS_ERR_OUT_MODE = 726;
inline constexpr uint32_t PERS_ERR_OUT_FUNCTION = 724;
inline constexpr uint32_t PERS_ERR_OUT_1110 = 1110;
inline constexpr uint32_t PERS_ERR_OUT_1123 = 1123;
inline constexpr uint32_t PERS_ERR_OUT_NOTICE_23 = 1277;
inline constexpr uint32_t PERS_ERR_OUT_NOTICE_9 = 1294;
inline constexpr uint32_t PERS_ERR_OUT_NOTICE_51 = 1308;
inline constexpr uint32_t PERS_ERR_OUT_PIN = 1403;
inline constexpr uint32_t PERS_ERR_OUT_STATE = 1404;

struct PERS_OutFunction {
    uint32_t pin;         // 0 = unbound
    uint32_t mode;        // PERS_OUT_MODE_*
    uint32_t state;       // 0/1
    char name[PERS_OUT_NAME_MAX + 1];  // up to 15 characters (13..16, 48, 49)
    uint32_t mirror_pin;  // 0 = none
};
static_assert(sizeof(PERS_OutFunction) == 32);

struct PERS_OutRemote {
    uint8_t present;
    uint8_t state;
    uint8_t reported;
    uint8_t pad;
    uint32_t pin;
    uint32_t polarity;
};
static_assert(sizeof(PERS_OutRemote) == 12);

struct MDLINK_IndicationRecord;

extern "C" {
// Clears the records, reads table 0x0137, hooks the modem data link's
// indications.
void PERS_OutInit(void);
// = PERS_OutApply (function, on, forced 1, origin 1).
void PERS_OutRequest(uint32_t function, uint32_t on);
void PERS_OutApply(uint32_t function, uint32_t on, uint32_t forced, uint32_t origin);
// The event map: radio events and group-0x2C requests switching outputs.
void PERS_OutHandleEvent(const OS_Message* msg);
// 0x1C9B for functions 13..16, 48 and 49; nothing for the others.
void PERS_OutReportName(uint32_t function, uint8_t forced, uint8_t kind, uint8_t active, uint8_t toggled,
                        uint8_t origin);
void PERS_OutSetRemote(uint32_t pin, uint32_t state);
void PERS_OutReportRemote(void);
bool PERS_OutIsToggle(uint32_t function);
// The local line of the function's pin; false when unbound or without one.
bool PERS_OutPinLine(uint32_t function, uint32_t* line);
// Indication function of the modem data link ("CP task"): posts the request
// {function = indication 44 or 45, on = its value}.
void PERS_OutRequestPosted(const MDLINK_IndicationRecord* request);
// Output 53 events of the trunked application (0 on, 1 off after the hold
// time, 2 off and end); posts a call-message to the "PERS task".
void PERS_Out53Event(uint32_t event);

// ---- paired-line output
void PERS_ToggleKeyOutput(uint8_t value);
void PERS_SetKeyOutput(uint8_t on, uint8_t value);
void PERS_MarkKeyOutputSeen(void);

// ---- tests
PERS_OutFunction* PERS_OutFunctionForTest(uint32_t function);
const PERS_OutRemote* PERS_OutRemoteForTest(void);
uint8_t PERS_KeyOutputFlagForTest(void);
uint32_t PERS_KeyOutputLineStateForTest(void);
void PERS_OutResetForTest(void);
}
