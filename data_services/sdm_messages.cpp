// The data-message service's least form for the FFSK message layer (see the
// header).
#include "data_services/sdm_messages.h"

#include <cstdio>
#include <cstring>

#include "data_services/rds_channel.h"
#include "data_services/rds_hold.h"
#include "data_services/sdm_link_txn.h"
#include "data_services/rds_short_text.h"
#include "data_services/sdm_send.h"
#include "storage/db_image.h"

namespace {

constexpr DB_ParamId kOwnAddress = 0x010904;
constexpr uint32_t kSlotHead = 3;           // "s" and two hexadecimal digits
constexpr uint32_t kTextKind = 2;           // a received text, as the short-data texts
constexpr uint32_t kSourceChars = 8;

uint16_t g_ack_word = 0;
uint32_t g_good_acks = 0;
uint32_t g_status_reports = 0;
SDM_Delivered g_delivered{};

// The message frame as the sending radio's message-send service builds it,
// as a stream of bytes (each word high byte first): byte 0 the mark "s",
// byte 1 the frame kind, byte 2 the frame length (payload + 13), byte 3 0,
// byte 4 the time units, bytes 5..12 the destination address, the payload
// from byte 13. A frame longer than one block goes on in later blocks, each
// starting with word 0 with bit 0 set.
constexpr uint32_t kAddressAt = 5;
constexpr uint32_t kPayloadAt = kAddressAt + SDM_ADDRESS_CHARS;
constexpr uint32_t kBlockDataWords = FMSG_FRAME_WORDS - 1;

uint8_t ByteAt(const uint16_t* words, uint32_t i) {
    const uint16_t w = words[i / 2];
    return static_cast<uint8_t>(i % 2 == 0 ? w >> 8 : w);
}

bool IsPartAssembled(const FMSG_MsgRecord& r) {
    return r.assembled != 0 && r.expected != 0 && r.assembled < r.expected;
}

// Word 0 of the frame being assembled (the kind is kept in bits 8..15 of the
// record's word).
uint16_t FrameWord0(const FMSG_MsgRecord& r) {
    return static_cast<uint16_t>(uint32_t{FMSG_HEADER_BYTE} << 8 | (r.word >> 8 & 0xFFu));
}

// The frame again as the link handed it up (the words and two trailing
// words), formatted into the first free receive slot of the serial command
// interface (the second when the first holds a frame not yet read).
void FillReceiveSlot(const FMSG_MsgRecord& r) {
    uint16_t words[(kPayloadAt + SDM_MAX_PAYLOAD + 1) / 2 + 2] = {};
    const uint32_t n = SDM_FillFrame(words, static_cast<uint8_t>(FrameWord0(r)), 0, r.address, r.text,
                                     r.length < SDM_MAX_PAYLOAD ? r.length : SDM_MAX_PAYLOAD);
    uint8_t* first = SDM_GetReceiveSlot(0);
    uint8_t* slot = SDM_GetReceiveSlotFill(first) > kSlotHead ? SDM_GetReceiveSlot(1) : first;
    (void)SDM_FormatReceivedFrame(n + 2, words, slot, 0, 0);
}

// A received text kept in the received message store as a long text, from
// the sender named by an identity block when one came before the frame.
void StoreText(const FMSG_MsgRecord& r) {
    const char* source = FMSG_GetSourceText();
    const uint32_t sl = strnlen(source, kSourceChars);
    uint32_t number = 0;
    for (uint32_t i = 0; i < sl && source[i] >= '0' && source[i] <= '9'; ++i) number = number * 10 + (source[i] - '0');
    RDS_StoreReceivedLongText(reinterpret_cast<const char*>(r.text), r.length, number, source, sl);
}

// A status code ("s" and two hexadecimal digits) goes to the status report;
// any other text is announced as a received text (0x2C49) and kept in the
// received message store as a long text, as the short-data texts are. (The
// message-send service posts the received-frame indication 0x1C48 itself
// when its configuration asks for it.)
void Announce(const FMSG_MsgRecord& r, uint8_t group) {
    uint32_t status = 0;
    if (r.length > 2 && SDM_ParseStatusTextTo(reinterpret_cast<const char*>(r.text), &status) && status != 0) {
        FMSG_ReportStatus(0);
        return;
    }
    FMSG_PostTextIndication(group, kTextKind);
    StoreText(r);
}

}  // namespace

