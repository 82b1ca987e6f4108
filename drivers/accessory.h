// Option-board status word and accessory detection.
// Init and polling in the "IO_LO_HP task"; the status handler runs in the
// board interrupt's deferred routine; the queries take the module's mutex,
// so any task but not interrupt or alarm context.
#pragma once

#include <cstdint>

typedef void IO_OptionFieldCallback(uint32_t* value);
typedef void IO_AccessoryCallback(uint32_t state);

inline constexpr uint32_t IO_OPTION_FIELDS = 6;
inline constexpr uint32_t IO_ACCESSORY_STATES = 5;
inline constexpr uint32_t IO_OPTION_STATUS_LOW = 0x800001DC;
inline constexpr uint32_t IO_OPTION_STATUS_HIGH = 0x800001E0;
inline constexpr uint32_t IO_CONTEXT_OPTION_BOARD = 27;

// Detection states.
inline constexpr uint32_t IO_DETECT_IDLE = 0;
inline constexpr uint32_t IO_DETECT_WITH_LINE = 1;
inline constexpr uint32_t IO_DETECT_ADC_ONLY = 2;

extern "C" {
void IO_OptionBoardStart(void);
void IO_OptionBoardStatusHandler(void);
uint32_t IO_OptionBoardRegister(uint32_t field, IO_OptionFieldCallback* callback);
uint32_t IO_OptionBoardGetField(uint32_t field);

void IO_AccessoryInit(void);
uint8_t IO_AccessoryRegister(uint32_t state, IO_AccessoryCallback* callback);
uint8_t IO_AccessoryGetState(uint32_t state);
void IO_AccessoryPoll(void);
uint32_t IO_AccessoryDetectionState(void);

// The forwarders of fields 1 and 2 (post to the "IO_HI task").
void IO_OptionField1Forwarder(uint32_t* value);
void IO_OptionField2Forwarder(uint32_t* value);

void IO_AccessoryResetForTest(void);
void IO_AccessorySetStateForTest(uint32_t state, uint8_t value);
}
