// One received message frame of the FFSK link through the message-send
// service's receive side: SDM_FormatReceivedFrame builds the "s" text frame
// from the frame's words (a first part, then any continuation), and
// SDM_AcceptAddressBlock takes an address block by its check word.
//
// Input: a flags byte (bit 0 the receive class 2, bit 1 the destination
// size is 8, too small), then the frame's words (two bytes each, high
// first; at most 300). The same bytes, up to 46, are the address block.
// The received buffer must never be written past its 146 bytes (guard bytes
// behind it stay), its text must stay terminated within its 134 bytes, and
// the kept address stays within 8 characters.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "data_services/rds_hold.h"
#include "data_services/sdm_send.h"
#include "system/be_bytes.h"

namespace {

constexpr uint32_t kBuffer = 146;
constexpr uint8_t kGuard = 0xA5;

const uint8_t* g_data;
size_t g_size;

void Body() {
    SDM_ResetSendService();
    RDS_ResetHold();
    if (g_size < 1) return;
    const uint8_t flags = g_data[0];
    const uint8_t* bytes = g_data + 1;
    const size_t n = g_size - 1;
    std::vector<uint16_t> words(n / 2 < SDM_FRAME_MAX_WORDS ? n / 2 : SDM_FRAME_MAX_WORDS);
    for (size_t i = 0; i < words.size(); ++i) words[i] = be::Get16(bytes + 2 * i);

    uint8_t buffer[kBuffer + 16];
    std::memset(buffer, kGuard, sizeof buffer);
    std::memset(buffer, 0, kBuffer);
    const uint32_t receive_class = (flags & 1u) != 0 ? 2 : 0;
    SDM_FormatReceivedFrame(static_cast<uint32_t>(words.size()), words.data(), buffer, 0, receive_class);
    SDM_FormatReceivedFrame(static_cast<uint32_t>(words.size()), words.data(), buffer, 1, receive_class);
    for (uint32_t i = kBuffer; i < sizeof buffer; ++i) {
        if (buffer[i] != kGuard) __builtin_trap();
    }
    if (std::memchr(buffer, 0, 134) == nullptr) __builtin_trap();

    char destination[16];
    std::memset(destination, kGuard, sizeof destination);
    const uint32_t size = (flags & 2u) != 0 ? 8 : 9;
    SDM_AcceptAddressBlock(bytes, static_cast<uint32_t>(n < 46 ? n : 46), destination, size);
    for (uint32_t i = 9; i < sizeof destination; ++i) {
        if (static_cast<uint8_t>(destination[i]) != kGuard) __builtin_trap();
    }
    if (std::strlen(SDM_GetKeptAddress()) > 8) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    fuzz::RunBare(Body, run);
    return 0;
}
