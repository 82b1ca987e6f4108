// The FFSK data link (see the header). All state belongs to the "CP task";
// the posting stubs run in any task and only post, and the receive idle
// timer's expiry only deletes the timer and posts.
//
// Every frame is built inside the attached buffer and never past its last
// word: a data block is cut to the buffer's size less 4 words, codeword
// blocks to the words that fit with their headers and check words, and a
// transparent segment to the buffer's size less 5 words.
#include "signalling/ffsk/ffsk_link.h"

#include <cstring>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_channel_activation.h"
#include "drivers/audio_paths.h"
#include "drivers/port.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/packets/sig_packets.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs the FFSK link as a state machine that the modem drives through the owner callbacks.
// Requests arrive as messages, claim the signalling channel and build a frame in the attached
// buffer, which the transmit callbacks then feed to the modem in small portions. Received words go
// through hunt, count and words states into that same buffer, and a finished block is announced to
// the "PERS task". Both directions share the buffer and its positions, so g.state decides which
// callback may act. A buffer must be attached before anything is sent or a block received, and the
// channel must belong to owner 3, or to the packet owner for data packets.
constexpr DB_ParamId kSyncParam = 0x003603;
constexpr DB_ParamId kSync2Param = 0x003607;
constexpr DB_ParamId kVariantParam = 0x01092E;
constexpr uint32_t kFirstSegmentBytes = 16;
// Must stay even: FillFromPort reads the bytes in pairs from an array of this size.
constexpr uint32_t kSegmentBytes = 46;
constexpr uint32_t kMaxRequestWords = 128;  // a byte count of at most 255

// The state values are compared as ranges (hunt to words for receiving, send to send-fixed for
// sending), so their numeric order matters.
struct Link {
    uint32_t state;
    uint16_t* buffer;
    uint16_t bufferWords;
    // Points at the last word, not behind it, so a position equal to bufferEnd may still be
    // written.
    uint16_t* bufferEnd;
    uint8_t haveBuffer;
    // Transmission is finished when readPos equals writePos. appendPos is used while a data-block
    // frame is built and may run past the end there.
    uint16_t* writePos;
    uint16_t* readPos;
    uint16_t* appendPos;
    PORT_Port* port;
    uint8_t rxEnabled;
    uint8_t packetMode;
    uint8_t muteOption;
    uint8_t rxMuteEnabled;
    OS_Timer* rxTimer;
    OS_Timer* txTimer;
    OS_Timer* rxIdleTimer;
    uint16_t remaining;
    uint16_t rxWord;
    uint8_t firstSegment;
    // Set for a frame that is complete in the buffer: FFSK_OnTxDone then leaves the port's waiting
    // bytes alone instead of flushing them.
    uint8_t keepPortInput;
    uint32_t variant;
    // Until the configuration is loaded the link works with the default sync
    // word and level, so that reception armed at start-up hunts for the
    // standard sync rather than for a zero word.
    uint16_t sync = FFSK_DEFAULT_SYNC;
    uint16_t sync2;
    uint16_t level = CP_SIG_DEFAULT_LEVEL;
    uint16_t rxSync2;
    uint8_t acceptSync2;
    uint8_t prefixEnabled;
    uint8_t prefixPending;
    uint16_t prefixIndex;
    uint16_t prefix[FFSK_PREFIX_WORDS];
    uint8_t audioGate = 1;
    uint16_t toneMode;  // the mode of the last modem tone set-up
    // The two link flags the message-send service hands over with its
    // configuration (kept for the link; nothing here acts on them yet).
    uint8_t linkFlags[2];
};

Link g;
SIG_RxBuffer g_rx_buffer;
SIG_OwnerOps g_ops;
FFSK_IdentitySource* g_identity = nullptr;

// Refills the shared tables for each claim. The capacity of 1 points at g.rxWord, so reception is
// handled one word at a time.
const SIG_OwnerOps* Ops() {
    g_rx_buffer.count = 0;
    g_rx_buffer.capacity = 1;
    g_rx_buffer.words = &g.rxWord;
    g_ops = SIG_OwnerOps{};
    g_ops.onTxDataWanted = FFSK_OnTxDataWanted;
    g_ops.onTxEnded = FFSK_OnTxEnded;
    g_ops.onRxWords = FFSK_OnRxWord;
    g_ops.rxBuffer = &g_rx_buffer;
    g_ops.onTxReady = FFSK_OnTxReady;
    g_ops.onRxArmed = FFSK_OnRxArmed;
    g_ops.onModemOff = FFSK_OnModemOff;
    return &g_ops;
}

const CP_SigModemOps& M() { return *CP_SigModem(); }

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

void ToPers(uint16_t event) { OS_PostEvent(OS_TASK_PERS, event, 0); }

void SetTones(uint16_t mode, uint16_t first, uint16_t second) {
    g.toneMode = mode;
    M().setTones(mode, first, second);
}

