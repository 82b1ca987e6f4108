// Port objects: one uniform byte-stream interface over the UART channels,
// the in-memory pipe and broadcast group, and the network socket ports.
//
// A port object starts with the PORT_Port header; users call the PORT_*
// dispatchers, which check the object and forward to its kind's table.
// Users never block (the Bluetooth controller link excepted): they arm a
// one-shot notification and read or write from its callback.
// Dispatchers: any task; the notifications run in the task or deferred
// routine that moves the bytes (the UART's receive interrupt, a writer).
#pragma once

#include <cstdint>

#include "system/os_timer.h"

inline constexpr uint16_t PORT_MAGIC_OPEN = 0xAB1E;
inline constexpr uint16_t PORT_MAGIC_CLOSING = 0xDEAD;
inline constexpr uint16_t PORT_TRIGGER_MAGIC = 0x5327;
inline constexpr uint16_t PORT_TRIGGER_DESTROYED = 0xACD8;
inline constexpr uint16_t PORT_LEVEL_FULL = 0xFFFF;  // threshold: level must equal capacity
inline constexpr uint16_t PORT_RX_NOTIFY_MAX = 600;
inline constexpr uint16_t PORT_TX_NOTIFY_MAX = 1200;

// Baud-rate codes (the value of the UART's baud register).
enum : uint32_t {
    PORT_BAUD_2400 = 1,
    PORT_BAUD_4800 = 2,
    PORT_BAUD_9600 = 3,
    PORT_BAUD_14400 = 4,
    PORT_BAUD_19200 = 5,
    PORT_BAUD_28800 = 6,
    PORT_BAUD_115200 = 7,
    PORT_BAUD_38400 = 8,
    PORT_BAUD_56000 = 9,
    PORT_BAUD_230400 = 10,
    PORT_BAUD_460800 = 11,
};
// The bit rate of a code; any other code is shown as 1200 bit/s.
extern "C" uint32_t PORT_BaudRate(uint32_t code);

enum : uint32_t { PORT_FLOW_NONE = 0, PORT_FLOW_XONXOFF = 1, PORT_FLOW_RTSCTS = 2 };

struct PORT_Settings {
    uint32_t baud_code;    // default 5 (19200 bit/s)
    uint32_t flow_mode;    // PORT_FLOW_*
    uint8_t xon;           // 0x11
    uint8_t xoff;          // 0x13
    uint16_t tx_delay_ms;  // transmit start delay, spent once per setting
};
static_assert(sizeof(PORT_Settings) == 12);
inline constexpr PORT_Settings PORT_DEFAULT_SETTINGS = {5, 0, 0x11, 0x13, 0};

typedef void PORT_Callback(uint32_t port_id);

struct PORT_Port;
struct PORT_Ops {
    void (*get_settings)(PORT_Port*, PORT_Settings*);                        // 0
    void (*set_settings)(PORT_Port*, const PORT_Settings*);                  // 1
    uint32_t (*rx_count)(PORT_Port*);                                        // 2
    uint32_t (*tx_space)(PORT_Port*);                                        // 3
    void (*flush_rx)(PORT_Port*);                                            // 4
    uint32_t (*read)(PORT_Port*, uint8_t*, uint16_t);                        // 5
    uint32_t (*write)(PORT_Port*, const uint8_t*, uint16_t);                 // 6
    void (*cancel_rx_notify)(PORT_Port*);                                    // 7
    void (*notify_rx)(PORT_Port*, uint16_t count, uint16_t timeout_ms, PORT_Callback*);  // 8
    void (*notify_tx)(PORT_Port*, uint16_t count, PORT_Callback*);           // 9
    uint32_t (*get_id)(PORT_Port*);                                          // 10
    void (*notify_settings)(PORT_Port*, PORT_Callback*);                     // 11
    void (*close)(PORT_Port*);                                               // 12
    void (*set_tx_delay)(PORT_Port*, uint16_t ms);                           // 13
    uint32_t (*read_blocking)(PORT_Port*, uint8_t*, uint16_t);               // 14
    uint32_t (*write_blocking)(PORT_Port*, const uint8_t*, uint16_t);        // 15
    void (*abort_blocking)(PORT_Port*);                                      // 16
    void (*write_to_ports)(PORT_Port*, PORT_Port** list, uint8_t count);     // 17
};

