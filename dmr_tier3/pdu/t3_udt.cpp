#include "dmr_tier3/pdu/t3_udt.h"

extern "C" {

const T3_UdtFieldPos T3_UDT_POS_FIRST_FLAG = {1, 1};
const T3_UdtFieldPos T3_UDT_POS_DESTINATION = {17, 24};

void T3_DecodeUdtHeader(const uint8_t* buffer, T3_DecodedPdu* out) {
    (void)buffer;
    (void)out;
}
uint8_t T3_EncodeUdtHeader(T3_UdtFields* fields, uint8_t* buffer, uint8_t opcode) {
    (void)fields;
    (void)buffer;
    (void)opcode;
    return 0;
}
uint8_t T3_EncodeUdtHeader1B(void* fields, uint8_t* buffer) {
    return T3_EncodeUdtHeader(static_cast<T3_UdtFields*>(fields), buffer, T3_UDT_OP_UPLINK);
}
uint8_t T3_EncodeUdtHeader25(void* fields, uint8_t* buffer) {
    return T3_EncodeUdtHeader(static_cast<T3_UdtFields*>(fields), buffer, T3_UDT_OP_UPLINK_ALT);
}
void T3_DecodeUdtAppendedBlock(const uint8_t* buffer, T3_DecodedPdu* out) {
    (void)buffer;
    (void)out;
}
uint8_t T3_EncodeUdtAppendedBlock(void* fields, uint8_t* buffer) {
    (void)fields;
    (void)buffer;
    return 0;
}
uint8_t T3_UdtBlocksNeeded(uint32_t kind, uint32_t count, uint32_t lastByteBits) {
    (void)kind;
    (void)count;
    (void)lastByteBits;
    return 1;
}
uint8_t T3_UdtFormat9Encode(const T3_UdtFields* fields, uint8_t* buffer) {
    (void)fields;
    (void)buffer;
    return 0;
}
void T3_UdtFormat9Decode(const uint8_t* buffer, T3_UdtFields* fields) {
    (void)buffer;
    (void)fields;
}
}