// Chooses the resting state: hunting needs either reception enabled with a buffer attached, or
// packet mode.
void RecomputeIdle() {
    g.state = ((g.rxEnabled != 0 && g.haveBuffer != 0) || g.packetMode != 0) ? FFSK_ST_HUNT : FFSK_ST_IDLE;
}

// The check keeps this from releasing a channel that another owner holds by now.
void ReleaseIfOwner(uint32_t id) {
    if (SIG_GetChannelOwner() == id) SIG_ReleaseChannel(id);
}

// Releases whoever holds the channel and claims it as owner 3.
void SetupModem() {
    const uint32_t owner = SIG_GetChannelOwner();
    // When the link already owns the channel the modem is not set up again, so a changed sync
    // word, level or variant does not take effect through this call.
    if (owner == FFSK_OWNER) return;
    if (owner != 0) SIG_ReleaseChannel(owner);
    // If the claim does not succeed the modem is left untouched, as it belongs to someone else.
    if (CP_ClaimSignallingChannel(FFSK_OWNER, Ops()) != FFSK_OWNER) return;
    M().setOption(g.sync);
    M().setDefaultLevel(g.level);
    M().setLevel(g.variant == 1 ? 1 : 0, 16);
    SetTones(g.variant == 1 ? 1 : 0, g.sync, g.rxSync2);
}

// Unlike SetupModem it has no early return: even the packet owner is released and claimed again,
// which repeats the tone set-up.
void ClaimForPackets() {
    const uint32_t owner = SIG_GetChannelOwner();
    if (owner != 0) SIG_ReleaseChannel(owner);
    if (CP_ClaimSignallingChannel(FFSK_OWNER_PACKETS, Ops()) == FFSK_OWNER_PACKETS) {
        SetTones(2, FFSK_PACKET_SYNC, 0);
    }
}

void RestartReception() { SIG_NotifyRxComplete(); }

void StopTimer(OS_Timer* timer) {
    if (timer != nullptr) OS_TimerStop(timer);
}

void OnRxIdle() {
    // Deletes through the address of g.rxIdleTimer, the pointer FFSK_OnRxWord tests before it
    // creates a timer.
    OS_TimerDelete(&g.rxIdleTimer);
    ToPers(FFSK_EVT_RX_ENDED);
}

// Appends one word of a data-block frame; a word that would lie past the
// buffer is not written.
void AppendWord(uint16_t word) {
    if (g.appendPos <= g.bufferEnd) *g.appendPos = word;
    // The position advances even when the word was dropped, so later words cannot land in the
    // wrong place; BuildDataFrame limits writePos afterwards.
    ++g.appendPos;
    if (g.appendPos > g.bufferEnd) SYSERR_Report(FFSK_ERR_APPEND_PAST_END, SYSERR_HERE(), g.bufferWords, 0);
}

// Frame format 1: the data bytes are in the buffer; they move up 3 words.
void BuildDataFrame(uint16_t n, bool check) {
    uint32_t words = n / 2u;
    if (words >= g.bufferWords) SYSERR_Report(FFSK_ERR_DATA_TOO_LONG, SYSERR_HERE(), n, g.bufferWords);
    const bool odd = (n & 1u) != 0;
    words += odd ? 1 : 0;
    // Four words are kept back for preamble, sync, count and check word.
    const uint32_t room = g.bufferWords >= 4 ? g.bufferWords - 4u : 0u;
    const bool cut = words > room;
    if (cut) words = room;
    // Source and target overlap, so the copy runs from the last word down; going upwards would
    // overwrite words not yet moved.
    for (uint32_t i = words; i-- > 0;) g.buffer[3 + i] = g.buffer[i];
    // An odd byte count leaves half a word unused, which is filled with 0x55. After a cut the last
    // remaining word holds two real bytes and must not be padded.
    if (odd && !cut && words > 0) g.buffer[2 + words] = static_cast<uint16_t>((g.buffer[2 + words] & 0xFF00u) | 0x55u);
    AppendWord(FFSK_PREAMBLE);
    AppendWord(M().getOption());
    AppendWord(n);
    // Steps over the data already moved into place, so the check word follows it.
    g.appendPos += words;
    uint16_t crc = 0;
    // Covers the count word and the data, but not preamble and sync. Without the check option a 0
    // is sent in its place.
    if (check && g.bufferWords >= 3) crc = SIG_CheckWordCrc15(g.buffer + 2, static_cast<uint16_t>(words + 1));
    AppendWord(crc);
    // One past the last word is the furthest allowed end; it stops TakeTxWords from reading beyond
    // the buffer.
    g.writePos = g.appendPos <= g.bufferEnd + 1 ? g.appendPos : g.bufferEnd + 1;
}

// Blocks after the first repeat one word and so carry 22 new ones. One word more than
// FFSK_BLOCK_WORDS gives 1 + (1 + 21) / 22 = 2 blocks.
uint32_t CodewordBlocks(uint32_t w) { return w <= FFSK_BLOCK_WORDS ? 1u : 1u + (w - FFSK_BLOCK_WORDS + 21u) / 22u; }
// Counts the preamble, the data, three words per block (sync, header, check) and the repeated word
// of each later block. Four words in one block need 1 + 4 + 3 = 8.
uint32_t CodewordFrameWords(uint32_t w) {
    const uint32_t blocks = CodewordBlocks(w);
    return 1u + w + 3u * blocks + (blocks - 1u);
}

