// Data transactions of the conventional DMR services: the 0x180A entry, the
// three senders (status short data, short data, IP datagrams) with their
// channel-free waits, the receivers of service slots 6, 8, 9 and 17, and the
// data-activity hook of layer 2. "CP task" only.
#include "dmr/services/dmr_svc_data.h"

#include <cstring>

#include "callproc/core/cp_channel_activation.h"
#include "callproc/transmit/tx_machine.h"
#include "dmr/packet_data/dmr_pd_headers.h"
#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

// Byte 0 is not counted in the 12, so the digits fill bytes 5 to 12 and the message begins at
// index 13. A block therefore needs a length of at least 14 to carry one message byte, which is
// why the senders turn away lengths up to kShortHeaderBytes + 1.
constexpr uint32_t kShortHeaderBytes = 12;  // block bytes ahead of the message bytes
constexpr uint32_t kShortDigitsAt = 5;      // 8 ASCII digits: bytes 5..12
constexpr uint32_t kShortDigits = 8;
// As decimal digits this is 16776415. The values from there up to the all-call address 16777215,
// both ends excluded, are not taken as a destination.
constexpr uint32_t kLastIndividual = 0xFFFCDF;
constexpr uint32_t kAllCall = 0xFFFFFF;

// Layer-2 statuses the transaction results translate.
constexpr uint32_t kL2LeftChannel = 8;
constexpr uint32_t kL2MemoryFull = 10;

// Results posted to the "PERS task".
constexpr uint32_t kResultBusy = 32;
// The catch-all result: FailureResult gives it for a status without a case of its own, and a
// request that ends before it was handed on is refused with it.
constexpr uint32_t kResultFailed = 256;
constexpr uint32_t kResultNoAnswer = 0x20000;
constexpr uint32_t kResultCancelled = 0x200000;

// A sender waiting for the channel keeps its request here.
struct StatusWait {
    uint8_t waiting;
    uint16_t status;
    uint32_t destination;
    uint8_t group;
    // Not null while waiting is set, because DMR_StatusDataSend returns early on a null
    // completion. StatusWaitRun relies on this and calls it unchecked.
    DMR_SvcDataCompletion* completion;
};
// Unlike the other two wait records, this one points into itself, so it must be used in place. A
// copy of the struct would still refer to the block inside g.
struct SdsWait {
    uint8_t waiting;
    DMR_SvcDataRecord record;  // its block points at the copy below
    DMR_SvcDataCompletion* completion;
    // The length is an 8-bit field, so a kept block takes at most 128 words (255 bytes rounded up
    // to whole words).
    uint16_t block[DMR_SDS_BLOCK_MAX / 2];
};
struct PacketWait {
    uint8_t waiting;
    // A shallow copy: record.data still points at the caller's bytes, which must stay valid until
    // the wait has ended and the datagram has been built.
    DMR_SvcDataRecord record;
    DMR_SvcDataCompletion* completion;
};

// State shared by the path of one transaction. DMR_SvcDataRequest sets busy and tag, a sender
// either parks the request in its wait record or submits it with its completion stored here, and
// DMR_SvcDataDone clears busy and posts the answer under the tag. There are no locks, so access
// has to stay in the one task.
struct State {
    uint8_t busy;
    uint8_t tag;
    uint8_t in_request;      // inside DMR_SvcDataRequest's start of a send
    // Handed to both datagram builders and advanced when a datagram has gone out, so a failed send
    // leaves the number for the next one. It wraps from 65535 to 0.
    uint16_t datagram_counter;
    // Whether the status message last submitted asked for confirmation. StatusDone needs it to
    // decide if the outcome is reported to the user side as well.
    uint8_t confirmed_status;
    DMR_SvcDataCompletion* status_completion;
    DMR_SvcDataCompletion* sds_completion;
    DMR_SvcDataCompletion* packet_completion;
    StatusWait status_wait;
    SdsWait sds_wait;
    PacketWait packet_wait;
    // A null hook turns its delivery off; the receivers still free the incoming chain.
    DMR_PacketHook* packet_hook;
    DMR_RawDataHook* raw_hook;
    DMR_SdsHook* sds_hook;
};
State g;
// Kept outside State, so DMR_SvcDataResetForTest does not clear it.
uint8_t g_location_report_done = 0;

// ---- messages to the "PERS task"