struct PORT_Port {
    uint16_t magic;  // PORT_MAGIC_OPEN, PORT_MAGIC_CLOSING once closing
    uint32_t id;     // the opener's identifier, handed to every callback
    const PORT_Ops* ops;
};

// Level watermark with an optional timeout and a one-shot callback.
struct PORT_LevelTrigger {
    uint16_t magic;
    uint16_t timeout_ms;
    uint16_t threshold;
    uint16_t level;
    uint16_t capacity;
    PORT_Callback* callback;  // null = not armed
    uint32_t user;
    OS_Timer* timer;
};

// Error codes.
inline constexpr uint32_t PORT_ERR_RX_CALLBACK = 218;
inline constexpr uint32_t PORT_ERR_TX_CALLBACK = 235;
inline constexpr uint32_t PORT_ERR_SETTINGS_CALLBACK = 311;

extern "C" {
void PORT_InitHeader(PORT_Port* port, uint32_t id, const PORT_Ops* ops);

void PORT_GetSettings(PORT_Port* port, PORT_Settings* out);
void PORT_SetSettings(PORT_Port* port, const PORT_Settings* settings);
uint16_t PORT_GetRxCount(PORT_Port* port);
uint16_t PORT_GetTxSpace(PORT_Port* port);
void PORT_FlushRx(PORT_Port* port);
uint16_t PORT_Read(PORT_Port* port, uint8_t* buffer, uint16_t length);
uint16_t PORT_Write(PORT_Port* port, const uint8_t* data, uint16_t length);
void PORT_CancelRxNotify(PORT_Port* port);
void PORT_NotifyRxAvailable(PORT_Port* port, uint16_t count, uint16_t timeout_ms, PORT_Callback* callback);
void PORT_NotifyTxSpace(PORT_Port* port, uint16_t count, PORT_Callback* callback);
uint32_t PORT_GetId(PORT_Port* port);
void PORT_NotifySettingsChange(PORT_Port* port, PORT_Callback* callback);
void PORT_Close(PORT_Port** port);
uint16_t PORT_ReadBlocking(PORT_Port* port, uint8_t* buffer, uint16_t length);
uint16_t PORT_WriteBlocking(PORT_Port* port, const uint8_t* data, uint16_t length);
void PORT_AbortBlocking(PORT_Port* port);
void PORT_WriteToPorts(PORT_Port** list, uint8_t count);

void PORT_LevelTriggerInit(PORT_LevelTrigger* trigger, uint16_t capacity);
void PORT_LevelTriggerArm(PORT_LevelTrigger* trigger, PORT_Callback* callback, uint16_t timeout_ms,
                          uint16_t threshold, uint32_t user);
void PORT_LevelTriggerSetLevel(PORT_LevelTrigger* trigger, uint16_t level);
void PORT_LevelTriggerCancel(PORT_LevelTrigger* trigger);
void PORT_LevelTriggerDestroy(PORT_LevelTrigger* trigger);
void PORT_LevelTriggerOnTimeout(uint32_t* trigger_address);

// Openers: 0 with the object in *out, or 1 (out cleared) when refused.
uint32_t PORT_OpenUart(uint32_t index, PORT_Port** out, uint32_t port_id);
uint32_t PORT_OpenPipe(uint32_t port_id, PORT_Port** out);
uint32_t PORT_OpenBroadcast(uint32_t port_id, PORT_Port** out);
uint32_t PORT_OpenSocket(uint32_t index, PORT_Port** out, uint32_t port_id, uint32_t kind, uint32_t address,
                         uint16_t port);
}