// Frame format 2: 0xAAAA, then blocks of sync, header, data words, check.
void BuildCodewordFrame(const uint16_t* request, uint16_t n) {
    uint32_t w = n / 2u;
    if (w >= g.bufferWords) w = g.bufferWords - 1u;
    bool odd = (n & 1u) != 0;
    if (odd) ++w;
    if (w > kMaxRequestWords) w = kMaxRequestWords;
    bool cut = false;
    // Shortens the request until the whole frame fits, because headers and check words grow with
    // the number of blocks.
    while (w > 0 && CodewordFrameWords(w) > g.bufferWords) {
        --w;
        cut = true;
    }
    g.writePos = g.buffer;
    // With writePos back at the start there is nothing to send, and the caller still submits the
    // request.
    if (w == 0) {
        SYSERR_Report(FFSK_ERR_DATA_TOO_LONG, SYSERR_HERE(), n, g.bufferWords);
        return;
    }
    if (cut) {
        SYSERR_Report(FFSK_ERR_DATA_TOO_LONG, SYSERR_HERE(), n, g.bufferWords);
        // The odd last byte was among the words cut off, so the new last word is sent whole.
        odd = false;
    }
    uint16_t words[kMaxRequestWords];  // the request may lie in the buffer itself
    std::memcpy(words, request, w * sizeof words[0]);
    uint16_t* p = g.buffer;
    *p++ = FFSK_PREAMBLE;
    const uint16_t sync = M().getOption();
    uint32_t next = 0;
    for (bool first = true; next < w; first = false) {
        *p++ = sync;
        // The slot is reserved now and filled after the block, since the header depends on the
        // words that follow.
        uint16_t* header = p++;
        uint32_t count = 0;
        if (!first) {
            *p++ = static_cast<uint16_t>(words[0] | 1u);
            ++count;
        }
        // The repeated word already counts towards the block's limit, which is why later blocks
        // take one new word fewer.
        while (count < FFSK_BLOCK_WORDS && next < w) {
            *p++ = words[next++];
            ++count;
        }
        const bool last = next >= w;
        uint16_t h = FFSK_BLOCK_HEADER;
        if (last) {
            // The last header is a byte count that includes a repeated word: 4 words with an odd
            // end give 7. Earlier blocks use the fixed header.
            h = static_cast<uint16_t>(2u * count - (odd ? 1u : 0u));
            if (odd) p[-1] = static_cast<uint16_t>(p[-1] | 0x55u);
        }
        *header = h;
        *p = SIG_CheckWordCrc15(header, static_cast<uint16_t>(count + 1));
        ++p;
    }
    g.writePos = p;
}

// Frame format 3: a segment of the port's waiting bytes (state 6 once one
// was read).
void FillFromPort() {
    if (g.port == nullptr) return;
    if (g.haveBuffer == 0 || g.buffer == nullptr) {
        SYSERR_Report(FFSK_ERR_SEGMENT_NO_BUFFER, SYSERR_HERE(), 0, 0);
        return;
    }
    if (g.bufferWords <= 5) {
        SYSERR_Report(FFSK_ERR_SEGMENT_SMALL_BUFFER, SYSERR_HERE(), g.bufferWords, 0);
        return;
    }
    // Positions that differ mean words of the previous frame were never fetched; they are reported
    // and then lost by the reset below.
    if (g.readPos != g.writePos) {
        SYSERR_Report(FFSK_ERR_UNSENT_DROPPED, SYSERR_HERE(), static_cast<uint32_t>(g.writePos - g.readPos), 0);
    }
    // Reset before the port is checked, so that equal positions tell FFSK_OnTxDataWanted that no
    // bytes were waiting.
    g.writePos = g.readPos = g.appendPos = g.buffer;
    const uint16_t waiting = PORT_GetRxCount(g.port);
    if (waiting == 0) return;
    uint32_t k = g.firstSegment != 0 ? kFirstSegmentBytes : kSegmentBytes;
    if (waiting < k) k = waiting;
    // Compares bytes with words, so it also reports sizes that fit; the cut is decided by fit.
    // With 20 words and k = 46, fit is 30 bytes and the frame takes 3 + 15 + 2 = 20 words. With 51
    // words, fit is 92 and k stays 46.
    if (k + 5 >= g.bufferWords) {
        SYSERR_Report(FFSK_ERR_SEGMENT_TOO_LONG, SYSERR_HERE(), k, g.bufferWords);
        const uint32_t fit = 2u * (g.bufferWords - 5u);
        if (k > fit) k = fit;
    }
    uint8_t bytes[kSegmentBytes] = {};
    const uint16_t got = PORT_Read(g.port, bytes, static_cast<uint16_t>(k));
    if (got < k) SYSERR_Report(FFSK_ERR_PORT_SHORT_READ, SYSERR_HERE(), got, k);
    uint16_t* p = g.buffer;
    *p++ = FFSK_PREAMBLE;
    *p++ = M().getOption();
    *p++ = static_cast<uint16_t>(k);
    // Rounds up to whole words, high byte first. For k = 5 three words are stored, and the low
    // byte of the last one is the array's initial 0.
    for (uint32_t i = 0; i < (k + 1) / 2; ++i) *p++ = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    *p++ = 0;
    *p++ = 0;
    g.writePos = p;
    g.firstSegment = 0;
    g.state = FFSK_ST_SEND;
}

