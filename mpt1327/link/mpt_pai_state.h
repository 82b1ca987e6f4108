// The codeword interface's state, shared by its receive side
// (mpt_pai.cpp) and transmit side (mpt_pai_tx.cpp). Module-private.
#pragma once

#include <cstdint>

struct OS_Timer;

namespace mpt_pai {

struct Held {
    uint8_t* block;   // heap block, null = free
    uint32_t length;  // bytes
};

// What the assembly block becomes.
enum class Assembly : uint8_t { None, Stream, Insert, Traffic };

struct State {
    uint8_t active;
    OS_Timer* tickTimer;
    OS_Timer* flagTimer;
    OS_Timer* pacingTimer;
    uint16_t lockCount;
    uint8_t* assembly;
    uint32_t assemblyLength;    // bytes written, header included
    uint32_t assemblyCapacity;  // bytes allocated at the first segment
    Assembly assemblyKind;
    uint16_t assemblyChannel;
    Held streams[4];
    Held inserts[4];
    uint8_t insertCount;
    Held traffic[4];
    uint8_t trafficWrite, trafficRead, trafficCount;
    uint8_t lastTraffic[3];  // flags byte, channel low byte, level byte
    Held tx[8];
    uint8_t txWrite, txRead, txCount;
    uint16_t channel;
    uint8_t linkFlags;
    uint16_t matchedSync;
    uint8_t syncMode;
    uint16_t sync1, sync2;
    uint8_t status;
    uint8_t errorPosition;
    int16_t level;  // tenths of dBm
};

// Link flags.
inline constexpr uint8_t kTransmitting = 0x01;
inline constexpr uint8_t kControlMode = 0x02;
inline constexpr uint8_t kReceiverOn = 0x10;
inline constexpr uint8_t kSynchronised = 0x20;

// Channel status.
inline constexpr uint8_t kCarrier = 0x01;
inline constexpr uint8_t kHasStream = 0x02;
inline constexpr uint8_t kData = 0x04;
inline constexpr uint8_t kInject = 0x08;

extern State g;

// Posts the call-message that runs fn in the "MPT_PAI task" (timer expiries).
void PostToPai(void (*fn)(void*));

}  // namespace mpt_pai
