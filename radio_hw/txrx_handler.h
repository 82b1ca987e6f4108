// The records through which the transceiver controller hands the radio
// between protocol personalities: the mode descriptor a client supplies with
// a mode change, and the operations a protocol handler registers for its
// radio kind (slots 0..3). A null operation is skipped by the controller.
// Records only; the controller calls the operations in the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint16_t IOTXRX_SLOT_NONE = 5;
inline constexpr uint32_t IOTXRX_HANDLER_ACTIVATED = 11;
inline constexpr uint32_t IOTXRX_HANDLER_DEACTIVATED = 12;

// What a client asks for with a mode change (fields in order).
struct IOTXRX_ModeDescriptor {
    uint32_t kind;            // radio kind 0..3
    uint32_t bandwidth;       // receive filter setting and transmit bandwidth
    uint16_t value;           // not used by the controller
    uint32_t rx_frequency;    // Hz
    uint8_t spur_flag;
    uint8_t second_flag;
    uint8_t tx_present;       // 0: the transmit part is ignored
    uint32_t tx_frequency;    // Hz
    uint32_t power_level;     // 0..5
    uint32_t value_c;         // kept for call processing
    uint8_t timeout_enabled;
    uint16_t timeout_s;       // 0 = no time-out
    uint16_t lockout_s;       // 0 = none
    uint32_t hook_a;
    uint32_t hook_b;
};

// A value handed to a handler that is either a handler record (its
// partner's) or the slot number IOTXRX_SLOT_NONE.
typedef uintptr_t IOTXRX_HandlerArg;

// The operations a protocol handler registers (fields in order).
struct IOTXRX_ProtocolHandler {
    uint16_t partner_slot;  // IOTXRX_SLOT_NONE = none
    // Confirmed by IOTXRX_HandlerReport (slot, 11, value), once.
    void (*activate)(const IOTXRX_ModeDescriptor* descriptor);
    // Partner record or IOTXRX_SLOT_NONE; confirmed by (slot, 12, value), once.
    void (*deactivate)(IOTXRX_HandlerArg partner);
    IOTXRX_HandlerArg (*enter)(IOTXRX_HandlerArg value);
    void (*leave)(const IOTXRX_ProtocolHandler* record);
    void (*unused[3])(void);
    void (*radio_off)(void);
    uint8_t (*busy)(uint32_t zero);  // 1 while a mode change must be refused
    void (*notice)(uint32_t value);
    void (*lock_notice)(uint32_t is_current, uint32_t source, uint32_t not_locked);
};