// Hands out at most CP_SIG_FEED_WORDS words, the pending prefix first. Prefix words do not move
// readPos, and an empty frame sends no prefix because the loop needs unsent words.
uint32_t TakeTxWords(uint16_t* out) {
    uint32_t n = 0;
    while (n < CP_SIG_FEED_WORDS && g.readPos != g.writePos) {
        if (g.prefixPending != 0) {
            out[n++] = g.prefix[g.prefixIndex++];
            if (g.prefixIndex >= FFSK_PREFIX_WORDS) g.prefixPending = 0;
        } else if (g.haveBuffer != 0) {
            out[n++] = *g.readPos++;
        } else {
            break;
        }
    }
    return n;
}

void EnsureTxTimer() {
    if (g.txTimer == nullptr) g.txTimer = OS_TimerCreateEventForTask(FFSK_EVT_TX_TIMER, OS_TASK_CP);
}

void PostRefusal(uint8_t tag) {
    struct {
        OS_Message header;
        uint8_t body[8];
    } m{};
    m.header = OS_Message{sizeof m, FFSK_MSG_TX_RESULT, OS_MSG_KIND_QUEUED};
    m.body[0] = tag;
    m.body[1] = 0;
    be::Put32(m.body + 4, FFSK_TXERR_REFUSED);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void Submit(const uint8_t* b, uint8_t key) {
    // The slot ties the client's tag to the transmit request, whose end is reported to
    // FFSK_OnTxDone.
    const uint8_t slot = CP_SigTx()->allocSlot(b[FFSK_SEND_TAG]);
    CP_TxRequestKind2(be::Get16(b + FFSK_SEND_DELAY), be::Get16(b + FFSK_SEND_HANG), be::Get32(b + FFSK_SEND_KIND),
                      slot, FFSK_OnTxDone, key);
}

// A send the link drops (no buffer) is answered as refused: the client's
// request slot is freed with a failure instead of waiting for an answer
// that never comes.
void StartPortTransfer(const uint8_t* b) {
    if (g.haveBuffer == 0) {
        SYSERR_Report(FFSK_ERR_PORT_NO_BUFFER, SYSERR_HERE(), 0, 0);
        PostRefusal(b[FFSK_SEND_TAG]);
        return;
    }
    // Must be set before FillFromPort, which uses it to choose the short first segment of 16
    // bytes.
    g.firstSegment = 1;
    g.keepPortInput = 0;
    FillFromPort();
    SetupModem();
    Submit(b, 0);
}

void BuildAndSend(const uint8_t* b) {
    g.readPos = g.writePos = g.appendPos = g.buffer;
    if (g.haveBuffer == 0) {
        SYSERR_Report(FFSK_ERR_SEND_NO_BUFFER, SYSERR_HERE(), 0, 0);
        PostRefusal(b[FFSK_SEND_TAG]);
        return;
    }
    const uint16_t flags = be::Get16(b + FFSK_SEND_FLAGS);
    const uint8_t mode = b[FFSK_SEND_MODE];
    const bool codewords = (flags & FFSK_FLAG_CODEWORDS) != 0;
    // The prefix goes only before codeword frames, and not in mode 1.
    g.prefixPending = (mode != 1 && codewords) ? g.prefixEnabled : 0;
    g.prefixIndex = 0;
    g.firstSegment = 0;
    if (codewords || mode == 0) {
        g.keepPortInput = 1;
        // In this state FFSK_OnTxDataWanted does not refill from the port, so the transmission
        // ends with the frame in the buffer.
        g.state = FFSK_ST_SEND_FIXED;
    } else {
        g.keepPortInput = 0;
        g.state = FFSK_ST_SEND;
    }
    // Comes before the frame is built, because the builders take the sync word from the modem's
    // option, which a new claim sets.
    SetupModem();
    // The byte count sits in bits 1 to 8 of the flags: 7 bytes appear as 14. The maximum of 255
    // bytes is what limits a request to 128 words.
    const uint16_t n = static_cast<uint16_t>((flags >> 1) & 0xFFu);
    const uint32_t words = be::Get32(b + FFSK_SEND_WORDS);
    // Without a count or a word address a codeword request is sent as a data block from the buffer
    // instead.
    if (codewords && n != 0 && words != 0) {
        BuildCodewordFrame(OS_U32ToPtr<const uint16_t>(words), n);
    } else {
        BuildDataFrame(be::Get16(b + FFSK_SEND_COUNT), b[FFSK_SEND_CHECK] != 0);
    }
    Submit(b, (b[FFSK_SEND_KEY] & 0x40u) != 0 ? 1 : 0);
}

void PostBlock(uint16_t stored) {
    struct {
        OS_Message header;
        uint8_t body[12];
    } m{};
    m.header = OS_Message{sizeof m, FFSK_MSG_BLOCK, OS_MSG_KIND_QUEUED};
    // Sends the buffer's address, not a copy. The next block is stored from the start of the same
    // buffer, so the receiver has to take the data before then.
    be::Put32(m.body, OS_PtrToU32(g.buffer));
    m.body[4] = 1;
    be::Put16(m.body + 6, stored);
    be::Put16(m.body + 8, CP_GetActiveChannel());
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// Ends a block that cannot be stored: the mute is lifted, the hunt restarts and the end is
// reported at once instead of after the idle time.
void AbandonBlock() {
    if (g.rxMuteEnabled != 0) CP_ReleaseSignallingMute();
    RestartReception();
    g.state = FFSK_ST_HUNT;
    StopTimer(g.rxIdleTimer);
    ToPers(FFSK_EVT_RX_ENDED);
}

void PrefixCall(void* payload) { FFSK_ReloadPrefix(static_cast<const char*>(payload)); }

void LinkFlagsCall(void* payload) {
    const auto* f = static_cast<const uint8_t*>(payload);
    g.linkFlags[0] = f[0];
    g.linkFlags[1] = f[1];
}

void PostSmall(uint16_t number, uint8_t b0, uint8_t b1) {
    struct {
        OS_Message header;
        uint8_t body[4];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m.body[0] = b0;
    m.body[1] = b1;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

}  // namespace

extern "C" {

// ---- requests

void FFSK_SendRequest(const OS_Message* msg) {
    const uint8_t* b = Body(msg);
    // A message too short for the fields read below is dropped without an answer.
    if (msg->length < FFSK_SEND_LENGTH) return;
    if (be::Get32(b + FFSK_SEND_REFUSE) != 0) {
        PostRefusal(b[FFSK_SEND_TAG]);
        return;
    }
    // No byte count and no codewords means the data comes from the port.
    if (be::Get16(b + FFSK_SEND_COUNT) == 0 && (be::Get16(b + FFSK_SEND_FLAGS) & FFSK_FLAG_CODEWORDS) == 0) {
        StartPortTransfer(b);
    } else {
        BuildAndSend(b);
    }
}

void FFSK_SetReceiveEnable(const OS_Message* msg) {
    // Takes the modem out of its present mode while g.state still tells which one it is; the state
    // is recomputed at the end.
    if (g.state >= FFSK_ST_HUNT && g.state <= FFSK_ST_WORDS) {
        M().off();
    } else if (g.state >= FFSK_ST_SEND && g.state <= FFSK_ST_SEND_FIXED) {
        M().leaveTx();
    }
    g.rxEnabled = Body(msg)[8];
    if (g.rxEnabled == 0) {
        ReleaseIfOwner(FFSK_OWNER);
        // With reception off, the channel passes to packet reception if the channel type is data
        // packet.
        if (SIG_GetChannelOwner() != FFSK_OWNER_PACKETS && SIG_GetType() == SIG_TYPE_DATA_PACKET) ClaimForPackets();
    }
    RecomputeIdle();
}

void FFSK_NoOp1816(const OS_Message*) {}

void FFSK_AttachBuffer(const OS_Message* msg) {
    const uint8_t* b = Body(msg);
    const uint32_t address = be::Get32(b + 8);
    // A null address forces size 0, which makes the message a detach.
    const uint16_t size = address != 0 ? be::Get16(b + 12) : 0;
    g.buffer = OS_U32ToPtr<uint16_t>(address);
    g.port = OS_U32ToPtr<PORT_Port>(be::Get32(b + 16));
    g.haveBuffer = 0;
    g.rxEnabled = 0;
    g.state = FFSK_ST_IDLE;
    // After a detach bufferWords and bufferEnd keep their old values; haveBuffer is what guards
    // their use.
    if (size == 0) return;
    g.bufferWords = size;
    g.bufferEnd = g.buffer + size - 1;
    g.readPos = g.writePos = g.appendPos = g.buffer;
    g.haveBuffer = 1;
    g.rxEnabled = 1;
    g.state = FFSK_ST_HUNT;
    const uint32_t type = SIG_GetType();
    if (type == SIG_TYPE_FFSK || (type == SIG_TYPE_DATA_PACKET && SIG_GetChannelOwner() != FFSK_OWNER)) SetupModem();
}

void FFSK_SetOptions(const OS_Message* msg) {
    g.prefixEnabled = Body(msg)[8];
    g.acceptSync2 = Body(msg)[9];
}

void FFSK_SetAudioGateOn(void) { g.audioGate = 1; }
void FFSK_SetAudioGateOff(void) { g.audioGate = 0; }

void FFSK_SetRxMuteOn(void) {
    if (g.rxTimer == nullptr) g.rxTimer = OS_TimerCreateEventForTask(FFSK_EVT_RX_TIMER, OS_TASK_CP);
    g.rxMuteEnabled = 1;
}
void FFSK_SetRxMuteOff(void) { g.rxMuteEnabled = 0; }

// Lifts the mute when words stop arriving, since each word of a block restarts this timer.
void FFSK_OnRxTimeout(void) {
    if (g.rxMuteEnabled != 0 || g.muteOption != 0) CP_ReleaseSignallingMute();
}

// Ends a transmission in the same way as FFSK_OnTxEnded, for the case where the modem asks for no
// more words in time.
void FFSK_OnTxWatchdog(void) {
    RecomputeIdle();
    CP_SigTx()->activityEnded(1, 0);
    ToPers(FFSK_EVT_TX_ENDED);
}

// ---- posting stubs

void FFSK_PostReceiveEnable(uint8_t enable) { PostSmall(FFSK_MSG_RX_ENABLE, enable, 0); }
void FFSK_PostNoOp(uint8_t value) { PostSmall(FFSK_MSG_NOOP, value, 0); }
void FFSK_PostOptions(uint8_t prefix, uint8_t accept_sync2) { PostSmall(FFSK_MSG_OPTIONS, prefix, accept_sync2); }

// The body offsets 0, 4 and 8 match the message offsets 8, 12 and 16 that FFSK_AttachBuffer reads.
void FFSK_PostAttachBuffer(uint16_t* buffer, uint16_t words, uint32_t port) {
    struct {
        OS_Message header;
        uint8_t body[12];
    } m{};
    m.header = OS_Message{sizeof m, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, OS_PtrToU32(buffer));
    be::Put16(m.body + 4, words);
    be::Put32(m.body + 8, port);
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// Only the value 1 switches on; any other value switches off.
void FFSK_PostAudioGate(uint8_t on) { OS_PostEvent(OS_TASK_CP, on == 1 ? FFSK_MSG_GATE_ON : FFSK_MSG_GATE_OFF, 0); }
void FFSK_PostRxMute(uint8_t on) { OS_PostEvent(OS_TASK_CP, on == 1 ? FFSK_MSG_MUTE_ON : FFSK_MSG_MUTE_OFF, 0); }

void FFSK_PostPrefixText(const char* text) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, PrefixCall, FFSK_PREFIX_CHARS);
    // Copies a fixed number of characters, so the text needs that many readable bytes and no
    // terminator.
    std::memcpy(p, text, FFSK_PREFIX_CHARS);
    OS_SendCallMsg(OS_TASK_CP);
}

void FFSK_PostLinkFlags(uint8_t first, uint8_t second) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, LinkFlagsCall, 2));
    p[0] = first;
    p[1] = second;
    OS_SendCallMsg(OS_TASK_CP);
}

