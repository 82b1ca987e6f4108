// DMR voice PDU machine of implementation A (service types 0 and 13): the
// voice transmission (LC headers, PI header, voice on and off at the DSP,
// terminator), the embedded-LC supply per superframe with its rotation of
// queued and table LCs, the 8-entry LC queue, and the voice receiver of
// PI headers, LC headers, terminators and embedded LCs.
// Everything runs in the "CP task" (the LC queue also from code outside
// every task).
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

// An LC record of the queue and of the embedded-LC table: u32 kind (bytes
// 0-3), the 9 LC bytes (4-12), the 5-bit checksum (13), the rest unused.
inline constexpr uint32_t DMR_L2_LC_RECORD_BYTES = 32;
inline constexpr uint32_t DMR_L2_LC_QUEUE_ENTRIES = 8;
inline constexpr uint32_t DMR_L2_EMBEDDED_RECORDS = 4;
inline constexpr uint32_t DMR_L2_LC_KIND_EMBEDDED = 12;
inline constexpr uint32_t DMR_L2_LC_KIND_NONE = 255;

// Voice states.
enum : uint32_t {
    DMR_L2_VOICE_IDLE = 0,
    DMR_L2_VOICE_HEADERS_PENDING = 1,
    DMR_L2_VOICE_HEADERS = 2,
    DMR_L2_VOICE_PI_SENT = 3,
    DMR_L2_VOICE_STARTING = 4,
    DMR_L2_VOICE_ON = 5,
    DMR_L2_VOICE_STOPPING = 6,
    DMR_L2_VOICE_TERMINATOR = 7,
};

// What tests read of the voice machine.
struct DMR_L2VoiceMachineState {
    uint32_t state;
    uint16_t header_counter;
    uint16_t offset;
    uint8_t embedded_counter;
    uint8_t mode;
    uint16_t last_handle;
    uint8_t pending;              // embedded-LC table record 0 due
    uint8_t reception;            // voice reception flag
    uint32_t lc_queue_count;
    uint32_t embedded_count;      // embedded-LC table records set
};

extern "C" {
// ---- transmission (data-link step and init of types 0 and 13)
void DMR_L2VoiceInit(DMR_L2Request* request);
uint32_t DMR_L2VoiceStep(DMR_L2Request* request, uint32_t event);
// 0 idle; a voice transmission runs otherwise.
uint32_t DMR_L2VoiceState(void);
// Slot 7: the stop completion handed to the voice machine (a second one
// replaces the first, reported).
void DMR_L2VoiceSetStopCompletion(DMR_L2Completion* completion);
// Once per voice superframe (the MAC adapter's LC request).
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number);

// ---- LC queue and embedded-LC table (slots 10, 11, 13 of implementation A)
void DMR_L2LcQueueAdd(const void* first, const void* second);
void DMR_L2LcQueueClear(void);
void DMR_L2EmbeddedLcSet(const void* records, uint32_t count);
bool DMR_L2LcQueueRoom(uint32_t count);
// Pushes one entry (kind, 32-byte record); false when full (reported).
bool DMR_L2LcQueuePush(uint32_t kind, const uint8_t record[DMR_L2_LC_RECORD_BYTES]);
// Pops the first entry into kind/record; false when empty.
bool DMR_L2LcQueuePop(uint32_t* kind, uint8_t record[DMR_L2_LC_RECORD_BYTES]);

// ---- reception (burst types 0, 1, 2, 12)
uint32_t DMR_L2VoiceReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// Open: idle, the open's mode kept for the embedded-LC rotation.
void DMR_L2VoiceReset(uint32_t mode);
const DMR_L2VoiceMachineState* DMR_L2GetVoiceState(void);
void DMR_L2SetVoiceStateForTest(uint32_t state);
}
