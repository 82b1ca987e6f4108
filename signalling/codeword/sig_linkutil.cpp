// Whitening, the link CRC-16 and the rendezvous (see the header).
#include "signalling/codeword/sig_linkutil.h"

#include <array>

#include <cyg/kernel/kapi.h>

#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// The whitening bytes: the output of the 9-bit maximal-length sequence
// x^9 + x^5 + 1 from the all-ones state, eight bits a byte, first bit in
// the byte's top bit.
constexpr std::array<uint8_t, SIG_WHITENING_BYTES> WhiteningBytes() {
    std::array<uint8_t, SIG_WHITENING_BYTES> b{};
    uint16_t state = 0x1FF;
    for (uint8_t& byte : b) {
        for (int i = 0; i < 8; ++i) {
            const auto out = static_cast<uint8_t>(state & 1u);
            const auto feedback = static_cast<uint16_t>((state ^ (state >> 5)) & 1u);
            state = static_cast<uint16_t>(state >> 1 | feedback << 8);
            byte = static_cast<uint8_t>(byte << 1 | out);
        }
    }
    return b;
}

constexpr std::array<uint16_t, SIG_WHITENING_WORDS> WhiteningWords() {
    constexpr auto bytes = WhiteningBytes();
    std::array<uint16_t, SIG_WHITENING_WORDS> w{};
    for (uint32_t k = 0; k < SIG_WHITENING_WORDS; ++k) {
        w[k] = static_cast<uint16_t>(bytes[2 * k % SIG_WHITENING_BYTES] << 8 |
                                     bytes[(2 * k + 1) % SIG_WHITENING_BYTES]);
    }
    return w;
}

constexpr auto kWhitening = WhiteningWords();

uint16_t g_tx_cursor;
uint16_t g_rx_cursor;

uint16_t Whiten(uint16_t& cursor, uint16_t word) {
    const auto out = static_cast<uint16_t>(word ^ kWhitening[cursor]);
    cursor = static_cast<uint16_t>(cursor + 1 == SIG_WHITENING_WORDS ? 0 : cursor + 1);
    return out;
}

constexpr uint16_t Swap(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

// The reflected table of polynomial 0x8005 (0xA001 reflected), each entry
// with its bytes exchanged.
constexpr std::array<uint16_t, 256> CrcTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        auto c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 1u ? (c >> 1) ^ 0xA001 : c >> 1);
        t[i] = Swap(c);
    }
    return t;
}

constexpr auto kCrcTable = CrcTable();

cyg_sem_t g_peer_sem;

void PeerWaitExpired(void) { SYSERR_Fatal(0, 0, SYSERR_HERE()); }

}  // namespace

extern "C" {

void SIG_ResetTxWhitening(void) { g_tx_cursor = 0; }
void SIG_ResetRxWhitening(void) { g_rx_cursor = 0; }
uint16_t SIG_WhitenTxWord(uint16_t word) { return Whiten(g_tx_cursor, word); }
uint16_t SIG_WhitenRxWord(uint16_t word) { return Whiten(g_rx_cursor, word); }
const uint16_t* SIG_WhiteningWords(void) { return kWhitening.data(); }

uint16_t SIG_FrameCrc16(const uint8_t* data, uint32_t length) {
    // The register is kept byte-exchanged throughout, as the table is.
    uint16_t s = 0xFFFF;
    for (uint32_t i = 0; i < length; ++i) {
        s = static_cast<uint16_t>((s & 0xFFu) << 8 ^ kCrcTable[((s >> 8) ^ data[i]) & 0xFFu]);
    }
    return static_cast<uint16_t>(s ^ 0xFFFF);
}

void SIG_WaitPeerSignal(void) {
    OS_Timer* guard = OS_TimerCreateCall(&PeerWaitExpired);
    OS_TimerStart(guard, SIG_PEER_WAIT_MS);
    cyg_semaphore_init(&g_peer_sem, 0);
    cyg_semaphore_wait(&g_peer_sem);
    cyg_semaphore_destroy(&g_peer_sem);
    OS_TimerDelete(&guard);
}

void SIG_PostPeerSignal(void) {
    cyg_count32 count = 0;
    cyg_semaphore_peek(&g_peer_sem, &count);
    if (count == 0) cyg_semaphore_post(&g_peer_sem);
}
}
