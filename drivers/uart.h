// UART ports: the three serial channels of the board's FIFO block as port
// objects, with the receive rings filled by the vector-12 service routine.
// Open, read and write: any task (under the scheduler lock); the receive
// records and notifications run in the vector-12 interrupt and its deferred
// routines.
#pragma once

#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "drivers/port.h"

inline constexpr uint32_t UART_PORTS = 3;
inline constexpr uint32_t UART_RX_RING = 600;
inline constexpr uint32_t UART_TX_RING = 1200;
inline constexpr uint32_t UART_NO_CHANNEL = 3;
inline constexpr uint32_t UART_NO_LINE = 21;
inline constexpr uint32_t UART_CONTEXT_TX = 33;  // transmit-space callbacks
inline constexpr uint32_t UART_CONTEXT_RX = 34;  // receive callbacks

inline constexpr uint32_t UART_STATUS_REG = 0x80000104;  // + 4c
inline constexpr uint32_t UART_BAUD_REG = 0x8000012C;    // + 4c
inline constexpr uint32_t UART_DATA_REG = 0x80000138;    // + 4c
inline constexpr uint32_t UART_STATUS_RX_EMPTY = 0x02;
inline constexpr uint32_t UART_STATUS_TX_EMPTY = 0x08;
inline constexpr uint32_t UART_STATUS_TX_LOW = 0x20;
inline constexpr uint32_t HAL_BOARD_CONFIG_REG = 0x80000198;
inline constexpr uint32_t HAL_BOARD_CONFIG_PORT2_CHANNEL = 0x800;

// Error codes.
inline constexpr uint32_t FIFO_ERR_BEFORE_SETUP = 1070;
inline constexpr uint32_t FIFO_ERR_COUNT = 1163;
inline constexpr uint32_t UART_ERR_SHORT_BLOCKING_READ = 1022;
inline constexpr uint32_t UART_ERR_RTSCTS_AT_460800 = 1228;
inline constexpr uint32_t UART_ERR_NOT_A_TASK = 282;
inline constexpr uint32_t UART_ERR_RX_COUNT_ZERO = 708;
inline constexpr uint32_t UART_ERR_RX_NULL_CALLBACK = 707;
inline constexpr uint32_t UART_ERR_TX_ARGS = 781;

typedef void FIFO_RxCallback(uint32_t argument, uint32_t count, uint32_t match, uint32_t fifo_empty,
                             uint32_t fifo_low);

// One per hardware channel, shared with the service routine: changed only
// with interrupts masked.
struct FIFO_RxRecord {
    FIFO_RxCallback* callback;  // null = channel not registered
    uint8_t* start;             // null = record free
    uint8_t* end;               // last byte of the ring
    uint32_t size;
    uint8_t* read;
    uint8_t* write;
    uint32_t count;
    uint8_t overflow;
    uint32_t argument;
    uint8_t match_enable;
    uint8_t match1, match2;
    uint32_t match_flag;  // 1 or 2: the match byte last seen since the last deferred call
};

struct FIFO_HardwareRow {
    uint32_t irq_bit;
    uint32_t baud_index, status_index, tx_index, rx_index;  // address 0x80000100 + 4i
};
extern const FIFO_HardwareRow FIFO_HARDWARE_ROWS[3];

extern "C" {
uint32_t HAL_SerialChannelOfPort(uint32_t index);

uint32_t FIFO_RegisterChannel(uint32_t channel, uint32_t argument, uint8_t* start, uint8_t* end,
                              FIFO_RxCallback* callback);
void FIFO_ReleaseChannel(uint32_t channel);
uint32_t FIFO_RxCount(uint32_t channel);
uint32_t FIFO_ReadRing(uint32_t channel, uint32_t length, uint8_t* buffer);
uint32_t FIFO_FlushRing(uint32_t channel);
void FIFO_SetMatchBytes(uint32_t channel, uint8_t byte1, uint8_t byte2);
void FIFO_ClearMatchBytes(uint32_t channel);
const FIFO_RxRecord* FIFO_GetRecord(uint32_t channel);
// The serial part of the vector-12 service routine: drains every registered
// channel whose receive FIFO holds bytes; returns the channel bits that had data.
uint32_t FIFO_DrainChannels(void);
// Deferred handler of a channel (kernel DSR, data = hardware channel).
void FIFO_ChannelDsr(cyg_vector_t vector, cyg_ucount32 count, cyg_addrword_t channel);
// Tells the serial records that the interrupt set-up was made (or, for a
// new boot in tests, not yet).
void FIFO_SetInterruptsReady(bool ready);

void UART_InitAll(void);
// Whether UART_InitAll has run (ports can be opened).
bool UART_IsInitialised(void);
void UART_SetFlowLines(uint32_t rts_line, uint32_t cts_line);
void UART_RxEvent(uint32_t index, uint32_t count, uint32_t match, uint32_t fifo_empty, uint32_t fifo_low);
void PORT_SetTxDelay(PORT_Port* port, uint16_t ms);
// Start state of the module (a new boot in tests).
void UART_ResetForTest(void);
}
