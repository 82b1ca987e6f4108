// Small utilities of the signalling side:
// - the whitening sequence of the framed serial link to an external device
//   (a fixed sequence of 147 bytes, the same at both ends), with one
//   transmit and one receive cursor; whitening and de-whitening are the
//   same XOR;
// - that link's CRC-16 (CRC-16/USB, returned with its two bytes exchanged);
// - a rendezvous with which one task waits at most 2000 ms for another
//   task's signal (a wait not released in time is a fatal stop).
// Any task; the whitening cursors are not locked (one link, one task), and
// SIG_WaitPeerSignal blocks, so it runs only in a task.
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_WHITENING_BYTES = 147;
inline constexpr uint32_t SIG_WHITENING_WORDS = 147;  // the byte sequence twice over
inline constexpr uint32_t SIG_PEER_WAIT_MS = 2000;

extern "C" {
// ---- whitening (each cursor serves one direction of one link; no locking)
void SIG_ResetTxWhitening(void);
void SIG_ResetRxWhitening(void);
// word XOR the sequence word at the cursor; the cursor advances (146 wraps to 0).
uint16_t SIG_WhitenTxWord(uint16_t word);
uint16_t SIG_WhitenRxWord(uint16_t word);
// The sequence as stored: word k holds bytes 2k and 2k+1 of the doubled byte
// sequence, high byte first.
const uint16_t* SIG_WhiteningWords(void);

// ---- CRC-16/USB of length bytes with its two bytes exchanged: written
// big-endian behind the data it puts the checksum's low byte first. An
// empty input gives 0.
uint16_t SIG_FrameCrc16(const uint8_t* data, uint32_t length);

// ---- rendezvous (one waiting task at a time). The wait starts the 2000 ms
// guard, then sets the semaphore to 0 and blocks on it: a post made before
// the wait begins is not kept. A post wakes the waiter and never leaves the
// count above 1.
void SIG_WaitPeerSignal(void);
void SIG_PostPeerSignal(void);
}

// The names the framed device link uses for the same cursors (the argument
// of the resets is ignored).
inline void SIG_WhitenResetTx(uint32_t) { SIG_ResetTxWhitening(); }
inline void SIG_WhitenResetRx(uint32_t) { SIG_ResetRxWhitening(); }
inline uint16_t SIG_WhitenTx(uint16_t word) { return SIG_WhitenTxWord(word); }
inline uint16_t SIG_WhitenRx(uint16_t word) { return SIG_WhitenRxWord(word); }