uint8_t FFSK_GetLinkFlag(uint32_t index) { return index < 2 ? g.linkFlags[index] : 0; }

void FFSK_SendPrefixFromService(void) {
    char text[FFSK_PREFIX_CHARS] = {};
    if (g_identity != nullptr && g_identity(text)) FFSK_PostPrefixText(text);
}

void FFSK_SetIdentitySource(FFSK_IdentitySource* source) { g_identity = source; }

// ---- configuration and channel set-up

uint32_t FFSK_LoadConfig(void) {
    // Defaults are set first and remain in force while image 0 is not loaded.
    g.sync = FFSK_DEFAULT_SYNC;
    g.sync2 = 0;
    CP_ReadSigParam3602(&g.level);
    if (DB_IsLoaded(0)) {
        g.sync = static_cast<uint16_t>(DB_ReadParam(nullptr, kSyncParam, 0, 0, 16, 0, 0));
        g.sync2 = static_cast<uint16_t>(DB_ReadParam(nullptr, kSync2Param, 0, 0, 16, 0, 0));
    }
    M().setDefaultLevel(g.level);
    M().setOption(g.sync);
    return 1;
}

// Builds a complete small frame: preamble, second sync word, byte count, four text words and check
// word. Characters are packed high byte first, so "AB" becomes 0x4142.
void FFSK_SetPrefixText(const char* text) {
    g.prefix[0] = FFSK_PREAMBLE;
    g.prefix[1] = g.sync2;
    g.prefix[2] = FFSK_PREFIX_CHARS;
    for (uint32_t i = 0; i < 4; ++i) {
        g.prefix[3 + i] = static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) << 8 |
                                                static_cast<uint8_t>(text[2 * i + 1]));
    }
    // Covers the count and the four text words, as in a data block.
    g.prefix[7] = SIG_CheckWordCrc15(g.prefix + 2, 5);
    g.prefixIndex = 0;
}