void PostTagMessage(uint16_t number, uint32_t tag) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m.body[0] = static_cast<uint8_t>(tag);  // the request slot of the "PERS task"
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// The refusal of a request that was not started, whereas PostFailed ends one that was taken on.
// The result sits big-endian in bytes 4 to 7 of the body, so busy (32) is sent as 00 00 00 20, and
// bytes 2 and 3 stay zero.
void PostRefused(uint8_t tag, uint32_t result) {
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    m.header = OS_Message{sizeof m, DMR_MSG_DATA_REFUSED, OS_MSG_KIND_QUEUED};
    m.body[0] = tag;
    m.body[1] = 0;
    be::Put32(m.body + 4, result);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void PostFailed(uint32_t tag, uint32_t result) {
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    m.header = OS_Message{sizeof m, DMR_MSG_DATA_FAILED, OS_MSG_KIND_QUEUED};
    m.body[0] = static_cast<uint8_t>(tag);
    be::Put32(m.body + 4, result);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// Statuses without a case here, such as the 2 with which the senders reject a request, become
// kResultFailed. DMR_SVC_STATUS_BUSY becomes 32, which is also how a request cut off by the
// session's stop is answered.
uint32_t FailureResult(uint32_t status) {
    switch (status) {
        case kL2LeftChannel: return kResultNoAnswer;
        case kL2MemoryFull: return kResultCancelled;
        case DMR_SVC_STATUS_BUSY: return kResultBusy;
        default: return kResultFailed;
    }
}

// ---- helpers

// Byte i of a block of big-endian 16-bit words.
uint8_t BlockByte(const uint16_t* block, uint32_t i) {
    // An even index takes the high byte of its word and an odd one the low byte: the word 0x7341
    // gives 0x73 for byte 0 and 0x41 for byte 1. Working on word values keeps this independent of
    // the processor's byte order.
    const uint16_t w = block[i / 2];
    return static_cast<uint8_t>((i & 1u) != 0 ? w : w >> 8);
}

// The block length in bytes lies in bits 17 to 24 of the flags. For example, flags of 0x280000
// shifted right by 17 give 20.
uint32_t ShortLength(const DMR_SvcDataRecord* record) { return (record->flags >> 17) & 0xFFu; }

// The destination written as 8 decimal digits in bytes 5..12 of the block;
// 0 when absent, not digits or not an address.
uint32_t ShortDestination(const uint16_t* block, uint32_t length) {
    if (length <= kShortHeaderBytes + 1) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kShortDigits; ++i) {
        const uint8_t c = BlockByte(block, kShortDigitsAt + i);
        // One character that is not a digit discards the whole address, so blanks or a shorter
        // number without leading zeros count as no destination.
        if (c < '0' || c > '9') return 0;
        // Eight digits reach 99999999 at most, so the sum cannot overflow 32 bits.
        n = n * 10 + (c - '0');
    }
    // The && binds before the ||, so the all-call address passes although it lies above the range.
    // "00001234" gives 1234, while "16777000" lies between the two limits and gives 0.
    return (n >= 1 && n <= kLastIndividual) || n == kAllCall ? n : 0;
}

uint32_t AddressKind(uint8_t data_flags) {
    return (data_flags & DMR_L2_FLAG_GROUP) != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL;
}

bool AddressAccepted(uint32_t address, uint32_t kind) {
    return T3_CallAddressCheckHook(address, 24, kind, nullptr, 1) != 0;
}

// The answer flag of a delivery: set when the slot's flag is set and its
// query does not object.
void SetAnswer(uint8_t* answer, uint32_t service_type, uint32_t argument) {
    // The slot's query runs only if the flag is set. The answer byte is left untouched otherwise,
    // so its starting value is up to the caller.
    if (answer != nullptr && DMR_L2GetSlotFlag(service_type) != 0 && DMR_L2AskSlot(service_type, argument) == 0) {
        *answer = 1;
    }
}

// Takes the slot by reference and empties it before the call. A completion that starts a new send
// at once can then store its own completion without having it wiped on return.
void Complete(DMR_SvcDataCompletion*& slot, uint32_t status) {
    DMR_SvcDataCompletion* completion = slot;
    slot = nullptr;
    if (completion != nullptr) completion(status);
}

// ---- status short data

void StatusDone(uint16_t, uint32_t, uint16_t, uint32_t status) {
    // Read before Complete, because the completion may start another status send that overwrites
    // the field.
    const uint8_t confirmed = g.confirmed_status;
    Complete(g.status_completion, status);
    // For a confirmed message these four end statuses are also reported to the user side: 8 is
    // passed on as 4, and 2, 4 and 10 are passed on as 2. Other statuses reach the completion
    // alone.
    if (confirmed != 0 && (status == 2 || status == 4 || status == kL2LeftChannel || status == kL2MemoryFull)) {
        DMR_SvcReportResult(status == kL2LeftChannel ? 4 : 2, 0);
    }
}

// Checks the channel again, since it may have been taken between the end of the wait and this run.
// Whatever goes wrong is told through the completion, so a caller must be ready for it to run
// before this returns.
void StatusSendNow(uint16_t status, uint32_t destination, uint8_t group, DMR_SvcDataCompletion* completion) {
    if (DMR_SvcChannelIsBusy() == 1) {
        completion(DMR_SVC_STATUS_BUSY);
        return;
    }
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    DMR_L2DataContext context{};
    context.status = status;
    context.trailing_pad_bits = 1;
    // Confirmation is asked for individual destinations only, and only if the channel's
    // statusOption is set; a group message goes unconfirmed.
    const uint8_t confirmed = group != 1 && s != nullptr && s->statusOption != 0 ? 1 : 0;
    const uint8_t flags = static_cast<uint8_t>((group == 1 ? DMR_L2_FLAG_GROUP : 0) |
                                               (confirmed != 0 ? DMR_L2_FLAG_CONFIRMED : 0) | DMR_L2_FLAG_RATE_1_2);
    // Destination 0 is replaced by the default group for group messages. An individual message
    // with destination 0 is submitted as it is.
    if (destination == 0 && group == 1 && s != nullptr) destination = s->defaultGroup;
    g.confirmed_status = confirmed;
    // Stored before the submit, so that StatusDone finds the completion even if it runs during
    // that call. When the submit returns 0 the slot is emptied again and the caller is answered
    // directly.
    g.status_completion = completion;
    DMR_SvcSetPreambleMode(DMR_PREAMBLE_NORMAL);
    if (DMR_SvcSubmit(DMR_L2_SVC_STATUS_SHORT, flags, destination, nullptr, DMR_SEND_REQUEST, 1, &context,
                      StatusDone) == 0) {
        g.status_completion = nullptr;
        completion(2);
    }
}

void StatusWaitRun(uint8_t go) {
    if (g.status_wait.waiting == 0) return;
    StatusWait w = g.status_wait;
    // The record is emptied before the send or the refusal runs, so a completion that asks for a
    // new status message finds the slot free. The local copy keeps the values for the call below.
    g.status_wait = StatusWait{};
    if (go != 0) {
        StatusSendNow(w.status, w.destination, w.group, w.completion);
    } else {
        w.completion(DMR_SVC_STATUS_BUSY);
    }
}

// ---- short data

void SdsDone(uint16_t, uint32_t, uint16_t, uint32_t status) { Complete(g.sds_completion, status); }

// Turns a request's block into the layer-2 payload and submits it. It reads the record and its
// block before submitting and returns straight after any completion it calls itself, so the record
// may be the one inside g.sds_wait.
void SdsSendNow(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    if (DMR_SvcChannelIsBusy() == 1) {
        completion(DMR_SVC_STATUS_BUSY);
        return;
    }
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    const uint32_t length = ShortLength(record);
    if (s == nullptr || record->block == nullptr || length <= kShortHeaderBytes + 1) {
        completion(2);
        return;
    }
    DMR_L2DataContext context{};
    context.trailing_pad_bits = 8;
    uint32_t destination = ShortDestination(record->block, length);
    const bool group = record->group != 0;
    // Without valid digits a group message falls back to the channel's default group. An
    // individual one has nobody to go to and ends with status 2.
    if (destination == 0) {
        if (!group || s->defaultGroup == 0) {
            completion(2);
            return;
        }
        destination = s->defaultGroup;
    }
    uint8_t flags;
    if (group) {
        // Confirmation is requested for a single radio only: neither a group nor the all-call
        // address takes the confirmed flag, even if the record asks for it.
        flags = DMR_L2_FLAG_GROUP | DMR_L2_FLAG_RATE_1_2;
    } else if (record->confirm != 0 && destination != kAllCall) {
        flags = DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2;
    } else {
        flags = DMR_L2_FLAG_RATE_1_2;
    }
    // The type byte, then the message bytes.
    uint8_t payload[DMR_SDS_BLOCK_MAX];
    uint32_t n = 0;
    // The first payload byte is block byte 1; the rest comes from index 13 on, and the header and
    // the digits stay behind. The payload is thus length - 12 bytes: a block of 20 gives the type
    // byte and bytes 13 to 19, eight in all.
    payload[n++] = BlockByte(record->block, 1);
    for (uint32_t i = kShortHeaderBytes + 1; i < length; ++i) payload[n++] = BlockByte(record->block, i);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(payload, static_cast<uint16_t>(n));
    if (chain == nullptr) {
        completion(2);
        return;
    }
    g.sds_completion = completion;
    DMR_SvcSetPreambleMode(record->preamble != 0 ? DMR_PREAMBLE_MODE2 : DMR_PREAMBLE_NORMAL);
    if (DMR_SvcSubmit(DMR_L2_SVC_RAW_SHORT_NOEXT, flags, destination, chain, DMR_SEND_REQUEST, 1, &context, SdsDone) ==
        0) {
        g.sds_completion = nullptr;
        completion(2);
    }
}

void SdsWaitRun(uint8_t go) {
    if (g.sds_wait.waiting == 0) return;
    // The record stays in place rather than being copied out, because its block pointer refers to
    // g.sds_wait.block. Clearing the flag and taking the completion out first lets a new request
    // be parked from within the completion.
    g.sds_wait.waiting = 0;
    DMR_SvcDataCompletion* completion = g.sds_wait.completion;
    g.sds_wait.completion = nullptr;
    if (go != 0) {
        SdsSendNow(&g.sds_wait.record, completion);
    } else {
        completion(DMR_SVC_STATUS_BUSY);
    }
}

// ---- packet data

void PacketDone(uint16_t, uint32_t, uint16_t, uint32_t status) {
    // A datagram that went counts even when nobody waits for it.
    if (status == DMR_L2_STATUS_DONE) ++g.datagram_counter;
    // The slot is empty if the transaction was already given up. This is reported as an error with
    // the status, where the status and short-data paths pass over it silently.
    if (g.packet_completion == nullptr) {
        SYSERR_Report(DMR_ERR_PACKET_NO_COMPLETION, SYSERR_HERE(), status, 0);
        return;
    }
    Complete(g.packet_completion, status);
}

void PacketSendNow(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    if (DMR_SvcChannelIsBusy() == 1) {
        completion(DMR_SVC_STATUS_BUSY);
        return;
    }
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (record->length == 0 || record->data == nullptr || s == nullptr) {
        SYSERR_Report(DMR_ERR_PACKET_EMPTY, SYSERR_HERE(), record->length, 0);
        completion(2);
        return;
    }
    if (s->packetData == 0) {
        completion(2);
        return;
    }
    // The record's kind chooses which of the channel's two port settings is used. The port number
    // goes into either form of datagram, the port id only into the compressed one.
    uint16_t port;
    uint8_t port_id;
    if (record->kind == DMR_DATA_PACKET_PORT2) {
        port = s->port2;
        port_id = s->port2Id;
    } else if (record->kind == DMR_DATA_PACKET_PORT1) {
        port = s->port1;
        port_id = s->port1Id;
    } else {
        completion(2);
        return;
    }
    // A zero destination means the default group, also for an individual request. The fallback is
    // chosen before the mask, so 0x01000000 is not replaced: it masks to 0 and is rejected below.
    const uint32_t destination = (record->destination != 0 ? record->destination : s->defaultGroup) & 0xFFFFFFu;
    if (destination == 0) {
        completion(2);
        return;
    }
    const bool group = record->group != 0;
    uint8_t flags = s->compressedHeader != 0 ? DMR_L2_FLAG_COMPRESSED : 0;
    uint8_t first_octet;
    if (group) {
        // IPv4 multicast addresses begin with 224 to 239; 224 itself is not accepted here. The
        // check also applies with compressed headers, although that builder is not given the
        // octet.
        if (s->packetOption2 < 225 || s->packetOption2 > 239) {
            completion(2);
            return;
        }
        flags |= DMR_L2_FLAG_GROUP | DMR_L2_FLAG_RATE_1_2;
        first_octet = s->packetOption2;
    } else {
        // An individual datagram needs a first octet from 1 to 125. It goes out confirmed at rate
        // 3/4, while a group datagram goes unconfirmed at rate 1/2.
        if (s->packetOption1 < 1 || s->packetOption1 > 125) {
            completion(2);
            return;
        }
        flags |= DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_3_4;
        first_octet = s->packetOption1;
    }
    // The configured limit is lowered to the half-rate maximum for group datagrams. Individual
    // ones keep packetLimit as configured.
    uint16_t limit = s->packetLimit;
    if ((flags & DMR_L2_FLAG_RATE_1_2) != 0 && limit > DMR_PACKET_MAX_HALF_RATE) limit = DMR_PACKET_MAX_HALF_RATE;
    UTIL_Pbuf* datagram;
    if (s->compressedHeader != 0) {
        datagram = DMR_BuildCompressedUdpDatagram(g.datagram_counter, group ? 1 : 0, record->data, record->length,
                                                  limit, port, port_id);
    } else {
        // An IPv4 address here is the configured first octet followed by the 24-bit radio address.
        // With octet 12 and address 1234 (0x0004D2) the result is 0x0C0004D2, that is 12.0.4.210.
        // The source uses packetOption1 for group datagrams too, since the sender is an
        // individual.
        datagram = DMR_BuildUdpIpDatagram(g.datagram_counter, uint32_t{first_octet} << 24 | destination, record->data,
                                          record->length, limit, port,
                                          uint32_t{s->packetOption1} << 24 | (s->ownAddress & 0xFFFFFFu));
    }
    if (datagram == nullptr) {
        completion(2);
        return;
    }
    const bool answer = (record->flags & DMR_DATA_FLAG_ANSWER) != 0;
    DMR_L2DataContext context{};
    context.sp = 3;
    context.dp = 3;
    context.trailing_pad_bits = 8;
    g.packet_completion = completion;
    DMR_SvcSetPreambleMode(record->preamble != 0 ? DMR_PREAMBLE_MODE2 : DMR_PREAMBLE_NORMAL);
    if (DMR_SvcSubmit(DMR_L2_SVC_IP, flags, destination, datagram, answer ? DMR_SEND_ANSWER : DMR_SEND_REQUEST,
                      answer ? 1 : 0, &context, PacketDone) == 0) {
        g.packet_completion = nullptr;
        completion(2);
    }
}

void PacketWaitRun(uint8_t go) {
    if (g.packet_wait.waiting == 0) return;
    // Copied out and cleared first, for the same reason as in StatusWaitRun. Copying is possible
    // here because the record holds no pointer into g.
    PacketWait w = g.packet_wait;
    g.packet_wait = PacketWait{};
    if (go != 0) {
        PacketSendNow(&w.record, w.completion);
    } else {
        w.completion(DMR_SVC_STATUS_BUSY);
    }
}

// ---- the channel-free wait's verdicts
//
// The wait ends inside layer 2's channel-state report, before layer 2 has
// taken the report's own session event (posted ahead of it): the timeslot
// that report activates is not yet able to transmit. The verdict is
// therefore posted to the "CP task" and the kept request re-runs behind
// that event, on an active link. A request answered meanwhile (the
// session's stop) is no longer waiting and the verdict finds nothing.

void PostVerdict(OS_CallFunction* run, uint8_t go) {
    // The argument byte must be written between the allocation and the send, as the other function
    // runs later and reads it from the message.
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, run, sizeof(uint8_t)));
    *p = go;
    OS_SendCallMsg(OS_TASK_CP);
}

