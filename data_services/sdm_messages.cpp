// The data-message service's least form for the FFSK message layer (see the
// header).
#include "data_services/sdm_messages.h"

#include <cstdio>
#include <cstring>

#include "data_services/rds_channel.h"
#include "data_services/rds_hold.h"
#include "data_services/sdm_link_txn.h"
#include "data_services/sdm_send.h"
#include "storage/db_image.h"

namespace {

constexpr DB_ParamId kOwnAddress = 0x010904;

uint16_t g_ack_word = 0;
uint32_t g_good_acks = 0;
uint32_t g_status_reports = 0;
SDM_Delivered g_delivered{};

uint8_t ByteAt(const uint16_t* words, uint32_t i) {
    const uint16_t w = words[i / 2];
    return static_cast<uint8_t>(i % 2 == 0 ? w >> 8 : w);
}

}  // namespace

extern "C" {

bool SDM_UnpackBlock(FMSG_MsgRecord* record, const uint16_t* frame, uint32_t /*value*/,
                     uint32_t /*service_state*/) {
    const uint32_t count = frame[0];
    const uint16_t* data = frame + 1;  // header word first
    SDM_ResetRecord(record);
    if (count < 2 + SDM_ADDRESS_CHARS) return false;
    const uint16_t header = data[0];
    record->word = uint32_t{header >> 5 & 0x7u} << 24 | uint32_t{header & 0x1Fu} << 27;
    for (uint32_t i = 0; i < SDM_ADDRESS_CHARS; ++i) record->address[i] = static_cast<char>(ByteAt(data, 2 + i));
    const uint32_t length = count - 2 - SDM_ADDRESS_CHARS;
    for (uint32_t i = 0; i < length; ++i) record->text[i] = ByteAt(data, 2 + SDM_ADDRESS_CHARS + i);
    record->assembled = static_cast<uint8_t>(length);
    record->expected = static_cast<uint8_t>(length);
    record->length = static_cast<uint16_t>(length);
    return true;
}

void SDM_ResetRecord(FMSG_MsgRecord* record) { std::memset(record, 0, sizeof *record); }

void SDM_TakeIdentityBlock(const uint16_t* frame, char* source_text, uint32_t size) {
    if (size == 0) return;
    const uint32_t number = uint32_t{frame[1]} << 16 | frame[2];
    std::snprintf(source_text, size, "%u", static_cast<unsigned>(number % 100000000u));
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
    g_delivered.text_length = record->assembled;
    std::memcpy(g_delivered.text, record->text, sizeof g_delivered.text);
    // A complete frame for this radio: the receive hold answers it.
    RDS_NoteReceivedFrame();
    SDM_OnReceived(0, g_ack_word, 0, 0);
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