void FFSK_ReloadPrefix(const char* text) {
    // Must run first: the prefix contains the second sync word that this call loads.
    FFSK_LoadConfig();
    FFSK_SetPrefixText(text);
}

FFSK_VariantRecord* FFSK_ReadVariantConfig(FFSK_VariantRecord* record) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    const uint32_t value = DB_ReadParam(nullptr, kVariantParam, 0, 0, 16, 0, 0);
    record->valid = 1;
    // The stored value 2 selects variant 1, and 0 or 1 select variant 0. For larger values the
    // record keeps the variant its caller put there, yet is still marked valid.
    if (value == 2) {
        record->variant = 1;
    } else if (value < 2) {
        record->variant = 0;
    }
    return record;
}

void FFSK_ApplyVariantRecord(const FFSK_VariantRecord* record) {
    if (record->valid == 1) FFSK_ApplyVariant(record->variant);
}

void FFSK_ApplyVariant(uint32_t variant) {
    g.variant = variant;
    const uint32_t owner = SIG_GetChannelOwner();
    if (SIG_GetType() == SIG_TYPE_DATA_PACKET && g.packetMode != 0) {
        // Either of the link's two owners is left in place; only a foreign or missing owner leads
        // to a new claim.
        if (owner != FFSK_OWNER && owner != FFSK_OWNER_PACKETS) ClaimForPackets();
        return;
    }
    if (g.rxEnabled != 0) {
        SetupModem();
        CP_SigTx()->notifyOwner();
    } else {
        ReleaseIfOwner(FFSK_OWNER_PACKETS);
    }
}