void StatusVerdict(void* p) { StatusWaitRun(*static_cast<const uint8_t*>(p)); }
void SdsVerdict(void* p) { SdsWaitRun(*static_cast<const uint8_t*>(p)); }
void PacketVerdict(void* p) { PacketWaitRun(*static_cast<const uint8_t*>(p)); }

// The three callbacks given to DMR_SvcWaitChannelFree. They do nothing but post, and the waiting
// flag stays set until the verdict runs, so TransactionLost does not mistake a request in this gap
// for a lost one.
void StatusWaitDone(uint8_t go) { PostVerdict(StatusVerdict, go); }
void SdsWaitDone(uint8_t go) { PostVerdict(SdsVerdict, go); }
void PacketWaitDone(uint8_t go) { PostVerdict(PacketVerdict, go); }

// ---- receivers

// A received short data for the short-data hook.
void ShortDataToHook(uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                     uint8_t* answer) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (g.sds_hook == nullptr || s == nullptr) return;
    const bool group = (data_flags & DMR_L2_FLAG_GROUP) != 0;
    // A group message is taken for the all-call address, the default group or a listed group; an
    // individual one for the all-call address or the radio's own.
    const bool accepted = group ? destination == kAllCall || destination == s->defaultGroup ||
                                      DMR_SvcInGroupList(destination, s)
                                : destination == kAllCall || destination == s->ownAddress;
    if (!accepted) return;
    const uint32_t n = UTIL_PbufLength(chain);
    // Two bytes are the least DMR_SdsRebuildWords can use: the type byte and one message byte.
    if (n < 2) return;
    uint8_t* bytes = static_cast<uint8_t*>(OS_Malloc(n));
    // Eight fixed words plus one for each further pair of bytes. With n = 5 the rebuild writes 8 +
    // 2 = 10 words, exactly the room reserved; an even n leaves one word spare.
    uint16_t* words = static_cast<uint16_t*>(OS_Malloc((8 + n / 2) * sizeof(uint16_t)));
    if (bytes != nullptr && words != nullptr && UTIL_PbufCopyOut(chain, bytes, n, 0) == n) {
        DMR_SdsRebuildWords(bytes, n, words);
        SetAnswer(answer, DMR_L2_SVC_RAW_SHORT_NOEXT, 0);
        // The words are freed right after this call, so the hook must copy whatever it wants to
        // keep.
        g.sds_hook(source, destination, group ? 1 : 0, words);
    }
    OS_Free(words);
    OS_Free(bytes);
}

