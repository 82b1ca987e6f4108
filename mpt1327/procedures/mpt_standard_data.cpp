// MPT1327 standard data on a data call's traffic channel (see the header).
//
// Sending: the application's bytes become a chain of 47-bit blocks; a SITHN
// header (data address, alternating bit, bits in the last data codeword,
// codeword count, answer-wanted bit) and the data codewords go out as one
// data-mode burst. With answers wanted the radio waits for DACKDN or SACKDN
// (event 12) and retries; without, it sends the message twice (unless
// answers are off altogether) and reports it delivered.
//
// Receiving: a SITHN opens a receive buffer, the data codewords that follow
// fill it (those that failed their check, or that the decoder refused, mark
// their bit in the map); at the last one the message is answered: DACKDN 4
// when it does not fit the size limit, DACKDN 1 while the acceptance switch
// is off, DACKDN 8 and delivery when complete, DACKDN 0 when every codeword
// was bad, SACKDN with the map when some were. The repeat that answers a
// SACKDN carries only the codewords asked for; they fill the missing places
// of the held message.
#include "mpt1327/procedures/mpt_standard_data.h"

#include <cstddef>
#include <cstring>

#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

MPT_StandardDataRecord g;

constexpr uint32_t kAnswerWaitPerCodewordMs = 54;
constexpr uint32_t kSenderStartMinMs = 300;
constexpr uint16_t kAddressMask = 0x3FF;
constexpr uint16_t kHeaderField = 1;  // the SITHN's second 10-bit field
constexpr uint8_t kDataBlockKind = 8;
constexpr uint32_t kMaxSent = MPT_TX_QUEUE_ENTRIES - 1;  // the header takes one queue entry
constexpr uint32_t kMapBits = MPT_DATA_MAX_RECEIVED;

// DACKDN answer codes.
constexpr uint8_t kSendAgain = 0;
constexpr uint8_t kRefusedNotAccepted = 1;
constexpr uint8_t kRefusedTooLarge = 4;
constexpr uint8_t kAccepted = 8;

MPT_Common& C() { return MPT_CommonState; }

