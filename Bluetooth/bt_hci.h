// The raw HCI link to the Bluetooth controller and its bring-up: before the
// host stack starts, the "BLUETOOTH_MAIN task" resets the controller, asks
// for its manufacturer and loads its initialisation script, one HCI command
// at a time over the controller port; while the stack starts, the stack's
// thread sets the controller's address and settings through the stack.
#pragma once

#include <cstdint>

extern "C" {

// One HCI command: OGF 0..63, OCF 0..0x3FF, parameter length, parameters
// (null allowed only when the length is 0).
struct BT_HciCommand {
    uint8_t ogf;
    uint16_t ocf;
    uint8_t length;
    const uint8_t* params;
};

// The operations of one controller family, in slot order: 0 init (load the
// script), 1 configure (run by the stack while it starts; non-zero = ok),
// 2 option, 3..6 test commands (each answers 2..5 for a refused value, else
// the command's result 1 or 0).
struct BT_ControllerOps {
    uint32_t (*init)(void);  // 1 loaded, 0 given up
    uint32_t (*configure)(void);
    uint32_t (*option)(uint32_t ignored, uint32_t kind);  // null for family A
    uint32_t (*test3)(uint32_t flag, uint32_t channel, uint32_t value);
    uint32_t (*test4)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    uint32_t (*test5)(void);
    uint32_t (*test6)(uint32_t channel);
};
extern const BT_ControllerOps BT_ControllerOpsA;  // manufacturer 15
extern const BT_ControllerOps BT_ControllerOpsB;  // manufacturer 13
inline constexpr uint16_t BT_MANUFACTURER_A = 15;
inline constexpr uint16_t BT_MANUFACTURER_B = 13;
// The record of the detected family, kept for the rest of the run; null
// before the first identification or after an unknown controller.
const BT_ControllerOps* BT_SelectedControllerOps(void);

// The initialisation scripts (generated, see tools/bt_scripts/).
inline constexpr uint32_t BT_INIT_SCRIPT_A_BYTES = 17514;
inline constexpr uint32_t BT_INIT_SCRIPT_B_BYTES = 8931;
extern const uint8_t BT_InitScriptA[BT_INIT_SCRIPT_A_BYTES];
extern const uint8_t BT_InitScriptB[BT_INIT_SCRIPT_B_BYTES];

// Builds the packet and exchanges it; fatal stop for an OGF above 63, an
// OCF above 0x3FF or parameters missing.
bool BT_HciSendCommand(const BT_HciCommand* command, uint8_t* out, uint32_t out_size);
// Writes 0x01 + packet, reads the 7-byte command-complete head and (with an
// out buffer) the return parameters; every malformed answer is a fatal stop
// with the offending byte as its code. True when the status is 0.
bool BT_HciExchange(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t out_size);
uint32_t BT_HciReset(void);
uint32_t BT_HciReadRaw(uint8_t* buffer, uint32_t n);
// Power state 3: reset, identify, load the script, raise event 4; an unknown
// controller answers the pending start callbacks with 7 instead.
void BT_IdentifyAndInitController(void);
// One command through the running stack (3000 ms); any failure is a fatal
// stop.
void BT_HciVendorCommand(uint32_t ignored, uint16_t opcode, const uint8_t* params, uint8_t length);

// Family operations.
uint32_t BT_SendInitScript(void);
uint32_t BT_SendInitScriptB(void);
uint32_t BT_SetControllerAddress(void);
uint32_t BT_SetControllerAddressB(void);
uint32_t BT_SetControllerOptionB(uint32_t ignored, uint32_t kind);
uint32_t BT_RfTestA3(uint32_t flag, uint32_t channel, uint32_t ignored);
uint32_t BT_RfTestA4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t BT_RfTestA5(void);
uint32_t BT_RfTestA6(uint32_t channel);
uint32_t BT_RfTestB3(uint32_t flag, uint32_t channel, uint32_t value);
uint32_t BT_RfTestB4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
uint32_t BT_RfTestB5(void);
uint32_t BT_RfTestB6(uint32_t channel);

// Back to power-on: no family detected, option byte 7.
void BT_HciResetForTest(void);
}
