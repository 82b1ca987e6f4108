// Analog data packets: building, coding, the modem feed as owner 6 and the
// Viterbi receiver.
#include "signalling/packets/sig_packets.h"

#include <cstring>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_session.h"
#include "data_services/rds_rxdata_codec.h"
#include "drivers/audio_paths.h"
#include "drivers/audio_route.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_crc.h"
#include "system/util_text.h"

namespace {

// Three 16-bit words (type, coded value, check) make 48 bits; the other eight stay zero and bring
// the encoder's six-bit history back to zero, which the decoder's trace-back relies on.
constexpr uint32_t kDataBits = 56;
// One state for each value of the last six data bits, the newest in bit 0.
constexpr uint32_t kStates = 64;
constexpr uint16_t kPreamble[5] = {0x0000, 0x0000, 0xFFFF, 0xFFFB, 0x7240};
constexpr uint32_t kOwnerFfsk = 3;
constexpr uint32_t kFatalNoDatabase = 2170;

SIG_DataPacketView g;
// Words held in g_rx_words, counting the sync word at index 0; 8 means the packet is complete.
uint16_t g_rx_count;
uint16_t g_rx_words[8];
OS_Timer* g_mute_timer;  // created once

// Decoder working arrays (static: no allocation on the receive path).
uint16_t g_metric[kStates];
uint16_t g_new_metric[kStates];
uint16_t g_survivor[kDataBits][kStates];

uint32_t Bit(uint32_t v, uint32_t n) { return (v >> n) & 1u; }

// Even parity of bits 1, 4 and 5 of a state: the branch from it with data
// bit u carries parity u (otherwise NOT u).
uint32_t TapParity(uint32_t x) { return Bit(x, 1) ^ Bit(x, 4) ^ Bit(x, 5); }

// Takes the value after its byte bits were reversed. Builder and decoder must both pass that form,
// or good packets would fail the check.
uint16_t CrcOf(uint16_t type, uint16_t coded_value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                              static_cast<uint8_t>(coded_value >> 8), static_cast<uint8_t>(coded_value)};
    return UTIL_Crc16(bytes, 4);  // CRC-16/GSM: 0x1021, from 0, MSB first, inverted
}

const SIG_OwnerOps* Descriptor() {
    // Static, so the table outlives this call and the pointer handed to SIG_ClaimChannel stays
    // valid during the transmission.
    static SIG_OwnerOps ops;
    ops.onTxDataWanted = SIG_DataPacketOnTxDataWanted;
    ops.onTxEnded = SIG_DataPacketOnTxEnded;
    ops.onTxReady = SIG_DataPacketOnTxReady;
    ops.onTxStop = IO_AudioLeaveModemTx;
    ops.spare6 = IO_AudioStartClient5Output;
    return &ops;
}

uint32_t Param(DB_ParamId id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0); }

void StartRequest(uint32_t kind, uint8_t slot, uint16_t delay, uint16_t hang, uint8_t key_flag, uint8_t tag,
                  CP_TxCallback* done) {
    CP_TxRequestRecord r;
    CP_TxInitRequest(&r);
    r.request_kind = kind;
    r.slot = slot;
    r.record_type = 2;
    r.activity_kind = SIG_PACKET_TX_KIND;
    r.start_delay = delay;
    r.hang_time = hang;
    r.key_flag = key_flag;
    r.route_flag = 0;
    r.report_tag = tag;
    CP_SigTx()->request(&r, done, 0);
}

void TxEndedStep(void*) { SIG_DataPacketTxEndedStep(); }

// (sub-kind, message kind) of a received type word.
void Classify(uint16_t type, uint32_t* sub_kind, uint32_t* msg_kind) {
    struct Row { uint16_t type; uint8_t sub, kind; };
    static constexpr Row kRows[] = {{0x8000, 1, 6}, {0x8001, 1, 6}, {0x0001, 1, 5}, {0x0400, 3, 5},
                                    {0xD000, 3, 7}, {0xD030, 3, 8}, {0xD400, 1, 7}, {0xD430, 1, 8}};
    *sub_kind = 1;
    *msg_kind = 0;
    // A type word outside the table keeps the defaults 1 and 0, and Report still passes it on.
    for (const Row& r : kRows) {
        if (r.type == type) {
            *sub_kind = r.sub;
            *msg_kind = r.kind;
        }
    }
}