[[noreturn]] void Stop(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

bool Has(uint16_t bits) { return (C().dataFlags & bits) != 0; }
void Set(uint16_t bits) { C().dataFlags = static_cast<uint16_t>(C().dataFlags | bits); }
void Clear(uint16_t bits) { C().dataFlags = static_cast<uint16_t>(C().dataFlags & ~bits); }
bool AnswersOff() { return (C().dataMode & MPT_DM_NO_ANSWERS) != 0; }
bool Held() { return (C().trafficFlags & MPT_PAYLOAD_LISTEN_ONLY) != 0; }

// The map bit of a data codeword (the first codeword in the top bit).
uint32_t MapBit(uint32_t index) { return index < kMapBits ? 1u << (kMapBits - 1 - index) : 0; }

// ---- timers

void OnAnswerWait() { MPT_PostTimerEvent(MPT_DATA_ANSWER_WAIT_EVENT); }
void OnIdleWait() { MPT_PostTimerEvent(MPT_DATA_IDLE_WAIT_EVENT); }
void OnReceiveStart() { MPT_PostTimerEvent(MPT_DATA_RECEIVE_START_EVENT); }
void OnReceiveWindow() { MPT_PostTimerEvent(MPT_DATA_RECEIVE_WINDOW_EVENT); }
void OnSenderStart() { MPT_PostTimerEvent(MPT_DATA_SENDER_START_EVENT); }

OS_TimerFunction* const kExpiry[MPT_DATA_TIMERS] = {&OnAnswerWait, &OnIdleWait, &OnReceiveStart,
                                                     &OnReceiveWindow, &OnSenderStart};

OS_Timer* TimerOf(uint32_t event) { return g.timers[event - MPT_DATA_ANSWER_WAIT_EVENT].get(); }

void StartTimer(uint32_t event, uint32_t ms) {
    if (OS_Timer* t = TimerOf(event)) OS_TimerStart(t, ms);
}

void StopTimer(uint32_t event) {
    if (OS_Timer* t = TimerOf(event)) (void)OS_TimerStop(t);
}

void StartAnswerWait(uint32_t codewords) {
    StartTimer(MPT_DATA_ANSWER_WAIT_EVENT, kAnswerWaitPerCodewordMs * (codewords + 1) + MPT_GetParameter97544());
}

void StartIdleWait() { StartTimer(MPT_DATA_IDLE_WAIT_EVENT, MPT_GetParameter97545()); }

void StartReceiveWindow() {
    StartTimer(MPT_DATA_RECEIVE_WINDOW_EVENT, uint32_t{MPT_GetTimer97547Secs()} * 1000u);
}

// ---- results and the end

void Report(uint32_t kind) {
    uint8_t record[TRKAPP_CALL_ALERT_KIND_SIZE];
    be::Put32(record, kind);
    TRKAPP_PostCallAlertKind(record);
}

void ReleaseChain() {
    MPT_DataBlock* b = g.chain.get();
    while (b != nullptr) {
        MPT_DataBlock* next = b->next.get();
        OS_Free(b);
        b = next;
    }
    g.chain = nullptr;
    g.codewords = 0;
    g.lastBits = 0;
    g.bitCount = 0;
}

// The outcome of a message still held when the exchange ends without an
// answer for it: not delivered. The application learns it from the kind;
// its data path takes no further block until then.
void ReportHeldMessage() {
    if (!g.chain) return;
    ReleaseChain();
    Clear(MPT_DF_SENDING | MPT_DF_WAITING_SEND);
    Report(MPT_DATA_RESULT_NO_ANSWER);
}

void FreeReceiveBuffer() {
    if (g.rxBuffer) OS_Free(g.rxBuffer.get());
    g.rxBuffer = nullptr;
    g.bufferEntries = 0;
    g.bufferLastBits = 0;
    g.heldMissing = 0;
}

void ForgetReception() {
    g.rxExpected = 0;
    g.rxCounted = 0;
    g.rxMap = 0;
    g.rxBad = 0;
    g.rxRepeat = 0;
    g.rxStillMissing = 0;
}

// Ends the data call: the traffic channel is left and the call ended (the
// traffic-channel procedure ends standard data on its way out).
void EndFromData() {
    ReportHeldMessage();
    MPT_EndPayloadCall();
    MPT_EndCall(0);
}

// ---- sending

void TransmitQueued() {
    const bool transmitting = (C().trafficFlags & MPT_PAYLOAD_TRANSMITTING) != 0;
    uint8_t options = MPT_BURST_NO_HEADER1 | MPT_BURST_DATA;
    if (transmitting) options |= MPT_BURST_NO_HEADER2;
    MPT_TransmitQueued(options);
    if (!transmitting) MPT_RearmReceiver();
}

// The other radio's trailing preamble before an answer or a repeat.
void TrailingPause() { OS_SleepMs(uint32_t{MPT_GetTrailingPreambleWords()} * 16000u / 1200u); }

void QueueHeader(uint8_t codewords, uint8_t lastBits) {
    const bool answer = !AnswersOff() && (C().dataMode & MPT_DM_RECEIVER) == 0 &&
                        (C().dataMode & MPT_DM_ANSWER_DEFERRED) != 0;
    MPT_SetDecodedU16(MPT_D_CHANNEL_A, g.address);
    MPT_SetDecodedU16(MPT_D_CHANNEL_B, kHeaderField);
    MPT_SetDecodedU8(MPT_D_BIT_M, g.altToSend);
    MPT_SetDecodedU8(MPT_D_FIELD36, lastBits);
    MPT_SetDecodedU8(MPT_D_APPENDED_COUNT, codewords);
    MPT_SetDecodedU8(MPT_D_BIT_L, answer ? 1 : 0);
    MPT_QueueKind(MPT_KIND_SITHN, 1);
}

// A block's 47 bits (left-aligned) into the decoded payload (right-aligned).
void SetPayload47(const uint8_t bits[MPT_DATA_ENTRY_BYTES]) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < MPT_DATA_ENTRY_BYTES; ++i) v = v << 8 | bits[i];
    v >>= 1;
    for (uint32_t i = 0; i < MPT_DATA_ENTRY_BYTES; ++i) {
        MPT_SetDecodedU8(MPT_D_PAYLOAD47 + i, static_cast<uint8_t>(v >> (40 - 8 * i)));
    }
}

void SendHeaderAndData() {
    QueueHeader(g.codewords, g.lastBits);
    for (MPT_DataBlock* b = g.chain.get(); b != nullptr; b = b->next.get()) {
        SetPayload47(b->bits);
        MPT_QueueKind(MPT_KIND_DATA, 1);
    }
    TransmitQueued();
}

