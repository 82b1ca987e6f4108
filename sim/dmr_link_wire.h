// The far end's side of the external link's wire: the bit-packed messages
// of the layer-2 records (bit 0 the most significant bit of byte 0: type,
// length, then the body), each carried as one line of lower-case hex digit
// pairs ended by CR. The equipment decodes what the radio sends (types 1,
// 2, 4, 5, 8) into the radio's record images and encodes what it answers
// (types 3, 6, 7, 9) from them. Host code, written from the link's message
// tables; it shares nothing with the radio's encoder.
//
// Record images (big-endian, fields in the narrowest whole bytes, 24-bit
// fields in a 32-bit word):
//   1 (8):   address @0, value @4, field A @6, field B @7
//   2, 5 (6): address @0, value @4
//   4 (28):  address @0, value @4, first present @6, second present @7,
//            field @8, 8-bit field @9, first block @10, second block @19
//   8 (48):  address @0, value @4, 4-bit @6, 4-bit @7, flags (bits 66, 67)
//            @8, @9, 2-bit @10, flags (bits 70, 71) @11, @12, second
//            address @16, 8-bit @20, payload @21 (24), payload length @45
//   3 (6):   value @0, 8-bit @2, value @4
//   6, 7 (13): value @0, value @2, block @4 (9)
//   9 (33):  value @0, 4-bit @2, 2-bit @3, flag @4, flag @5, value @6,
//            payload @8 (24), count @32
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The wire message of a record the equipment sends (3, 6, 7, 9); empty for
// any other type or a record of the wrong size. A type-9 count above 24
// sends 24 payload bytes.
std::vector<uint8_t> DmrLinkWireEncode(uint8_t type, const std::vector<uint8_t>& record);

// The record image of a message the radio sent (1, 2, 4, 5, 8); false for
// another type, a length byte other than the message's size or a message
// shorter than its type's.
bool DmrLinkWireDecode(const std::vector<uint8_t>& message, uint8_t* type, std::vector<uint8_t>* record);

// The hex line of a message: two lower-case digits a byte, then CR.
std::string DmrLinkWireLine(const std::vector<uint8_t>& message);

// Collects received characters into messages: a line ends with CR or '#';
// a line with an odd number of digits or any other character is dropped.
class DmrLinkLineReader {
public:
    std::vector<std::vector<uint8_t>> Feed(const uint8_t* bytes, size_t count);

private:
    std::string digits_;
    bool bad_ = false;
};

}  // namespace sim