void Report(uint16_t type, uint16_t value) {
    uint16_t entry = 0;
    // A packet that decoded well is dropped without a trace when the audio path is in another
    // state or no channel entry is current.
    if (!PERS_IsAudioPathAIdleOrOne() || SIG_GetCurrentEntry(&entry) == 0) return;
    uint32_t sub_kind = 0, msg_kind = 0;
    Classify(type, &sub_kind, &msg_kind);
    RDS_ReceivedDataInd ind{};
    ind.call_word = CP_GetActiveChannel();
    ind.channel = entry;
    ind.system_kind = 3;
    ind.address_type = 1;
    ind.address_subtype = sub_kind;
    char digits[6];
    // The largest 16-bit value is 65535, so five digits are enough for any value.
    UTIL_FormatDecimalFixed(value, 5, digits);
    std::memcpy(ind.source_digits, digits, 5);
    ind.source_count = 5;
    ind.event_type = msg_kind;
    RDS_PostReceivedData(&ind);
}

}  // namespace

extern "C" {

// Mirrors the bits inside each byte and leaves the bytes in place: 0x0103 becomes 0x80C0. Applying
// it twice gives the input back, so the same function serves sending and receiving.
uint16_t SIG_ReverseByteBits(uint16_t x) {
    uint16_t r = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        r = static_cast<uint16_t>(r | Bit(x, i) << (7 - i) | Bit(x, 8 + i) << (15 - i));
    }
    return r;
}

void SIG_BuildDataPacket(uint16_t type, uint16_t value, uint16_t out[SIG_PACKET_WORDS]) {
    const uint16_t coded_value = SIG_ReverseByteBits(value);
    const uint16_t check = CrcOf(type, coded_value);
    uint8_t u[kDataBits] = {};
    // Bits are laid out in sending order, most significant first: type in u[0..15], coded value in
    // u[16..31], check in u[32..47]. The zero tail u[48..55] is left from the initialiser.
    for (uint32_t j = 0; j < 16; ++j) {
        u[j] = static_cast<uint8_t>(Bit(type, 15 - j));
        u[16 + j] = static_cast<uint8_t>(Bit(coded_value, 15 - j));
        u[32 + j] = static_cast<uint8_t>(Bit(check, 15 - j));
    }
    uint16_t words[SIG_PACKET_CODED_WORDS] = {};
    // The first 56 coded bits are the data itself, the next 56 the parity. Each parity bit sums
    // the data bits 0, 2, 5 and 6 places back; places before the start count as zero.
    for (uint32_t n = 0; n < 2 * kDataBits; ++n) {
        uint32_t c;
        if (n < kDataBits) {
            c = u[n];
        } else {
            const uint32_t j = n - kDataBits;
            c = u[j] ^ (j >= 2 ? u[j - 2] : 0u) ^ (j >= 5 ? u[j - 5] : 0u) ^ (j >= 6 ? u[j - 6] : 0u);
        }
        // The interleaver deals the bits out over the seven words, one bit each per round. Data
        // bit 9 lands in word 2, bit 14; its parity bit is n = 65 and lands in word 2, bit 6. So
        // every data bit has its parity in the same word, eight bits lower, and the decoder
        // depends on that.
        words[n % 7] = static_cast<uint16_t>(words[n % 7] | c << (15 - n / 7));
    }
    std::memcpy(out, kPreamble, sizeof kPreamble);
    out[5] = SIG_PACKET_SYNC;
    // Differential coding over the interleaved bits in sending order: each
    // sent bit is NOT(b(n) XOR b(n-1)), b(-1) = 1.
    uint32_t prev = 1;
    // prev runs on across word boundaries, so the words must be coded in sending order. Starting
    // from 1, the bits 0, 0, 1 go out as 0, 1, 0.
    for (uint32_t w = 0; w < SIG_PACKET_CODED_WORDS; ++w) {
        uint16_t sent = 0;
        for (int bit = 15; bit >= 0; --bit) {
            const uint32_t b = Bit(words[w], static_cast<uint32_t>(bit));
            sent = static_cast<uint16_t>(sent | ((b ^ prev) ^ 1u) << bit);
            prev = b;
        }
        out[6 + w] = sent;
    }
}