// A received raw short data for the raw-data hook (the copy is the hook's).
void RawDataToHook(uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (g.raw_hook == nullptr || s == nullptr) return;
    const bool group = (data_flags & DMR_L2_FLAG_GROUP) != 0;
    // Stricter than the short-data path: the match must be exact, with neither the all-call
    // address nor the group list accepted.
    if (destination != (group ? s->defaultGroup : s->ownAddress)) return;
    const uint16_t n = UTIL_PbufLength(chain);
    // Empty data still gets a one-byte buffer, so the hook receives a real pointer with a count of
    // 0.
    uint8_t* copy = static_cast<uint8_t*>(OS_Malloc(n != 0 ? n : 1));
    if (copy == nullptr) return;
    UTIL_PbufCopyOut(chain, copy, n, 0);
    g.raw_hook(source, destination, n, copy);
}

// The request sender holds one request: a newer one of another service
// takes the place of a transaction still under way, and that transaction's
// completion never comes. A busy transaction that waits neither for the
// channel nor in the sender is such a lost one.
bool TransactionLost() {
    // While a request is being started nothing is pending yet, so without the in_request test a
    // fresh transaction would look lost.
    if (g.busy == 0 || g.in_request != 0) return false;
    if (g.status_wait.waiting != 0 || g.sds_wait.waiting != 0 || g.packet_wait.waiting != 0) return false;
    // The request sender is asked by completion function, so these three must be the ones passed
    // to DMR_SvcSubmit. A new sender with its own completion has to be added here, or its
    // transactions would be taken for lost.
    return DMR_SvcRequestPendingFor(StatusDone) == 0 && DMR_SvcRequestPendingFor(SdsDone) == 0 &&
           DMR_SvcRequestPendingFor(PacketDone) == 0;
}

}  // namespace

