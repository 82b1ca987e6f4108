// The accelerometer driver: configured once, 50 ms to settle, then each poll
// averages the samples waiting in the FIFO and returns the motion events.
#include "drivers/accel.h"

#include "drivers/spibus.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs a small state machine in g_state: the start only requests, the first poll writes the
// configuration and starts a timer, and the expiry makes the sensor ready through a call in the
// "IO_HI task". Later polls drain the FIFO into one negated average and translate the interrupt
// bits into event bits.
constexpr uint32_t kNotStarted = 0, kStartRequested = 1, kSettling = 2, kReady = 3;
constexpr uint8_t kFifoStatus = 0x39;
constexpr uint8_t kDataX0 = 0x32;
constexpr uint8_t kIntSource = 0x30;
constexpr uint32_t kSettleMs = 50;

constexpr int16_t kLimits[8] = {-512, 511, 231, 221, 195, 180, 146, 128};

// length counts the leading address byte, so a length of 2 writes one register.
struct ConfigWrite {
    uint8_t length;
    uint8_t bytes[11];
};
constexpr ConfigWrite kConfig[8] = {
    {2, {0x38, 0x96}},
    {2, {0x38, 0x96}},
    {2, {0x2C, 0x0A}},
    {2, {0x31, 0x00}},
    {2, {0x2D, 0x08}},
    {2, {0x1D, 0x30}},
    {11, {0x61, 0x20, 0x20, 0x80, 0x0A, 0x02, 0x01, 0xFF, 0x05, 0x14, 0x07}},
    {2, {0x2E, 0xFF}},
};

struct EventBit {
    uint8_t source;
    uint32_t event;
};
constexpr EventBit kEvents[8] = {
    {0x04, 0x4},      {0x08, 0x800},     {0x10, 0x1000},     {0x20, 0x200000},
    {0x40, 0x400000}, {0x01, 0x1000000}, {0x02, 0x2000000}, {0x80, 0x80000000},
};

volatile uint32_t g_state;
OS_Timer* g_settle_timer;

void SettledInIoHi(void*) {
    OS_TimerDelete(&g_settle_timer);
    g_state = kReady;
}

void SettleExpired(void) { OS_PostCall(OS_TASK_IO_HI, &SettledInIoHi); }

uint8_t ReadByte(uint8_t reg) {
    // Byte 0 arrives while the address goes out; the register value is byte 1.
    uint8_t b[2];
    ACC_ReadRegisters(reg, b, 1);
    return b[1];
}

}  // namespace

extern "C" {

void ACC_Start(ACC_Limits* limits) {
    if (g_state != kNotStarted) return;
    g_state = kStartRequested;
    for (uint32_t i = 0; i < 8; ++i) limits->value[i] = kLimits[i];
}

void ACC_ReadRegisters(uint32_t reg, uint8_t* buffer, uint32_t count) {
    // The end of the range must lie in 30 to 58: the sample read gives 0x32 + 6 = 56, the FIFO
    // status 0x39 + 1 = 58. buffer needs count + 1 bytes.
    if (reg + count < 30 || reg + count > 58) SYSERR_Fatal(reg, count, SYSERR_CALLER());
    uint8_t tx[64] = {static_cast<uint8_t>(reg | 0xC0)};
    SPIBUS_Transfer(tx, buffer, count + 1, SPIBUS_DEV_ACCEL);
}

uint32_t ACC_Poll(int16_t* xyz, uint32_t* events) {
    switch (g_state) {
    case kNotStarted:
        return ACC_RESULT_NOT_READY;
    case kStartRequested:
        for (const ConfigWrite& w : kConfig) SPIBUS_Transfer(w.bytes, nullptr, w.length, SPIBUS_DEV_ACCEL);
        if (g_settle_timer == nullptr) g_settle_timer = OS_TimerCreate(&SettleExpired);
        if (g_settle_timer != nullptr) {
            // Set before the timer starts; set afterwards, it could overwrite kReady and leave the
            // poll settling for good.
            g_state = kSettling;
            OS_TimerStart(g_settle_timer, kSettleMs);
        } else {
            g_state = kReady;
        }
        return ACC_RESULT_SETTLING;
    case kSettling:
        return ACC_RESULT_SETTLING;
    default:
        break;
    }
    const uint32_t entries = ReadByte(kFifoStatus) & 0x3F;
    // Returns with xyz and events unwritten and the interrupt source unread.
    if (entries == 0) return ACC_RESULT_EMPTY;
    int32_t sum[3] = {0, 0, 0};
    for (uint32_t e = 0; e < entries; ++e) {
        uint8_t b[7];
        // One six-byte read keeps the three axes from the same sample.
        ACC_ReadRegisters(kDataX0, b, 6);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            sum[axis] += static_cast<int16_t>(static_cast<uint16_t>(b[1 + 2 * axis] | (b[2 + 2 * axis] << 8)));
        }
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // The division truncates toward zero before the sign flips: a sum of -7 over 2 entries
        // gives -3, stored as 3.
        xyz[axis] = static_cast<int16_t>(-(sum[axis] / static_cast<int32_t>(entries)));
    }
    const uint8_t source = ReadByte(kIntSource);
    uint32_t word = 0;
    for (const EventBit& e : kEvents) {
        // Several bits can combine: source 0x0C gives 0x804.
        if (source & e.source) word |= e.event;
    }
    *events = word;
    return ACC_RESULT_DATA;
}

uint32_t ACC_GetState(void) { return g_state; }

void ACC_ResetForTest(void) {
    g_state = kNotStarted;
    g_settle_timer = nullptr;
}

}  // extern "C"