// Finds the bit sequence with the fewest disagreements with the received bits. Both outputs are
// written even when the check fails, so a caller must test the result before using them.
uint8_t SIG_DataPacketDecode(const uint16_t words[SIG_PACKET_CODED_WORDS], uint16_t* type, uint16_t* value) {
    uint8_t bytes[14];
    for (uint32_t w = 0; w < SIG_PACKET_CODED_WORDS; ++w) {
        bytes[2 * w] = static_cast<uint8_t>(words[w] >> 8);
        bytes[2 * w + 1] = static_cast<uint8_t>(words[w]);
    }
    // The encoder starts with an all-zero history, so state 0 is favoured; the other states start
    // with a handicap of 14 but are not ruled out.
    for (uint32_t s = 0; s < kStates; ++s) g_metric[s] = s == 0 ? 0 : 14;
    for (uint32_t step = 0; step < kDataBits; ++step) {
        // Symbol `step`: bit (7 - step / 7) of bytes 2k and 2k+1, k = step % 7.
        const uint32_t pos = 7 - step / 7, k = step % 7;
        const uint32_t d = Bit(bytes[2 * k], pos), p = Bit(bytes[2 * k + 1], pos);
        for (uint32_t s = 0; s < kStates; ++s) {
            // The newest bit of s is the data bit of this step. The older five bits came from the
            // predecessor, whose lost top bit may be 0 or 1: hence j and j + 32. TapParity
            // includes bit 5, so exactly one of the two has even parity, and that one becomes P.
            // For s = 5, j is 2 with odd parity, so P is 34 and Q is 2.
            const uint32_t u = s & 1u, j = s >> 1;
            uint32_t pred_p = j, pred_q = j + 32;
            if (TapParity(pred_p) != 0) {
                pred_p = j + 32;
                pred_q = j;
            }
            // P's branch label is (u, u), Q's (u, NOT u).
            const uint32_t sum_p = g_metric[pred_p] + (d ^ u) + (p ^ u);
            const uint32_t sum_q = g_metric[pred_q] + (d ^ u) + (p ^ u ^ 1u);
            const bool p_wins = sum_p <= sum_q;
            g_new_metric[s] = static_cast<uint16_t>(p_wins ? sum_p : sum_q);
            g_survivor[step][s] = static_cast<uint16_t>(p_wins ? pred_p : pred_q);
        }
        // Each old metric feeds two new states, so the old set must stay intact until all 64 are
        // done.
        std::memcpy(g_metric, g_new_metric, sizeof g_metric);
    }
    uint16_t decoded[3] = {};
    // The zero tail ends the encoder in state 0, so the trace starts there whatever the metrics
    // say. Walking backwards, bit 0 of each state is that step's data bit; steps 48 to 55 are tail
    // and are not stored.
    uint32_t state = 0;
    for (uint32_t step = kDataBits; step-- > 0;) {
        if (step < 48) decoded[step / 16] = static_cast<uint16_t>(decoded[step / 16] | (state & 1u) << (15 - step % 16));
        state = g_survivor[step][state];
    }
    *type = decoded[0];
    *value = SIG_ReverseByteBits(decoded[1]);
    // Compares with decoded[1] as received, not with the restored value, because the check word
    // covers the reversed form.
    return CrcOf(decoded[0], decoded[1]) == decoded[2] ? 1 : 0;
}

// ---- channel parameters and requests

void SIG_DataPacketLoadParams(const void*) {
    uint16_t entry = 0;
    // Without a current entry the settings of the previous load stay in force, and so does a
    // pending request.
    if (SIG_GetCurrentEntry(&entry) == 0) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoDatabase, 0x011507, SYSERR_HERE());
    g.routeFlag = Param(0x011507, entry) != 0 ? 1 : 0;
    // The channel entry holds the index of a second record, from which the delays and the own
    // number are read.
    const uint32_t k = Param(0x011522, entry) & 0xFFFF;
    g.startDelay = static_cast<uint16_t>(Param(0x019201, k));
    g.hangTime = static_cast<uint16_t>(Param(0x019202, k));
    g.ownNumber = static_cast<uint16_t>(Param(0x019203, k));
    g.requestPending = 0;
}

