// TEA (Tiny Encryption Algorithm) block encipherment.
//
// A block is 8 bytes holding two 32-bit words most significant byte first; a
// key is 16 bytes holding four such words. The cipher runs on the words as
// unsigned 32-bit numbers, so the same bytes give the same cipher text on a
// little-endian host as on the big-endian target. Keys and blocks always come
// from the caller; nothing is kept here. Reentrant.
#pragma once

#include <cstdint>

extern "C" {
// Enciphers one 8-byte block in place under a 16-byte key (32 cycles,
// delta 0x9E3779B9) and returns block.
uint8_t* UTIL_TeaEncryptBlock(uint8_t* block, const uint8_t* key);
// The same on words already in numeric form: v[0] and v[1] are the block's
// first and second word, k[0..3] the key words.
void UTIL_TeaEncryptWords(uint32_t* v, const uint32_t* k);
}