extern "C" {

uint8_t DMR_SvcDecodeDataRecord(const OS_Message* msg, DMR_SvcDataRecord* out) {
    *out = DMR_SvcDataRecord{};
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    // A message without even a tag yields tag 0 and an empty record. The caller cannot tell this
    // from a real tag 0, but the empty record starts no send.
    if (msg->length <= DMR_DATA_TAG_OFFSET) return 0;
    const uint8_t tag = b[DMR_DATA_TAG_OFFSET];
    // A message too short for the whole record starts nothing.
    if (msg->length < DMR_DATA_MESSAGE_BYTES) return tag;
    // The record has fixed big-endian offsets, with bytes 14, 15, 22 and 23 unused.
    // DMR_SvcEncodeDataRecord writes the same layout, so the two must be changed together.
    const uint8_t* r = b + DMR_DATA_RECORD_OFFSET;
    out->kind = be::Get32(r + 0);
    out->flags = be::Get32(r + 4);
    // Pointers travel as 32-bit values. The message carries the address and not the bytes, so the
    // sender's buffer must outlive the message.
    out->block = OS_U32ToPtr<const uint16_t>(be::Get32(r + 8));
    out->length = be::Get16(r + 12);
    out->destination = be::Get32(r + 16);
    out->group = r[20];
    out->confirm = r[21];
    out->data = OS_U32ToPtr<const uint8_t>(be::Get32(r + 24));
    out->preamble = r[28];
    return tag;
}

// The message buffer must hold DMR_DATA_MESSAGE_BYTES. It is cleared first so that the gaps
// between the fields are zero, and the header is copied in bytewise, which asks no alignment of
// the buffer.
void DMR_SvcEncodeDataRecord(uint8_t tag, const DMR_SvcDataRecord* record, uint8_t* message) {
    std::memset(message, 0, DMR_DATA_MESSAGE_BYTES);
    const OS_Message header{static_cast<uint16_t>(DMR_DATA_MESSAGE_BYTES), DMR_MSG_DATA_REQUEST, OS_MSG_KIND_QUEUED};
    std::memcpy(message, &header, sizeof header);
    message[DMR_DATA_TAG_OFFSET] = tag;
    uint8_t* r = message + DMR_DATA_RECORD_OFFSET;
    be::Put32(r + 0, record->kind);
    be::Put32(r + 4, record->flags);
    be::Put32(r + 8, OS_PtrToU32(record->block));
    be::Put16(r + 12, record->length);
    be::Put32(r + 16, record->destination);
    r[20] = record->group;
    r[21] = record->confirm;
    be::Put32(r + 24, OS_PtrToU32(record->data));
    r[28] = record->preamble;
}

// Runs one transaction at a time: a lost one is closed first, then the new request is refused,
// started or found unusable. A start is answered with DMR_MSG_DATA_STARTED and later with done or
// failed; a request that does not get that far receives one refusal instead.
void DMR_SvcDataRequest(const OS_Message* msg) {
    DMR_SvcDataRecord record;
    const uint8_t tag = DMR_SvcDecodeDataRecord(msg, &record);
    if (TransactionLost()) {
        // Answered now as cancelled (32), so that the radio takes new
        // transactions again.
        g.status_completion = g.sds_completion = g.packet_completion = nullptr;
        g.busy = 0;
        // g.tag still belongs to the old transaction here. The new tag must not be stored before
        // this message is posted.
        PostFailed(g.tag, FailureResult(DMR_SVC_STATUS_BUSY));
    }
    if (g.busy != 0 || DMR_SvcIsSignalBusy() != 0 || CP_GetTxState() != 0) {
        PostRefused(tag, kResultBusy);
        return;
    }
    g.busy = 1;
    // The tag is the transaction's from here: a completion that runs at once
    // belongs to it, and is answered below as a refusal.
    g.tag = tag;
    g.in_request = 1;
    bool started = true;
    // The order decides between overlapping records: a status needs both its kind and data, then
    // the short flag wins whatever the kind, and the packet kinds come last.
    if (record.kind == DMR_DATA_STATUS && record.data != nullptr) {
        uint16_t status;
        // Copied bytewise because the data pointer may be unaligned; the value is taken in the
        // processor's own byte order.
        std::memcpy(&status, record.data, sizeof status);
        DMR_StatusDataSend(status, record.destination, record.group, DMR_SvcDataDone);
    } else if ((record.flags & DMR_DATA_FLAG_SHORT) != 0 && record.block != nullptr) {
        DMR_SdsSend(&record, DMR_SvcDataDone);
    } else if ((record.kind == DMR_DATA_PACKET_PORT2 || record.kind == DMR_DATA_PACKET_PORT1) &&
               record.data != nullptr) {
        DMR_PacketRequest(&record, DMR_SvcDataDone);
    } else {
        started = false;
    }
    g.in_request = 0;
    // busy is already 0 if the completion ran during the start. The request is then refused with
    // 256 whatever the status was, even for a busy channel.
    if (started && g.busy != 0) {
        PostTagMessage(DMR_MSG_DATA_STARTED, tag);
    } else {
        g.busy = 0;
        PostRefused(tag, kResultFailed);
    }
}

void DMR_SvcDataDone(uint32_t status) {
    // Cleared before anything is posted or the hook is called. During the start this is also the
    // signal by which DMR_SvcDataRequest sees that the send has already ended.
    g.busy = 0;
    if (g.in_request != 0) {
        // Finished before it was handed on: the request answers it with a
        // refusal, the one answer of the transaction.
        return;
    }
    if (status == DMR_L2_STATUS_DONE) {
        DMR_SvcCallTxStartHook();
        PostTagMessage(DMR_MSG_DATA_DONE, g.tag);
    } else {
        PostFailed(g.tag, FailureResult(status));
    }
}

// Needs the session's section to be in place: without one, neither the status nor the IP receiver
// is registered. Both raw short-data services share one receiver, which tells the formats apart by
// the context.
void DMR_SvcDataStart(void) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    DMR_StatusDataRxOn();
    DMR_RegisterChannelEvent(DMR_L2_SVC_RAW_SHORT_NOEXT, DMR_SvcShortDataReceived);
    DMR_RegisterChannelEvent(DMR_L2_SVC_RAW_SHORT, DMR_SvcShortDataReceived);
    DMR_L2SetDataActivityCallback(DMR_SvcDataActivityHook);
    if (s != nullptr && s->packetData != 0) DMR_RegisterChannelEvent(DMR_L2_SVC_IP, DMR_PacketReceived);
    g.busy = 0;
}