void SIG_DataPacketStop(void) {}

void SIG_DataPacketSend(const SIG_SendRecord* r) {
    const uint8_t key_flag = (r->flags >> 11) & 1u, tag = (r->flags >> 12) & 1u;
    const bool immediate = ((r->flags >> 13) & 1u) != 0;
    // One packet slot serves both kinds of send, so a second request is rejected here before it
    // can overwrite nextType and nextValue.
    if (g.requestPending != 0) {
        CP_SigTx()->reject(r->slot, r->value, 2, SIG_PACKET_TX_KIND, key_flag, tag, 0x1000);
        return;
    }
    uint16_t type;
    if (r->kind == 0) {
        // Only an immediate request without the key flag gets 0x8000; a delayed one, or one with
        // the flag, gets 0x8001.
        type = immediate && key_flag == 0 ? 0x8000 : 0x8001;
    } else if (r->kind == 5) {
        type = 0x0001;
    } else {
        CP_SigTx()->reject(r->slot, r->value, 2, SIG_PACKET_TX_KIND, key_flag, tag, 0x800);
        return;
    }
    // The pending flag and packet fields are set before the request goes out, so its completion
    // finds them in place.
    g.requestPending = 1;
    g.nextType = type;
    g.nextValue = g.ownNumber;
    g.sendIndex = 0;
    StartRequest(r->value, r->slot, immediate ? 0 : g.startDelay, g.hangTime, key_flag, tag, SIG_DataPacketOnTxResult);
}

void SIG_DataPacketSendCode(const SIG_DataPacketRequest* request) {
    // A second code request would replace the packet a waiting send is
    // about to transmit: it is dropped.
    if (g.requestPending != 0) {
        SYSERR_Report(SIG_PACKET_ERR_CODE_BUSY, SYSERR_HERE(), request->kind, request->value);
        return;
    }
    switch (request->kind) {
        case 0: g.nextType = 0xD000; break;
        case 1: g.nextType = 0xD030; break;
        case 2: g.nextType = SIG_ReverseByteBits(request->extra); break;
        default: break;  // the previous packet's type word
    }
    g.requestPending = 1;
    g.nextValue = request->value;
    g.sendIndex = 0;
    // Unlike a normal send this uses a fixed start delay and no hang time, and its own completion,
    // which reports nothing when no request is pending.
    StartRequest(10, CP_TxAllocSlotKind6(nullptr), 200, 0, 0, 0, SIG_DataPacketOnCodeResult);
}

// An unkeyed code request no longer blocks later sends.
void SIG_DataPacketOnCodeResult(uint8_t result) {
    if (result == 0) g.requestPending = 0;
}

void SIG_DataPacketOnTxResult(uint8_t result) {
    // The channel load clears the pending flag, so a completion may find
    // nothing pending: reported, not a stop.
    if (g.requestPending == 0) {
        SYSERR_Report(SIG_PACKET_ERR_NOT_PENDING, SYSERR_HERE(), result, 0);
        return;
    }
    if (result == 0) g.requestPending = 0;
}

// ---- transmission

void SIG_DataPacketTxStart(void) {
    ++g.txStarts;
    // The packet is built only now, from nextType and nextValue, so these must not change between
    // the request and this point.
    SIG_BuildDataPacket(g.nextType, g.nextValue, g.packet);
    g.restoreFfsk = 0;
    // FFSK gives up the channel before the claim below; restoreFfsk records that it has to be set
    // up again afterwards.
    if (SIG_GetChannelOwner() == kOwnerFfsk) {
        SIG_ReleaseChannel(kOwnerFfsk);
        g.restoreFfsk = 1;
    }
    if (SIG_ClaimChannel(SIG_PACKET_OWNER, Descriptor()) != 0) IO_AudioSetModemLevel(2, 16);
    SIG_NotifyTxReady();
}