bool GetBit(const uint8_t* bytes, uint32_t bit) { return (bytes[bit / 8] >> (7 - bit % 8) & 1u) != 0; }
void PutBit(uint8_t* bytes, uint32_t bit) { bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | 0x80u >> bit % 8); }

void RetryCall(void*) { MPT_RetryOrGiveUp(); }

// ---- receiving

bool InReception() { return g.rxCounted < g.rxExpected; }

uint32_t CountBits(uint32_t v) {
    uint32_t n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// The received message in whole bytes, handed to the application with its
// descriptor (the application frees the data).
void Deliver() {
    if (!g.rxBuffer || g.bufferEntries == 0) return;
    const uint32_t bits = (uint32_t{g.bufferEntries} - 1) * MPT_DATA_CODEWORD_BITS + g.bufferLastBits;
    const uint32_t bytes = bits / 8;
    if (bytes == 0) return;
    auto* data = static_cast<uint8_t*>(OS_Malloc(bytes));
    std::memset(data, 0, bytes);
    const uint8_t* entries = g.rxBuffer.get();
    for (uint32_t i = 0; i < bytes * 8; ++i) {
        const uint32_t entry = i / MPT_DATA_CODEWORD_BITS;
        if (GetBit(entries + entry * MPT_DATA_ENTRY_BYTES, i % MPT_DATA_CODEWORD_BITS)) PutBit(data, i);
    }
    uint8_t record[TRKAPP_DATA_BLOCK_SIZE] = {};
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    be::Put32(record + TRKAPP_DATA_BLOCK_ADDRESS_AT, own.format);
    be::Put32(record + TRKAPP_DATA_BLOCK_ADDRESS_AT + 4, own.value);
    record[TRKAPP_DATA_BLOCK_KIND_AT] = kDataBlockKind;
    be::Put32(record + TRKAPP_DATA_BLOCK_DATA_AT, OS_PtrToU32(data));
    be::Put16(record + TRKAPP_DATA_BLOCK_LENGTH_AT, static_cast<uint16_t>(bytes));
    TRKAPP_PostDataBlock(record);
}

void AnswerAfter(bool data, uint8_t code) {
    if (data) TrailingPause();
    MPT_SendAnswer(code);
}

void RepeatLastAnswer() {
    Set(MPT_DF_REPEAT);
    if (g.lastAnswer == MPT_KIND_DACKDN) {
        AnswerAfter(g.rxExpected != 0, g.lastDackdn);
    } else if (g.lastAnswer == MPT_KIND_SACKDN) {
        if (g.rxExpected != 0) TrailingPause();
        MPT_SendSelectiveAnswer();
    }
}

// A complete new message: delivered and accepted, sent again when every
// codeword was bad, or asked for selectively.
void AnswerNewMessage() {
    const bool data = g.rxExpected != 0;
    if (!data) {
        FreeReceiveBuffer();
        Clear(MPT_DF_SELECTIVE);
        AnswerAfter(false, kAccepted);
        g.lastAltSeen = g.rxAlt;
        return;
    }
    if (g.rxBad == 0) {
        Deliver();
        FreeReceiveBuffer();
        Clear(MPT_DF_SELECTIVE);
        AnswerAfter(true, kAccepted);
        g.lastAltSeen = g.rxAlt;
    } else if (g.rxBad == g.rxExpected && g.rxRepeat == 0) {
        FreeReceiveBuffer();
        Clear(MPT_DF_SELECTIVE);
        AnswerAfter(true, kSendAgain);
    } else {
        // Some missing: the buffer is kept for the repeat of those.
        g.heldMissing = g.rxRepeat != 0 ? g.rxStillMissing : g.rxMap;
        g.heldAlt = g.rxAlt;
        Set(MPT_DF_SELECTIVE);
        g.lastMap = g.rxMap;
        TrailingPause();
        MPT_SendSelectiveAnswer();
    }
}

// The last codeword of a message (or a header without data) has arrived.
void CompleteMessage() {
    if (g.rxForOther != 0) {
        ForgetReception();
        return;
    }
    const bool data = g.rxExpected != 0;
    const bool group = (C().dataMode & MPT_DM_GROUP) != 0;
    const bool isNew = g.rxAlt != g.lastAltSeen;
    const bool accepting = TRK_IsTraceEnabled() || TRK_IsNetField97550Set() != 0;
    if (g.rxTooLarge != 0 || !accepting || g.rxDamaged != 0) {
        if (!group && g.rxDamaged == 0) AnswerAfter(data, g.rxTooLarge != 0 ? kRefusedTooLarge : kRefusedNotAccepted);
        // This message's own buffer goes; a held one stays for its repeat.
        if (g.rxRepeat == 0 && (!Has(MPT_DF_SELECTIVE) || (data && g.rxTooLarge == 0 && g.rxDamaged == 0))) {
            FreeReceiveBuffer();
        }
        ForgetReception();
        return;
    }
    if (group) {
        // No answers: a new complete message is delivered once.
        if (isNew && data && g.rxBad == 0) Deliver();
        if (isNew) g.lastAltSeen = g.rxAlt;
        FreeReceiveBuffer();
        ForgetReception();
        return;
    }
    if (g.rxRepeat != 0) {
        // The codewords a SACKDN asked for: complete once none is missing.
        g.rxBad = static_cast<uint8_t>(CountBits(g.rxStillMissing));
        AnswerNewMessage();
    } else if (g.rxAnswerBit == 0 && isNew) {
        AnswerNewMessage();
    } else if (g.rxAnswerBit == 0 || Has(MPT_DF_SELECTIVE)) {
        // A repeat of the last message: the last answer again, nothing
        // delivered twice.
        if (Has(MPT_DF_SELECTIVE) && g.rxBuffer) {
            RepeatLastAnswer();
        } else {
            FreeReceiveBuffer();
            RepeatLastAnswer();
        }
    } else {
        FreeReceiveBuffer();
        ForgetReception();
        EndFromData();
        return;
    }
    ForgetReception();
}

void OnHeader() {
    const uint16_t address = static_cast<uint16_t>(MPT_DecodedU16(MPT_D_CHANNEL_A) & kAddressMask);
    const uint16_t field = MPT_DecodedU16(MPT_D_CHANNEL_B);
    const uint8_t alt = MPT_DecodedU8(MPT_D_BIT_M);
    const uint8_t lastBits = MPT_DecodedU8(MPT_D_FIELD36);
    const uint8_t count = MPT_DecodedU8(MPT_D_APPENDED_COUNT);
    ForgetReception();
    g.rxAlt = alt;
    g.rxAnswerBit = MPT_DecodedU8(MPT_D_BIT_L);
    g.rxExpected = count;
    g.rxForOther = address != g.address ? 1 : 0;
    g.rxTooLarge = (uint32_t{count} * MPT_DATA_CODEWORD_BITS > TRK_GetTraceLengthLimit() || count > kMapBits) ? 1 : 0;
    g.rxDamaged = ((Has(MPT_DF_WINDOW) && field != kHeaderField) ||
                   (count != 0 && (lastBits == 0 || lastBits > MPT_DATA_CODEWORD_BITS)))
                      ? 1
                      : 0;
    g.lastBadAppended = C().badAppended;
    if (g.rxForOther != 0 || g.rxTooLarge != 0 || g.rxDamaged != 0) {
        Set(MPT_DF_DAMAGED);
    } else {
        Clear(MPT_DF_DAMAGED);
    }
    if (g.rxForOther != 0) {
        if (count == 0) CompleteMessage();
        return;
    }
    if (Has(MPT_DF_WINDOW) && (C().dataFlags & MPT_DF_SENDER_ROLE) == 0) StartReceiveWindow();
    // The repeat of the codewords a SACKDN asked for.
    if (Has(MPT_DF_SELECTIVE) && g.rxBuffer && count != 0 && alt == g.heldAlt &&
        count == CountBits(g.heldMissing) && g.rxTooLarge == 0 && g.rxDamaged == 0) {
        g.rxRepeat = 1;
        uint32_t n = 0;
        for (uint32_t place = 0; place < g.bufferEntries && n < count; ++place) {
            if ((g.heldMissing & MapBit(place)) != 0) g.rxPlaces[n++] = static_cast<uint8_t>(place);
        }
        g.rxStillMissing = g.heldMissing;
    } else {
        // A message to buffer replaces a held one; a header that brings none
        // (lone, too large, damaged) leaves the held message for its repeat.
        const bool buffered = count != 0 && g.rxTooLarge == 0 && g.rxDamaged == 0;
        if (buffered || !Has(MPT_DF_SELECTIVE)) FreeReceiveBuffer();
        if (buffered) {
            const uint32_t bytes = uint32_t{count} * MPT_DATA_ENTRY_BYTES;
            g.rxBuffer = static_cast<uint8_t*>(OS_Malloc(bytes));
            std::memset(g.rxBuffer.get(), 0, bytes);
            g.bufferEntries = count;
            g.bufferLastBits = lastBits;
        }
    }
    if (count == 0) CompleteMessage();
}

void OnDataCodeword(bool bad) {
    const uint32_t index = g.rxCounted;
    g.rxCounted = static_cast<uint8_t>(g.rxCounted + 1);
    // Only a message buffered (or the repeat for a held one) is written.
    if (g.rxBuffer && g.rxForOther == 0 && g.rxTooLarge == 0 && g.rxDamaged == 0) {
        const uint32_t place = g.rxRepeat != 0 ? g.rxPlaces[index] : index;
        if (bad) {
            g.rxMap |= MapBit(index);
            g.rxBad = static_cast<uint8_t>(g.rxBad + 1);
        } else if (place < g.bufferEntries) {
            // The decoded 47 bits are right-aligned; the entry holds them
            // from its first bit.
            uint64_t v = 0;
            for (uint32_t i = 0; i < MPT_DATA_ENTRY_BYTES; ++i) v = v << 8 | MPT_DecodedU8(MPT_D_PAYLOAD47 + i);
            v <<= 1;
            uint8_t* entry = g.rxBuffer.get() + place * MPT_DATA_ENTRY_BYTES;
            for (uint32_t i = 0; i < MPT_DATA_ENTRY_BYTES; ++i) entry[i] = static_cast<uint8_t>(v >> (40 - 8 * i));
            if (g.rxRepeat != 0) g.rxStillMissing &= ~MapBit(place);
        }
    }
    if (!InReception()) CompleteMessage();
}

void OnDackdn() {
    const uint16_t address = static_cast<uint16_t>(MPT_DecodedU16(MPT_D_CHANNEL_A) & kAddressMask);
    const uint8_t code = MPT_DecodedU8(MPT_D_FIELD45);
    if (address != g.address) return;
    if (!Has(MPT_DF_AWAIT_ANSWER)) {
        if (Has(MPT_DF_SENDS | MPT_DF_REPEAT | MPT_DF_SELECTIVE)) EndFromData();
        return;
    }
    StopTimer(MPT_DATA_ANSWER_WAIT_EVENT);
    if (Has(MPT_DF_WINDOW)) {
        StopTimer(MPT_DATA_RECEIVE_WINDOW_EVENT);
        Clear(MPT_DF_WINDOW);
    }
    Clear(MPT_DF_AWAIT_ANSWER);
    switch (code) {
        case kSendAgain:
            Set(MPT_DF_RESEND_ASKED);
            TrailingPause();
            if (Has(MPT_DF_SENDING)) {
                MPT_SendDataMessage2();
            } else {
                MPT_SendLoneHeader();
            }
            return;
        case 1:
        case 2:
        case 4:
            if (Has(MPT_DF_SENDING)) {
                ReleaseChain();
                Clear(MPT_DF_SENDING);
                Report(code == 1 ? 4u : code == 2 ? 2u : 3u);
            }
            EndFromData();
            return;
        case kAccepted:
            if (Has(MPT_DF_SENDING)) {
                ReleaseChain();
                Report(MPT_DATA_RESULT_DELIVERED);
            }
            Clear(MPT_DF_SENDS | MPT_DF_SENDING | MPT_DF_RESEND_ASKED);
            return;
        default:
            EndFromData();
            return;
    }
}

void OnSackdn() {
    const uint16_t address = static_cast<uint16_t>(MPT_DecodedU16(MPT_D_CHANNEL_A) & kAddressMask);
    if (address != g.address) return;
    if (!Has(MPT_DF_SENDING) || !Has(MPT_DF_AWAIT_ANSWER) || !g.chain) {
        EndFromData();
        return;
    }
    const uint32_t map = uint32_t{MPT_DecodedU8(MPT_D_PAYLOAD19)} << 16 |
                         uint32_t{MPT_DecodedU8(MPT_D_PAYLOAD19 + 1)} << 8 | MPT_DecodedU8(MPT_D_PAYLOAD19 + 2);
    StopTimer(MPT_DATA_ANSWER_WAIT_EVENT);
    Clear(MPT_DF_AWAIT_ANSWER);
    // Keep the blocks asked for (none asked for: the whole message again).
    bool any = false;
    uint32_t index = 0;
    for (MPT_DataBlock* b = g.chain.get(); b != nullptr; b = b->next.get(), ++index) {
        if ((map & MapBit(index)) != 0) any = true;
    }
    if (any) {
        OS_Ptr32<MPT_DataBlock>* link = &g.chain;
        index = 0;
        uint32_t kept = 0;
        bool lastKept = false;
        while (MPT_DataBlock* b = link->get()) {
            const bool keep = (map & MapBit(index)) != 0;
            lastKept = keep;
            if (keep) {
                link = &b->next;
                ++kept;
            } else {
                *link = b->next.get();
                OS_Free(b);
            }
            ++index;
        }
        if (!lastKept) g.lastBits = MPT_DATA_CODEWORD_BITS;
        g.codewords = static_cast<uint8_t>(kept);
        g.bitCount = static_cast<uint16_t>((kept - 1) * MPT_DATA_CODEWORD_BITS + g.lastBits);
    }
    Set(MPT_DF_RESEND_ASKED);
    TrailingPause();
    MPT_SendDataMessage2();
}

}  // namespace