void DMR_SetLocationReportDone(uint8_t flag) { g_location_report_done = flag != 0 ? 1 : 0; }

uint8_t DMR_IsLocationReportDone(void) { return g_location_report_done; }

void DMR_SvcDataStop(void) {
    DMR_L2ClearDataActivityCallback();
    DMR_ClearChannelEventSlot(DMR_L2_SVC_STATUS_SHORT);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_RAW_SHORT_NOEXT);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_RAW_SHORT);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_IP);
    // The session's channel-free wait ends with it: a request still waiting
    // for the channel would otherwise never be answered (and the transaction
    // would stay busy).
    StatusWaitRun(0);
    // Each wait still open is answered with the busy status. A verdict already posted for it later
    // finds waiting at 0 and does nothing.
    SdsWaitRun(0);
    PacketWaitRun(0);
}

uint8_t DMR_SvcDataBusy(void) { return g.busy; }

void DMR_StatusDataRxOn(void) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    // Decided at registration time; the receiver checks the stun state again, since it can change
    // while the slot is registered.
    if (s != nullptr && s->statusReceive != 0 && !SIG_IsStunned()) {
        DMR_RegisterChannelEvent(DMR_L2_SVC_STATUS_SHORT, DMR_SvcStatusDataReceived);
    }
}