extern "C" {

bool SDM_UnpackBlock(FMSG_MsgRecord* record, const uint16_t* frame, uint32_t /*value*/,
                     uint32_t /*service_state*/) {
    const uint32_t count = frame[0];
    const uint16_t* data = frame + 1;  // the frame's word 0 first
    const uint32_t bytes = count < 2 * kBlockDataWords ? count : 2 * kBlockDataWords;
    // A later block of the frame being assembled: word 0 again with bit 0
    // set, then the next bytes of the payload. Any other block starts a new
    // frame (the rest of the old one was lost).
    if (IsPartAssembled(*record) && bytes >= 2 && data[0] == (FrameWord0(*record) | 1u)) {
        for (uint32_t i = 2; i < bytes && record->assembled < record->expected; ++i) {
            record->text[record->assembled++] = ByteAt(data, i);
        }
        return record->assembled == record->expected;
    }
    SDM_ResetRecord(record);
    if (bytes < kPayloadAt) return false;
    const uint16_t word0 = data[0];
    const uint32_t frame_length = data[1] >> 8;
    if ((data[1] & 0xFFu) != 0 || frame_length < kPayloadAt) return false;
    const uint32_t length = frame_length - kPayloadAt;
    if (length > SDM_MAX_PAYLOAD) return false;
    record->word = uint32_t{word0 >> 5 & 0x7u} << 24 | uint32_t{word0 & 0x1Fu} << 27 | uint32_t{word0 & 0xFFu} << 8;
    for (uint32_t i = 0; i < SDM_ADDRESS_CHARS; ++i) record->address[i] = static_cast<char>(ByteAt(data, kAddressAt + i));
    uint32_t taken = 0;
    for (uint32_t i = kPayloadAt; i < bytes && taken < length; ++i) record->text[taken++] = ByteAt(data, i);
    record->assembled = static_cast<uint8_t>(taken);
    record->expected = static_cast<uint8_t>(length);
    record->length = static_cast<uint16_t>(length);
    return taken == length;
}

void SDM_ResetRecord(FMSG_MsgRecord* record) { std::memset(record, 0, sizeof *record); }

// The identity prefix of the sender's link (its second sync word, the
// count 8, then its 8-character identity two characters a word): the sender
// as decimal text, from the identity's digits (an identity without digits
// names nobody).
void SDM_TakeIdentityBlock(const uint16_t* frame, char* source_text, uint32_t size) {
    if (size == 0) return;
    source_text[0] = '\0';
    if (frame[0] < SDM_ADDRESS_CHARS) return;
    uint32_t number = 0;
    uint32_t digits = 0;
    for (uint32_t i = 0; i < SDM_ADDRESS_CHARS; ++i) {
        const uint16_t word = frame[1 + i / 2];
        const char c = static_cast<char>(i % 2 == 0 ? word >> 8 : word & 0xFFu);
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        ++digits;
    }
    if (digits != 0) std::snprintf(source_text, size, "%u", static_cast<unsigned>(number));
}

uint16_t SDM_GetExpectedAckWord(void) { return g_ack_word; }
void SDM_SetExpectedAckWord(uint16_t word) { g_ack_word = word; }
// A good acknowledgement ends the wait of the message-send service.
void SDM_NoteAcknowledgement(uint8_t good) {
    if (good == 0) return;
    ++g_good_acks;
    SDM_OnAckReceived();
}
uint32_t SDM_GoodAcknowledgements(void) { return g_good_acks; }

void SDM_GetOwnIdentity(char* out) {
    std::memset(out, '0', SDM_ADDRESS_CHARS);
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, kOwnAddress, 0)) return;
    uint8_t text[SDM_ADDRESS_CHARS] = {};
    const uint32_t n = DB_ReadBytes(nullptr, kOwnAddress, 0, SDM_ADDRESS_CHARS, 0, text, 0);
    for (uint32_t i = 0; i < n && i < SDM_ADDRESS_CHARS; ++i) {
        if (text[i] != 0) out[i] = static_cast<char>(text[i]);
    }
}

void SDM_DeliverMessage(FMSG_MsgRecord* record, uint8_t wildcard, uint32_t length, uint32_t mode, uint32_t bits) {
    g_delivered.count++;
    g_delivered.wildcard = wildcard;
    g_delivered.length = length;
    g_delivered.mode = mode;
    g_delivered.bits = bits;
    g_delivered.text_length = record->length < sizeof g_delivered.text ? record->length : sizeof g_delivered.text;
    std::memcpy(g_delivered.text, record->text, sizeof g_delivered.text);
    // A complete frame for this radio: the serial command interface's "s"
    // frame, then the receive hold answers it.
    FillReceiveSlot(*record);
    RDS_NoteReceivedFrame();
    SDM_OnReceived(0, g_ack_word, 0, 0);
    Announce(*record, wildcard);
}

void SDM_StartLinkTransaction(const uint8_t* record, uint32_t length) { SDM_StartSerialTransaction(record, length); }

void SDM_ReportStatus(const char*, uint32_t, const char*, uint8_t, uint16_t, uint16_t) { ++g_status_reports; }
uint32_t SDM_StatusReports(void) { return g_status_reports; }

const SDM_Delivered* SDM_GetDelivered(void) { return &g_delivered; }

void SDM_ResetMessages(void) {
    g_ack_word = 0;
    g_good_acks = 0;
    g_status_reports = 0;
    g_delivered = SDM_Delivered{};
}

}  // extern "C"