// The first words go with the modem's parameters: at most four, and only
// those of the packet still unsent (a ready indication late in a send must
// not read past the packet).
void SIG_DataPacketOnTxReady(void) {
    // The comparison comes first because the unsigned subtraction would wrap if the index passed
    // 13. A full packet goes out as 4 words here, then 4, 4 and 1 from
    // SIG_DataPacketOnTxDataWanted.
    const uint32_t left = g.sendIndex < SIG_PACKET_WORDS ? SIG_PACKET_WORDS - g.sendIndex : 0;
    const uint32_t count = left > 4 ? 4 : left;
    IO_AudioSetModemTxParams(2, count, count != 0 ? &g.packet[g.sendIndex] : nullptr);
    g.sendIndex = static_cast<uint16_t>(g.sendIndex + count);
    IO_AudioEnterModemTx();
}

void SIG_DataPacketOnTxDataWanted(void) {
    const uint32_t left = g.sendIndex < SIG_PACKET_WORDS ? SIG_PACKET_WORDS - g.sendIndex : 0;
    if (left == 0) return;
    const uint16_t count = static_cast<uint16_t>(left > 4 ? 4 : left);
    IO_AudioModemSend(count, &g.packet[g.sendIndex]);
    g.sendIndex = static_cast<uint16_t>(g.sendIndex + count);
}

// The clean-up is posted so that it runs in the "CP task", which owns the state it changes.
void SIG_DataPacketOnTxEnded(void) { OS_PostCall(OS_TASK_CP, TxEndedStep); }

void SIG_DataPacketTxEndedStep(void) {
    SIG_CallOwnerHookA();
    if (SIG_GetChannelOwner() == SIG_PACKET_OWNER) {
        SIG_ReleaseChannel(SIG_PACKET_OWNER);
        // Set even if FFSK did not hold the channel before, so its variant is applied after any
        // transmission that owned the channel.
        g.restoreFfsk = 1;
    }
    if (g.restoreFfsk != 0) {
        FFSK_ApplyVariant(0);
        g.restoreFfsk = 0;
    }
    CP_SigTx()->activityEnded(SIG_PACKET_TX_KIND, 0);
    // Cleared last: a send arriving while the end is being reported is still rejected.
    g.requestPending = 0;
}

// The channel is not released here; that is left to SIG_DataPacketTxEndedStep.
void SIG_DataPacketTxEnd(void) {
    ++g.txEnds;
    SIG_CallOwnerHookA();
}

uint8_t SIG_DataPacketWantsRouteA(void) { return g.routeFlag; }

// ---- reception

uint32_t SIG_DataPacketRxStep(uint32_t state, uint16_t word) {
    if (state == SIG_PACKET_RX_HUNT) {
        // Any word but the sync ends this reception and leaves the state hunting.
        if (word != SIG_PACKET_SYNC) {
            SIG_NotifyRxComplete();
            return SIG_PACKET_RX_HUNT;
        }
        // The FFSK link's receive time-out handling releases the mute.
        if (FFSK_GetMuteOption() != 0) {
            CP_HoldSignallingMute();
            // Created at the first sync that needs it and then restarted for later packets, so no
            // further timers are allocated.
            if (g_mute_timer == nullptr) g_mute_timer = OS_TimerCreateEventForTask(SIG_PACKET_EVT_MUTE, OS_TASK_CP);
            OS_TimerStart(g_mute_timer, SIG_PACKET_MUTE_MS);
        }
        g_rx_words[0] = word;
        g_rx_count = 1;
        return SIG_PACKET_RX_COLLECT;
    }
    if (state != SIG_PACKET_RX_COLLECT) return state;
    // The first test keeps the write inside the eight-word array, the second sees the count after
    // it. The seventh coded word raises the count to 8 and falls through to decoding.
    if (g_rx_count <= 7) g_rx_words[g_rx_count++] = word;
    if (g_rx_count <= 7) return SIG_PACKET_RX_COLLECT;
    SIG_NotifyRxComplete();
    uint16_t type = 0, value = 0;
    // Index 1 skips the sync word. A packet with a bad check word is dropped, and hunting resumes
    // either way.
    if (SIG_DataPacketDecode(&g_rx_words[1], &type, &value) != 0) Report(type, value);
    return SIG_PACKET_RX_HUNT;
}

const SIG_DataPacketView* SIG_DataPacketGetView(void) { return &g; }

void SIG_DataPacketResetForTest(void) {
    g = SIG_DataPacketView{};
    g_rx_count = 0;
}

}  // extern "C"