void DMR_StatusDataRxOff(void) { DMR_ClearChannelEventSlot(DMR_L2_SVC_STATUS_SHORT); }

void DMR_PacketSetHook(DMR_PacketHook* hook) { g.packet_hook = hook; }
DMR_PacketHook* DMR_PacketGetHookForTest(void) { return g.packet_hook; }
void DMR_SvcSetRawDataHook(DMR_RawDataHook* hook) { g.raw_hook = hook; }
void DMR_SdsSetHook(DMR_SdsHook* hook) { g.sds_hook = hook; }

void DMR_StatusDataSend(uint16_t status, uint32_t destination, uint8_t group, DMR_SvcDataCompletion* completion) {
    if (completion == nullptr) return;
    // There is one wait record per service, so a second request during the wait is rejected with 2
    // rather than replacing the first.
    if (g.status_wait.waiting != 0) {
        completion(2);
        return;
    }
    // A return of 0 means the channel is not free yet and the callback will follow. The request
    // may be stored after this call because the callback merely posts, and the verdict runs from a
    // later message.
    if (DMR_SvcWaitChannelFree(StatusWaitDone) == 0) {
        g.status_wait = StatusWait{1, status, destination, group, completion};
        return;
    }
    StatusSendNow(status, destination, group, completion);
}

void DMR_SdsSend(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    if (completion == nullptr) return;
    const uint32_t length = record != nullptr ? ShortLength(record) : 0;
    if (record == nullptr || record->block == nullptr || DMR_SvcGetConfig() == nullptr || g.sds_wait.waiting != 0 ||
        length <= kShortHeaderBytes + 1) {
        completion(2);
        return;
    }
    if (DMR_SvcWaitChannelFree(SdsWaitDone) == 0) {
        // Keep the request and its block: the caller's may be gone by the time
        // the channel is free.
        g.sds_wait.waiting = 1;
        g.sds_wait.record = *record;
        g.sds_wait.completion = completion;
        // Rounds up to whole words, so an odd length keeps its last byte: 15 bytes copy 8 words.
        // The pointer is redirected after the record has been copied, or the copy would bring back
        // the caller's address.
        std::memcpy(g.sds_wait.block, record->block, (length + 1) / 2 * sizeof(uint16_t));
        g.sds_wait.record.block = g.sds_wait.block;
        return;
    }
    SdsSendNow(record, completion);
}

void DMR_PacketRequest(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    if (completion == nullptr) return;
    // An empty request is also reported as an error, with the length as its argument; a null
    // record is reported with 0.
    if (record == nullptr || record->length == 0 || record->data == nullptr || DMR_SvcGetConfig() == nullptr) {
        SYSERR_Report(DMR_ERR_PACKET_EMPTY, SYSERR_HERE(), record != nullptr ? record->length : 0, 0);
        completion(2);
        return;
    }
    if (g.packet_wait.waiting != 0) {
        completion(2);
        return;
    }
    if (DMR_SvcWaitChannelFree(PacketWaitDone) == 0) {
        g.packet_wait = PacketWait{1, *record, completion};
        return;
    }
    PacketSendNow(record, completion);
}

void DMR_PacketReceived(uint32_t, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                        uint16_t, const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t* answer) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    // The radio's own datagrams are ignored. The chain belongs to this receiver whatever happens,
    // so it is freed at the end on every path.
    if (g.packet_hook != nullptr && s != nullptr && source != s->ownAddress && chain != nullptr) {
        auto* rx = static_cast<DMR_RxDatagram*>(OS_Calloc(1, sizeof(DMR_RxDatagram)));
        if (rx != nullptr) {
            const int parsed = (data_flags & DMR_L2_FLAG_COMPRESSED) != 0
                                   ? DMR_ParseCompressedUdpDatagram(s, rx, destination, source, chain)
                                   : DMR_ParseUdpIpDatagram(rx, chain, s->packetOption2, s->packetOption1);
            uint32_t kind = 0;
            // If both ports have the same number, the datagram counts as kind 1. A failed parse
            // leaves kind at 0 and the datagram is dropped.
            if (parsed != 0 && rx->port == s->port1) {
                kind = 1;
            } else if (parsed != 0 && rx->port == s->port2) {
                kind = 2;
            }
            if (kind != 0) {
                // An answer can be requested for the first port only; kind 2 leaves the answer
                // byte alone.
                if (kind == 1) SetAnswer(answer, DMR_L2_SVC_IP, 0);
                const uint16_t count =
                    rx->payload_length <= DMR_PACKET_MAX ? rx->payload_length : static_cast<uint16_t>(DMR_PACKET_MAX);
                // The info lies on the stack and the payload inside rx, which is freed after the
                // call, so the hook must copy what it needs.
                const DMR_PacketRx info{rx->source, rx->destination, rx->group, kind, count};
                g.packet_hook(&info, rx->payload);
            }
            OS_Free(rx);
        }
    }
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