void FFSK_ConfigureForType(uint32_t enabled, uint8_t mute_option, uint32_t type) {
    g.muteOption = mute_option;
    // Cleared first, so packet mode holds only when this call sets it again.
    g.packetMode = 0;
    if (enabled == 0 && SIG_GetChannelOwner() == FFSK_OWNER_PACKETS) {
        SIG_ReleaseChannel(FFSK_OWNER_PACKETS);
    } else if (enabled != 0 && type == SIG_TYPE_DATA_PACKET) {
        g.packetMode = 1;
        // Only gives up the channel; claiming it for packets is left to FFSK_OnRxArmed or
        // FFSK_ApplyVariant.
        ReleaseIfOwner(FFSK_OWNER);
        M().setOption(FFSK_PACKET_SYNC);
        RecomputeIdle();
    } else if (type == SIG_TYPE_FFSK) {
        M().setOption(g.sync);
        RecomputeIdle();
        ReleaseIfOwner(FFSK_OWNER);
    } else {
        ReleaseIfOwner(FFSK_OWNER);
    }
}

// ---- getters

uint16_t FFSK_GetSync2(void) { return g.sync2; }
uint8_t FFSK_GetMuteOption(void) { return g.muteOption; }
uint32_t FFSK_GetVariant(void) { return g.variant; }
uint16_t FFSK_CheckWord(const uint16_t* words, uint16_t count) { return SIG_CheckWordCrc15(words, count); }
uint32_t FFSK_GetState(void) { return g.state; }

// ---- owner-table slots

void FFSK_OnTxReady(void) {
    uint16_t words[CP_SIG_FEED_WORDS];
    const uint32_t n = TakeTxWords(words);
    M().setTxParams(2, n, words);
    M().enterTx();
    EnsureTxTimer();
    // Allows for the words just handed over plus 4 more, so the timer expires only if the modem
    // fails to ask again.
    OS_TimerStart(g.txTimer, FFSK_WORD_MS * (n + 4));
}

void FFSK_OnTxDataWanted(void) {
    if (g.state == FFSK_ST_SEND && g.readPos == g.writePos) {
        FillFromPort();
        // Nothing was waiting at the port. The end is not declared yet, because words already
        // handed over are still going out.
        if (g.readPos == g.writePos) g.state = FFSK_ST_SEND_EMPTY;
    }
    if (g.readPos == g.writePos) return;
    uint16_t words[CP_SIG_FEED_WORDS];
    const uint32_t n = TakeTxWords(words);
    if (n == 0) return;
    M().send(static_cast<uint16_t>(n), words);
    EnsureTxTimer();
    OS_TimerStart(g.txTimer, FFSK_WORD_MS * (n + 8));
}

void FFSK_OnTxEnded(void) {
    if (g.state != FFSK_ST_SEND_EMPTY) return;
    // Tries once more, as bytes may have reached the port while the last words were sent. If the
    // state falls back to empty, the transmission is really over.
    g.state = FFSK_ST_SEND;
    FFSK_OnTxDataWanted();
    if (g.state != FFSK_ST_SEND_EMPTY) return;
    StopTimer(g.txTimer);
    RecomputeIdle();
    CP_SigTx()->activityEnded(1, 0);
    ToPers(FFSK_EVT_TX_ENDED);
}

void FFSK_OnTxDone(uint8_t result) {
    // Result 1 needs no action here; for other results the link returns to rest and reports the
    // end.
    if (result == 1) return;
    RecomputeIdle();
    if (g.keepPortInput == 0 && g.port != nullptr) PORT_FlushRx(g.port);
    ToPers(FFSK_EVT_TX_ENDED);
}