extern "C" {

void MPT_StartDataCall(void) {
    if (MPT_IsOption97539Set() == 0) return;
    MPT_Common& c = C();
    if (MPT_GetCallState() != MPT_CALL_PAYLOAD) {
        for (uint32_t i = 0; i < MPT_DATA_TIMERS; ++i) {
            if (g.timers[i]) Stop(SYSERR_CALLER());
            g.timers[i] = OS_TimerCreateCall(kExpiry[i]);
        }
        g.lastAltSeen = 0;
        g.altToSend = 0;
        g.lastAnswer = 0;
        ForgetReception();
        // Data mode on the traffic channel: the receiver searches the data
        // sync word as well and takes the data codeword kinds.
        c.channelMode = static_cast<uint8_t>(c.channelMode | 1u);
        if ((c.trafficFlags & MPT_PAYLOAD_OWN_CALL) != 0) {
            Set(MPT_DF_SENDS | MPT_DF_SENDER_ROLE);
            g.address = static_cast<uint16_t>(c.calledIdent & kAddressMask);
            if ((c.dataMode & MPT_DM_RECEIVER) != 0) {
                StartTimer(MPT_DATA_RECEIVE_START_EVENT, uint32_t{MPT_GetTimer97546Secs()} * 1000u);
            } else {
                const uint32_t ms = MPT_GetParameter97544();
                StartTimer(MPT_DATA_SENDER_START_EVENT, ms < kSenderStartMinMs ? kSenderStartMinMs : ms);
            }
        } else {
            g.address = static_cast<uint16_t>(c.gtcIdent1 & kAddressMask);
            Clear(MPT_DF_SENDER_ROLE);
            Set(MPT_DF_OPEN);
            if ((c.gtcAddressResult & MPT_ADDR_IDENT1_LISTED) != 0) {
                c.dataMode = static_cast<uint8_t>(c.dataMode | MPT_DM_GROUP | MPT_DM_NO_ANSWERS);
            } else {
                Set(MPT_DF_WINDOW);
                StartReceiveWindow();
            }
        }
        return;
    }
    if (!Held() && Has(MPT_DF_SENDS)) {
        c.dataRetries = MPT_GetParameter97540();
        if (Has(MPT_DF_SENDING)) {
            MPT_SendWaiting();
        } else {
            OS_PostCall(OS_TASK_MPT, &RetryCall);
        }
    }
}

void MPT_QueueDataToSend(uint8_t* data, uint32_t bytes) {
    MPT_Common& c = C();
    const uint32_t bits = bytes * 8;
    const uint32_t codewords = bytes == 0 ? 0 : (bits - 1) / MPT_DATA_CODEWORD_BITS + 1;
    // Without a data call, or with a message that no header and burst can
    // carry, nothing is sent: the application hears it was not delivered.
    if (MPT_IsOption97539Set() == 0 || !g.timers[0] || data == nullptr || codewords == 0 ||
        codewords > kMaxSent) {
        if (data != nullptr) OS_Free(data);
        Report(MPT_DATA_RESULT_NO_ANSWER);
        return;
    }
    if (g.chain) Stop(SYSERR_CALLER());
    OS_Ptr32<MPT_DataBlock>* link = &g.chain;
    for (uint32_t k = 0; k < codewords; ++k) {
        auto* b = static_cast<MPT_DataBlock*>(OS_Malloc(sizeof(MPT_DataBlock)));
        std::memset(b, 0, sizeof *b);
        const uint32_t first = k * MPT_DATA_CODEWORD_BITS;
        const uint32_t n = bits - first < MPT_DATA_CODEWORD_BITS ? bits - first : MPT_DATA_CODEWORD_BITS;
        for (uint32_t j = 0; j < n; ++j) {
            if (GetBit(data, first + j)) PutBit(b->bits, j);
        }
        *link = b;
        link = &b->next;
        g.lastBits = static_cast<uint8_t>(n);
    }
    g.codewords = static_cast<uint8_t>(codewords);
    g.bitCount = static_cast<uint16_t>(bits);
    OS_Free(data);

    bool waits;
    if (AnswersOff()) {
        waits = !Has(MPT_DF_OPEN);
    } else {
        waits = !(Has(MPT_DF_OPEN) && Has(MPT_DF_SENDS) && !Has(MPT_DF_AWAIT_ANSWER));
    }
    if (waits) {
        Set(MPT_DF_WAITING_SEND);
        return;
    }
    c.dataRetries = MPT_GetParameter97540();
    g.altToSend ^= 1u;
    StopTimer(MPT_DATA_IDLE_WAIT_EVENT);
    MPT_SendDataMessage2();
}

void MPT_SendDataMessage2(void) {
    MPT_Common& c = C();
    Set(MPT_DF_SENDING);
    if (Held()) return;
    if ((c.dataMode & (MPT_DM_RECEIVER | MPT_DM_NO_ANSWERS)) == 0) {
        Set(MPT_DF_SENDING | MPT_DF_AWAIT_ANSWER);
        SendHeaderAndData();
        StartAnswerWait(g.codewords);
        return;
    }
    SendHeaderAndData();
    if (!AnswersOff()) {
        c.dataMode = static_cast<uint8_t>(c.dataMode | MPT_DM_SECOND_COPY);
        SendHeaderAndData();
    }
    Clear(MPT_DF_SENDING);
    ReleaseChain();
    Report(MPT_DATA_RESULT_DELIVERED);
    if (!AnswersOff()) StartIdleWait();
}

void MPT_SendLoneHeader(void) {
    if (Held()) return;
    QueueHeader(0, 0);
    TransmitQueued();
    if (AnswersOff()) return;
    if ((C().dataMode & MPT_DM_RECEIVER) != 0) {
        StartIdleWait();
    } else {
        Set(MPT_DF_AWAIT_ANSWER);
        StartAnswerWait(0);
    }
}

void MPT_RetryOrGiveUp(void) {
    MPT_Common& c = C();
    if (!AnswersOff() && c.dataRetries == 0) {
        if (Has(MPT_DF_SENDING)) {
            ReleaseChain();
            Clear(MPT_DF_SENDING);
            Report(MPT_DATA_RESULT_NO_ANSWER);
        }
        EndFromData();
        return;
    }
    if (c.dataRetries != 0) --c.dataRetries;
    if (Has(MPT_DF_SENDING)) {
        MPT_SendDataMessage2();
    } else {
        MPT_SendLoneHeader();
    }
}

void MPT_SendAnswer(uint32_t code) {
    if (Held()) return;
    MPT_SetDecodedU16(MPT_D_CHANNEL_A, g.address);
    MPT_SetDecodedU8(MPT_D_FIELD45, static_cast<uint8_t>(code));
    MPT_QueueKind(MPT_KIND_DACKDN, 1);
    TransmitQueued();
    g.lastAnswer = MPT_KIND_DACKDN;
    g.lastDackdn = static_cast<uint8_t>(code);
}

void MPT_SendSelectiveAnswer(void) {
    if (Held()) return;
    MPT_SetDecodedU16(MPT_D_CHANNEL_A, g.address);
    MPT_SetDecodedU8(MPT_D_PAYLOAD19, static_cast<uint8_t>(g.lastMap >> 16 & 0x07u));
    MPT_SetDecodedU8(MPT_D_PAYLOAD19 + 1, static_cast<uint8_t>(g.lastMap >> 8));
    MPT_SetDecodedU8(MPT_D_PAYLOAD19 + 2, static_cast<uint8_t>(g.lastMap));
    MPT_QueueKind(MPT_KIND_SACKDN, 1);
    TransmitQueued();
    g.lastAnswer = MPT_KIND_SACKDN;
}

void MPT_SendWaiting(void) {
    MPT_Common& c = C();
    if (Has(MPT_DF_WAITING_SEND)) {
        Clear(MPT_DF_WAITING_SEND);
        g.altToSend ^= 1u;
        c.dataRetries = MPT_GetParameter97540();
        MPT_SendDataMessage2();
    } else if (!AnswersOff()) {
        StartIdleWait();
    }
}

void MPT_DataOnCodeword(void) {
    MPT_Common& c = C();
    if (!Has(MPT_DF_OPEN)) return;
    if ((c.dataMode & MPT_DM_RECEIVER) != 0 && !AnswersOff()) return;
    const bool failed = (c.currentCodewordFlags & MPT_CW_FAILED) != 0;
    if (InReception()) {
        // The next codeword of the message: bad when it failed its check
        // bits or the decoder refused it (an address codeword in its place).
        const bool refused = c.badAppended != g.lastBadAppended;
        g.lastBadAppended = c.badAppended;
        OnDataCodeword(failed || refused);
        return;
    }
    if (failed) return;
    switch (MPT_GetMessageKind()) {
        case MPT_KIND_SITHN: OnHeader(); break;
        case MPT_KIND_DACKDN: OnDackdn(); break;
        case MPT_KIND_SACKDN: OnSackdn(); break;
        default: break;
    }
}

void MPT_DataOnTimer(uint32_t event) {
    MPT_Common& c = C();
    switch (event) {
        case MPT_DATA_ANSWER_WAIT_EVENT:
            if (Has(MPT_DF_AWAIT_ANSWER) && !InReception()) OS_PostCall(OS_TASK_MPT, &RetryCall);
            break;
        case MPT_DATA_IDLE_WAIT_EVENT:
            if (Has(MPT_DF_SENDS) && !Has(MPT_DF_AWAIT_ANSWER)) {
                g.altToSend ^= 1u;
                c.dataRetries = MPT_GetParameter97540();
                MPT_SendLoneHeader();
            }
            break;
        case MPT_DATA_RECEIVE_START_EVENT:
            if (Has(MPT_DF_SENDS)) {
                Set(MPT_DF_OPEN);
                MPT_SendWaiting();
            }
            break;
        case MPT_DATA_RECEIVE_WINDOW_EVENT:
            if (Has(MPT_DF_SENDER_ROLE)) {
                Clear(MPT_DF_WINDOW);
            } else if (Has(MPT_DF_WINDOW)) {
                if (InReception()) {
                    StartReceiveWindow();  // kept open while a message arrives
                } else {
                    Clear(MPT_DF_WINDOW);
                    EndFromData();
                }
            }
            break;
        case MPT_DATA_SENDER_START_EVENT:
            Set(MPT_DF_OPEN | MPT_DF_WINDOW);
            StartReceiveWindow();
            MPT_SendWaiting();
            break;
        default: break;
    }
}

void MPT_EndDataCall(void) {
    if (MPT_IsOption97539Set() == 0) return;
    MPT_Common& c = C();
    ReportHeldMessage();
    FreeReceiveBuffer();
    ForgetReception();
    c.dataFlags = 0;
    c.dataMode = 0;
    c.channelMode = static_cast<uint8_t>(c.channelMode & ~1u);
    for (uint32_t i = 0; i < MPT_DATA_TIMERS; ++i) {
        if (!g.timers[i]) Stop(SYSERR_CALLER());
        OS_Timer* t = g.timers[i].get();
        OS_TimerDelete(&t);
        g.timers[i] = nullptr;
    }
}

void MPT_ResetStandardData(void) {
    std::memset(&g, 0, offsetof(MPT_StandardDataRecord, timers));
}

const MPT_StandardDataRecord* MPT_GetStandardDataForTest(void) { return &g; }

void MPT_ForgetStandardDataForTest(void) { g = MPT_StandardDataRecord{}; }
}
