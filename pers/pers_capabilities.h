// The "PERS task"'s capability module: it takes the dial-capability
// records that analog signalling builds for a channel. The update (a
// channel published, or request 0x1C3E) replaces the records the module
// holds for the current channel, with the update's argument, word and flag,
// and answers the dial record of the type asked for with 0x1C3F (the
// records as a registered-handler table: key = type, id = method; the MMI
// takes the method as the kind its dial requests carry): the argument is
// the type asked for, the word's low byte the answer's first byte and the
// flag forces an answer (kind 11, a zero record) when no record has that
// type, as a channel report's publication does; the reply
// (request 0x1C3C, a dial request) hands it the records filled for the
// request's channel: the record whose method is the request's dial kind
// dials the text and the requester gets 0x1C3D with the operation's result
// (0 when no record has that method, as on a channel without dial
// capabilities or for a request that names no channel). The module also
// keeps the last records and counts the calls.
#pragma once

#include <cstdint>

struct OS_Message;
struct SIG_DialCapability;

inline constexpr uint32_t PERS_CALL_PARAMETERS = 8;  // the call parameters of 0x1C46 a channel sets

struct PERS_CapabilityState {
    uint32_t updates;
    uint32_t replies;
    uint32_t last_count;  // records of the last update or reply
    uint8_t last_records[288];
    uint32_t update_words[3];  // argument, word and flag of the last update
    uint16_t reply_number;     // the request of the last reply (0: none)
};

extern "C" {
void PERS_CapabilityUpdate(const SIG_DialCapability* records, uint32_t count, uint32_t arg, uint32_t word,
                           uint32_t flag);
void PERS_CapabilityReply(const OS_Message* request, const SIG_DialCapability* records, uint32_t count);
const PERS_CapabilityState* PERS_CapabilityGetState(void);
void PERS_CapabilityResetForTest(void);
}