void DMR_SvcShortDataReceived(uint32_t, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                              uint16_t, const DMR_L2BurstTime*, const DMR_L2DataContext* context, uint8_t* answer) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s != nullptr && source != s->ownAddress && chain != nullptr && context != nullptr) {
        // dp selects the format: 0 goes to the short-data hook with an answer possible, 1 to the
        // raw-data hook without one. Other values are dropped, and so is a message without a
        // context.
        if (context->dp == 0) {
            ShortDataToHook(data_flags, source, destination, chain, answer);
        } else if (context->dp == 1) {
            RawDataToHook(data_flags, source, destination, chain);
        }
    }
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

void DMR_SvcStatusDataReceived(uint32_t, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                               uint16_t, const DMR_L2BurstTime*, const DMR_L2DataContext* context, uint8_t* answer) {
    const DMR_ChannelConfig* s = DMR_SvcGetConfig();
    if (s != nullptr && !SIG_IsStunned() && source != s->ownAddress) {
        if (AddressAccepted(destination, AddressKind(data_flags))) {
            // A missing context gives status 0 rather than dropping the message.
            const uint16_t value = context != nullptr ? context->status : 0;
            DMR_SvcSetActivity(DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0);
            const DMR_SvcIndication indication{CP_GetActiveChannel(), source, destination,
                                               static_cast<uint8_t>(data_flags & DMR_L2_FLAG_GROUP), 8, value};
            DMR_SvcIndicate(&indication);
            SetAnswer(answer, DMR_L2_SVC_STATUS_SHORT, value);
        } else {
            // A status for somebody else still marks the channel as used by others, but is neither
            // indicated nor answered.
            DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0);
        }
    }
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

void DMR_SvcDataActivityHook(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination,
                             uint32_t flag, uint16_t) {
    if (service_type == 0 || service_type == 255) return;
    const uint32_t own = DMR_SvcGetOwnAddress();
    const uint8_t from_self = source == own ? 1 : 0;
    // The radio's own data counts as addressed to it whatever the destination, so its
    // transmissions show up as own activity.
    const bool addressed =
        AddressAccepted(destination, flag != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL) || from_self != 0;
    if (state == 0) {
        DMR_SvcSetActivity(addressed ? DMR_ACT_OWN : DMR_ACT_OTHER, DMR_OWNER_DATA, from_self);
        return;
    }
    if (!addressed) {
        DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_DATA, from_self);
        return;
    }
    // If the activity is already the radio's own, just the state moves on to DMR_ACT_OWN_CALL,
    // without passing the owner and from_self again. Otherwise all three are set afresh.
    const uint32_t now = DMR_SvcGetActivity()->state;
    if (now == DMR_ACT_OWN || now == DMR_ACT_OWN_CALL) {
        DMR_SvcSetActivityQuiet(DMR_ACT_OWN_CALL);
    } else {
        DMR_SvcSetActivity(DMR_ACT_OWN_CALL, DMR_OWNER_DATA, from_self);
    }
}

// Reverses the packing in SdsSendNow: word 0 holds the block length, and the block itself follows
// from word 1 with its digits left zero. The payload 41 48 49 4A gives 0010, 7341, 1000, four zero
// words, 0048 and 494A, so 9 is returned. The caller must provide 8 + n / 2 words.
uint32_t DMR_SdsRebuildWords(const uint8_t* payload, uint32_t n, uint16_t* words) {
    if (n < 2) {
        SYSERR_Report(DMR_ERR_SDS_SHORT, SYSERR_HERE(), n, 0);
        return 0;
    }
    words[0] = static_cast<uint16_t>(n + kShortHeaderBytes);
    words[1] = static_cast<uint16_t>(0x7300 + payload[0]);
    // The length again, in the high byte of the word. The cast keeps just its low 8 bits, so a
    // length above 255 is cut here but not in word 0.
    words[2] = static_cast<uint16_t>((n + kShortHeaderBytes) * 256);
    for (uint32_t i = 3; i <= 6; ++i) words[i] = 0;
    words[7] = payload[1];
    uint32_t count = 8;
    for (uint32_t i = 2; i < n; i += 2) {
        // An odd count leaves the last word half filled, and its low byte is set to zero. The true
        // length remains in word 0.
        const uint8_t low = i + 1 < n ? payload[i + 1] : 0;
        words[count++] = static_cast<uint16_t>(payload[i] << 8 | low);
    }
    return count;
}

void DMR_SvcDataGetStateForTest(DMR_SvcDataState* out) {
    *out = DMR_SvcDataState{g.busy, g.tag, g.datagram_counter, g.confirmed_status};
}

// Drops waiting requests and stored completions without calling them, and removes the three hooks
// as well.
void DMR_SvcDataResetForTest(void) { g = State{}; }
void DMR_SvcDataSetBusyForTest(uint8_t busy) { g.busy = busy; }

}
