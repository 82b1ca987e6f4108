// Placeholder bodies; the codecs follow.
#include "dmr_tier3/pdu/t3_formats.h"

extern "C" {
void T3_DecodeUuVoiceRequest(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeUuVoiceRequest(void*, uint8_t*) { return 0; }
void T3_DecodeUuAnswerResponse(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeUuAnswerResponse(void*, uint8_t*) { return 0; }
void T3_DecodeNackResponse(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeNackResponse(void*, uint8_t*) { return 0; }
void T3_DecodePreamble(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodePreamble(void*, uint8_t*) { return 0; }
uint8_t T3_EncodeBsActivation(void*, uint8_t*) { return 0; }
uint8_t T3_EncodeMaint(void*, uint8_t*) { return 0; }
void T3_DecodeChannelTiming(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeChannelTiming(void*, uint8_t*) { return 0; }
void T3_DecodeCallAlert(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeCallAlert(void*, uint8_t*) { return 0; }
void T3_DecodeAck(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeAck(void*, uint8_t*) { return 0; }
void T3_DecodeGroupStatus(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeGroupStatus(void*, uint8_t*) { return 0; }
void T3_DecodeCheck(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeCheck(void*, uint8_t*) { return 0; }
void T3_DecodeFunction(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeFunction(void*, uint8_t*) { return 0; }
void T3_DecodeAloha(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeAhoy(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeBcast(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodePClear(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodePProtect(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeMove(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeMoveAbsolute(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeAckd(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeGrant(const uint8_t*, T3_DecodedPdu*) {}
void T3_DecodeGrantAbsolute(const uint8_t*, T3_DecodedPdu*) {}
uint8_t T3_EncodeRandomAccess(void*, uint8_t*) { return 0; }
uint8_t T3_EncodeAckvit(void*, uint8_t*) { return 0; }
uint8_t T3_EncodeCAcku(void*, uint8_t*) { return 0; }
uint8_t T3_EncodePAcku(void*, uint8_t*) { return 0; }
}