void FFSK_OnRxWord(uint16_t* /*words*/) {
    const uint32_t owner = SIG_GetChannelOwner();
    // Packet reception uses the same state variable but has its own step function.
    if (owner == FFSK_OWNER_PACKETS) {
        g.state = SIG_DataPacketRxStep(g.state, g.rxWord);
        return;
    }
    if (owner != FFSK_OWNER) return;
    const uint16_t word = g.rxWord;
    switch (g.state) {
        case FFSK_ST_HUNT: {
            bool sync = word == M().getOption() || (g.acceptSync2 != 0 && word == g.rxSync2);
            // With the gate on, a sync word counts only while audio path A is idle or one;
            // otherwise it is treated as noise.
            if (sync && g.audioGate != 0 && !PERS_IsAudioPathAIdleOrOne()) sync = false;
            if (!sync || g.haveBuffer == 0) {
                RestartReception();
                return;
            }
            g.buffer[0] = word;
            g.writePos = g.buffer + 1;
            g.state = FFSK_ST_COUNT;
            return;
        }
        case FFSK_ST_COUNT:
            // Rejects a count above the limit before any event or mute, so a false sync goes
            // unnoticed by the client.
            if (word > FFSK_MAX_COUNT || g.writePos > g.bufferEnd) {
                RestartReception();
                g.state = FFSK_ST_HUNT;
                return;
            }
            // The count is in bytes and the check word comes on top: a count of 5 gives 3 + 1 = 4
            // words to receive.
            g.remaining = static_cast<uint16_t>((word + 1) / 2 + 1);
            *g.writePos++ = word;
            g.state = FFSK_ST_WORDS;
            ToPers(FFSK_EVT_RX_STARTED);
            // A block that follows within the idle time cancels the pending end report, so a run
            // of blocks counts as one reception.
            StopTimer(g.rxIdleTimer);
            if (g.rxMuteEnabled != 0) {
                CP_HoldSignallingMute();
                if (g.rxTimer != nullptr) OS_TimerStart(g.rxTimer, FFSK_RX_MUTE_MS);
            }
            return;
        case FFSK_ST_WORDS:
            // Reached when the announced block is longer than the buffer: reception stops at the
            // last word that fits.
            if (g.writePos > g.bufferEnd || g.remaining == 0) {
                AbandonBlock();
                return;
            }
            if (g.rxMuteEnabled != 0 && g.rxTimer != nullptr) OS_TimerStart(g.rxTimer, FFSK_RX_MUTE_MS);
            *g.writePos++ = word;
            if (--g.remaining == 0) {
                RestartReception();
                // The length includes sync and count: a block of 5 bytes is reported as 2 + 4 = 6
                // words.
                PostBlock(static_cast<uint16_t>(g.writePos - g.buffer));
                g.state = FFSK_ST_HUNT;
                if (g.rxIdleTimer == nullptr) g.rxIdleTimer = OS_TimerCreateCall(OnRxIdle);
                // The end is reported only after this delay, to leave time for another block.
                OS_TimerStart(g.rxIdleTimer, FFSK_RX_IDLE_MS);
            }
            return;
        default:
            return;
    }
}

void FFSK_OnRxArmed(void) {
    // Re-arming in the middle of a block gives up the partial block; the positions are reset
    // below.
    if (g.state == FFSK_ST_COUNT || g.state == FFSK_ST_WORDS) g.state = FFSK_ST_HUNT;
    // Sending and idle states are left alone, so arming cannot disturb a transmission.
    if (g.state != FFSK_ST_HUNT) return;
    const uint32_t owner = SIG_GetChannelOwner();
    if (SIG_GetType() == SIG_TYPE_DATA_PACKET && g.packetMode != 0) {
        if (owner == FFSK_OWNER) {
            RestartReception();
        } else if (owner == FFSK_OWNER_PACKETS) {
            SetTones(2, FFSK_PACKET_SYNC, 0);
        } else {
            ClaimForPackets();
        }
        return;
    }
    if (g.rxEnabled == 0) {
        g.state = FFSK_ST_IDLE;
        return;
    }
    if (owner == FFSK_OWNER) {
        RestartReception();
    } else if (owner != 0) {
        SetupModem();
    }
    g.readPos = g.writePos = g.buffer;
    // With the option off the second sync word is 0, and FFSK_OnRxWord checks the option too
    // before accepting it.
    g.rxSync2 = g.acceptSync2 != 0 ? g.sync2 : 0;
    M().setOption(g.sync);
    SetTones(g.toneMode, g.sync, g.rxSync2);
}

void FFSK_OnModemOff(void) {
    // Send states are kept, since the modem may go off on the way to transmitting.
    if (g.state >= FFSK_ST_HUNT && g.state <= FFSK_ST_WORDS) RecomputeIdle();
    if (g.rxMuteEnabled != 0 || g.muteOption != 0) CP_ReleaseSignallingMute();
}

void FFSK_ResetForTest(void) {
    // Restores the member defaults as well, so sync word, level and audio gate return to their
    // start-up values instead of 0.
    g = Link{};
    g_identity = nullptr;
}

}  // extern "C"
