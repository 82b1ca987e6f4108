// The short-data text transfer (see the header).
#include "data_services/rds_short_text.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "dmr/services/dmr_svc_data.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "callproc/core/cp_channel_activation.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_store.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "data_services/rds_text_job.h"

namespace {

// Whether the DMR services hand received short data to this module.
bool g_receiver_registered = false;

// RecordOf indexes this with its `which` argument, so the reported code tells which reply came
// without a record: positions 0 to 4 are accepted, failed, sent, final failure and released.
// OnSent passes 2, for example, and reports 105.
constexpr uint32_t kErrNoRecord[5] = {80, 90, 105, 130, 153};
constexpr uint32_t kContentText = 1;
constexpr uint32_t kContentData = 2;

// The send record (owned until the request ends).
struct SendRecord {
    // Borrowed, not copied: the table must stay valid until the request's last reply, because the
    // reply functions call through it and Release does not free it.
    const RDS_ResultCallbacks* callbacks;
    uint8_t* buffer;
    // In bytes, so twice the number of characters.
    uint16_t length;
    uint8_t group;
};

// Written by RDS_SetReceiveHandler and read by RDS_DispatchShortDataReceived. Both are run in the
// "PERS task" through call messages, so a change cannot fall in the middle of a dispatch there.
RDS_ShortDataListener* g_listener = nullptr;

// Turns the 32-bit user value that travelled with the request back into the record. A null value
// is reported and returned, so callers must test the result.
SendRecord* RecordOf(uint32_t user, uint32_t which) {
    auto* r = OS_U32ToPtr<SendRecord>(user);
    if (r == nullptr) SYSERR_Report(kErrNoRecord[which], SYSERR_HERE(), 0, 0);
    return r;
}

// The buffer goes first because its pointer lives in the record. Whatever a caller still needs
// from the record has to be copied out before this call.
void Release(SendRecord* r) {
    OS_Free(r->buffer);
    OS_Free(r);
}

// Acceptance is not the end of the request: the record is checked but kept for the reply that
// follows.
void OnAccepted(uint8_t, uint32_t user) { (void)RecordOf(user, 0); }
void OnFailed(uint8_t, uint32_t user, uint32_t) {
    SendRecord* r = RecordOf(user, 1);
    if (r == nullptr) return;
    if (r->callbacks->refused != nullptr) r->callbacks->refused(5);
    Release(r);
}
void OnSent(uint8_t, uint32_t user) {
    SendRecord* r = RecordOf(user, 2);
    if (r == nullptr) return;
    // Copied out before Release, since the record is gone when the callbacks run.
    const RDS_ResultCallbacks* cb = r->callbacks;
    const uint8_t group = r->group;
    Release(r);
    // A group text ends with sent(0) alone. For an individual one sent(1) is followed by ended(1).
    if (group != 0) {
        if (cb->sent != nullptr) cb->sent(0);
    } else {
        if (cb->sent != nullptr) cb->sent(1);
        if (cb->ended != nullptr) cb->ended(1);
    }
}
void OnFinalFailure(uint8_t, uint32_t user, uint32_t flags) {
    SendRecord* r = RecordOf(user, 3);
    if (r == nullptr) return;
    const RDS_ResultCallbacks* cb = r->callbacks;
    Release(r);
    // One bit of the flags picks the code: 0x20001 gives 7, 0x1FFFF gives 5.
    if (cb->failed != nullptr) cb->failed((flags & 0x20000u) != 0 ? 7 : 5);
}
// Frees the record without telling the sender anything.
void OnReleased(uint8_t, uint32_t user) {
    SendRecord* r = RecordOf(user, 4);
    if (r != nullptr) Release(r);
}
// Filled by position, so the order must match RDS_SlotReplies. The last four functions free the
// record, so no more than one of them may arrive for a request; OnAccepted may come before it.
constexpr RDS_SlotReplies kReplies{OnAccepted, OnFailed, OnSent, OnFinalFailure, OnReleased};

void Fail(const RDS_ResultCallbacks* cb, uint32_t code) {
    if (cb != nullptr && cb->failed != nullptr) cb->failed(code);
}

void DispatchCall(void* payload) { RDS_DispatchShortDataReceived(static_cast<const RDS_ShortDataRecord*>(payload)); }

// The payload is the listener pointer's own bytes, hence the pointer to a pointer.
void SetListenerCall(void* payload) { RDS_SetReceiveHandler(static_cast<RDS_ShortDataListener* const*>(payload)); }

// The received-message store's report of a text: a long text (kind 2 of the
// report), added with notification 1, on the active channel, from the
// source with its decimal identity and party name.
void ReportReceived(const RDS_ShortDataRecord* rec, const char* text, uint32_t text_length, const char* source) {
    // PostIndications passes at most 12 characters, so the limit of 34 does not cut its source.
    const uint32_t sl = std::strlen(source) < 34 ? std::strlen(source) : 34;
    RDS_StoreReceivedLongText(text, text_length, rec->source, source, sl);
}

// Announces one text in a fixed order: the result message, the note, the store's report and the
// messaging module's message. The text is copied below without a length check, so text_length must
// come from RDS_ConvertShortText, which limits it.
void PostIndications(const RDS_ShortDataRecord* rec, const char* text, uint32_t text_length) {
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // 0x1C48: a received text.
    uint8_t r[RDS_DATA_RESULT_BYTES];
    const RDS_DataResult result{4, 2, node, sub, rec->group != 0 ? 3u : 2u, RDS_RESULT_RECEIVED, 0};
    RDS_EncodeDataResult(&result, r);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(r));

    // A 32-bit number has at most ten decimal digits, so 13 bytes hold it with its terminator.
    char source[13] = {};
    char destination[13] = {};
    std::snprintf(source, sizeof source, "%u", static_cast<unsigned>(rec->source));
    std::snprintf(destination, sizeof destination, "%u", static_cast<unsigned>(rec->destination));

    // 0x2C49: the received-text note.
    auto* n = static_cast<uint8_t*>(OS_Malloc(RDS_RECEIVED_NOTE_BYTES));
    // Fields that are not written below go out as zero, including the rest of the two text fields.
    std::memset(n, 0, RDS_RECEIVED_NOTE_BYTES);
    *reinterpret_cast<OS_Message*>(n) =
        OS_Message{static_cast<uint16_t>(RDS_RECEIVED_NOTE_BYTES), RDS_MSG_RECEIVED_NOTE, OS_MSG_KIND_HEAP_BUILT};
    be::Put32(n + 8, 4);
    be::Put32(n + 12, 2);
    be::Put32(n + 16, 0);
    be::Put32(n + 20, rec->group != 0 ? 1 : 0);
    be::Put32(n + 24, 0);
    // A length byte precedes its text: source "1234567" puts 7 at offset 31 and the digits at 32
    // to 38. The destination follows the same way at 52 and 53.
    n[31] = static_cast<uint8_t>(std::strlen(source));
    std::memcpy(n + 32, source, std::strlen(source));
    n[52] = static_cast<uint8_t>(std::strlen(destination));
    std::memcpy(n + 53, destination, std::strlen(destination));
    // The heap block leaves with the message; nothing here uses or frees it afterwards.
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_RECEIVED_NOTE, reinterpret_cast<OS_Message*>(n));

    ReportReceived(rec, text, text_length, source);

    // 0x1D5C: the received text for the messaging module.
    uint8_t m[RDS_RECEIVED_TEXT_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(RDS_RECEIVED_TEXT_BYTES), RDS_MSG_RECEIVED_TEXT, OS_MSG_KIND_QUEUED};
    m[8] = node;
    m[9] = 2;
    m[10] = node;
    m[11] = 2;
    // The group flag wins over the address: 0xFFFFFF counts as all units just while the flag is
    // clear, and gives 2 with the flag set.
    const uint32_t kind = rec->destination == RDS_ALL_UNITS && rec->group == 0 ? 3u : rec->group != 0 ? 2u : 1u;
    be::Put32(m + 12, kind);
    // These fields hold 8 characters, enough for any 24-bit address (16777215 has eight digits). A
    // longer number would lose its last digits.
    const uint32_t sl = std::strlen(source) < 8 ? std::strlen(source) : 8;
    const uint32_t dl = std::strlen(destination) < 8 ? std::strlen(destination) : 8;
    be::Put16(m + 16, static_cast<uint16_t>(text_length));
    be::Put16(m + 18, static_cast<uint16_t>(sl));
    be::Put16(m + 20, static_cast<uint16_t>(dl));
    std::memcpy(m + 22, text, text_length);
    std::memcpy(m + 151, source, sl);
    std::memcpy(m + 160, destination, dl);
    CP_ChannelInfo info{};
    // The channel number is sent when the channel information could be read and its mode is 0;
    // otherwise the field is 0xFFFF. The order matters, as info is filled by the call on the left.
    const bool listed = CP_GetChannelInfo(&info) && info.mode == 0;
    be::Put16(m + 170, listed ? info.channel : 0xFFFF);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// The DMR services' received short data: a datagram to the text port
// (receiver kind 1, a text in 16-bit characters) or to the location port
// (kind 2, other data), with its group flag. Runs in the "CP task".
void ShortDataHook(const DMR_PacketRx* rx, const uint8_t* payload) {
    if (rx == nullptr) return;
    auto* rec = static_cast<RDS_ShortDataRecord*>(OS_Malloc(sizeof(RDS_ShortDataRecord)));
    std::memset(rec, 0, sizeof *rec);
    rec->source = rx->source;
    rec->destination = rx->destination;
    rec->group = rx->group != 0 ? 1 : 0;
    // The count is cut to the record's capacity, so 1600 bytes become 1501 and the copy below
    // stays inside data.
    rec->length = rx->count < RDS_SHORT_RECORD_DATA_MAX ? rx->count : RDS_SHORT_RECORD_DATA_MAX;
    // Without a payload the data stays zero from the memset, while the length is kept.
    if (payload != nullptr) std::memcpy(rec->data, payload, rec->length);
    rec->content_kind = rx->kind;
    // The record is copied into a call message here, which is why it can be freed on the next
    // line.
    RDS_OnShortDataReceived(rec);
    OS_Free(rec);
}

}  // namespace

extern "C" {

// Each path returns the text pointer unchanged; the outcome is told through the callbacks. The
// checks come before the first allocation, so a refused text leaves nothing to free.
const char* RDS_SendTextAsShortData(const char* text, uint32_t destination, uint8_t group, uint16_t channel,
                                    const RDS_ResultCallbacks* callbacks) {
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    // A null text has length 0 and fails here as an empty one. Destination 16776415 still passes,
    // 16776416 does not.
    if (n == 0 || destination > RDS_SHORT_DEST_MAX || n > DB_GetLinkedLengthLimit(channel)) {
        Fail(callbacks, 1);
        return text;
    }
    if (RDS_IsCallRequestBusy()) {
        Fail(callbacks, 2);
        return text;
    }
    auto* r = static_cast<SendRecord*>(OS_Malloc(sizeof(SendRecord)));
    r->callbacks = callbacks;
    r->length = static_cast<uint16_t>(2 * n);
    r->group = group;
    r->buffer = static_cast<uint8_t*>(OS_Malloc(r->length));
    // The cast to unsigned keeps the high byte zero: character 0xE9 becomes 00 E9 and not FF E9.
    for (uint32_t i = 0; i < n; ++i) be::Put16(r->buffer + 2 * i, static_cast<uint8_t>(text[i]));
    // The payload is the DMR services' data record image (their reader's
    // codec): kind 4, the buffer length, destination, group and the buffer.
    DMR_SvcDataRecord record{};
    record.kind = RDS_SHORT_DATA_PAYLOAD_KIND;
    record.length = r->length;
    record.destination = destination;
    record.group = group;
    // The data record refers to the heap buffer, which therefore stays allocated until a reply
    // releases it.
    record.data = r->buffer;
    uint8_t image[DMR_DATA_MESSAGE_BYTES];
    DMR_SvcEncodeDataRecord(0, &record, image);
    // The record's address goes along as the user value and comes back through kReplies. From here
    // the replies own the record, so it must not be touched after this call.
    RDS_PostShortData180A(OS_PtrToU32(r), &kReplies, 0, image + DMR_DATA_RECORD_OFFSET, RDS_SHORT_DATA_VALUE, 0);
    return text;
}

// Must be called again when the personality changes: a personality that does not qualify removes
// the hook, so flag and hook stay in step. The tests run left to right, so the parameters are read
// after the database and the record are known to exist.
void RDS_RegisterShortDataReceiver(uint16_t personality) {
    // A configuration without the personality record takes nothing.
    const bool on = personality != 0xFFFF && DB_IsLoaded(1) && DB_ParamExists(nullptr, 0x011526, personality) &&
                    DB_GetEntryKind(personality) == 6 && DB_GetFlag015515ForKind6(personality) != 0;
    g_receiver_registered = on;
    DMR_PacketSetHook(on ? ShortDataHook : nullptr);
}

bool RDS_IsShortDataReceiverRegistered(void) { return g_receiver_registered; }

// Copies the whole record, so the caller keeps its own and may free it on return.
void RDS_OnShortDataReceived(const RDS_ShortDataRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, DispatchCall, sizeof(RDS_ShortDataRecord));
    std::memcpy(p, record, sizeof(RDS_ShortDataRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

// Records of a content kind other than 1 or 2 are dropped.
void RDS_DispatchShortDataReceived(const RDS_ShortDataRecord* rec) {
    if (rec->content_kind == kContentText) {
        char text[RDS_TEXT_MAX + 1];
        const uint32_t n = RDS_ConvertShortText(rec->data, rec->length, text);
        PostIndications(rec, text, n);
    } else if (rec->content_kind == kContentData) {
        const uint16_t n = rec->length < RDS_SHORT_RECORD_DATA_MAX ? rec->length : RDS_SHORT_RECORD_DATA_MAX;
        // At least one byte is requested, so an empty record still asks for a block that the
        // listener can free.
        auto* copy = static_cast<uint8_t*>(OS_Malloc(n != 0 ? n : 1));
        std::memcpy(copy, rec->data, n);
        // The copy passes to the listener, but d lives on this stack and ends with the call. With
        // no listener the copy is freed here.
        if (g_listener != nullptr) {
            const RDS_ReceivedData d{rec->source, copy, n};
            g_listener(&d);
        } else {
            OS_Free(copy);
        }
    }
}

// Takes effect when the "PERS task" runs the call, not on return; until then
// RDS_GetShortDataListener may still give the former listener.
void RDS_SetShortDataListener(RDS_ShortDataListener* listener) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, SetListenerCall, sizeof listener);
    std::memcpy(p, &listener, sizeof listener);
    OS_SendCallMsg(OS_TASK_PERS);
}

RDS_ShortDataListener* RDS_GetShortDataListener(void) { return g_listener; }

void RDS_SetReceiveHandler(RDS_ShortDataListener* const* handler) {
    RDS_ShortDataListener* h = nullptr;
    if (handler != nullptr) std::memcpy(&h, handler, sizeof h);  // a call-message payload need not be aligned
    g_listener = h;
}

void RDS_PostShortDataRecord(const RDS_ShortDataRecord* record) { RDS_OnShortDataReceived(record); }
void RDS_HandleShortDataRecord(const RDS_ShortDataRecord* record) { RDS_DispatchShortDataReceived(record); }

// The output needs RDS_TEXT_MAX + 1 bytes. An odd last byte is ignored, so 7 bytes give 3
// characters.
uint32_t RDS_ConvertShortText(const uint8_t* data, uint32_t length, char* out) {
    const uint32_t chars = length / 2;
    uint32_t n = 0;
    if (chars > RDS_TEXT_MAX) {
        for (; n < RDS_TRUNCATED_KEEP; ++n) {
            const uint16_t c = be::Get16(data + 2 * n);
            // The comparison is made on all 16 bits before narrowing, so 0x0141 becomes 0x7F and
            // not "A".
            out[n] = static_cast<char>(c > 0x7E ? 0x7F : c);
        }
        // The copy includes the tail's terminator, which the returned length leaves out: 105 kept
        // characters and 22 of the tail give 127.
        std::memcpy(out + n, RDS_TRUNCATED_TAIL, sizeof RDS_TRUNCATED_TAIL);
        return n + sizeof RDS_TRUNCATED_TAIL - 1;
    }
    for (; n < chars; ++n) {
        const uint16_t c = be::Get16(data + 2 * n);
        out[n] = static_cast<char>(c > 0x7E ? 0x7F : c);
    }
    out[n] = '\0';
    return n;
}

// The offsets mirror those PostIndications writes and must change together with them. Clearing the
// structure first leaves a terminator behind texts cut at 128 and 8 characters.
void RDS_DecodeReceivedText(const uint8_t* in, RDS_ReceivedText* t) {
    *t = RDS_ReceivedText{};
    t->address_kind = be::Get32(in + 12);
    const uint16_t tl = be::Get16(in + 16);
    const uint16_t sl = be::Get16(in + 18);
    const uint16_t dl = be::Get16(in + 20);
    std::memcpy(t->text, in + 22, tl < 128 ? tl : 128);
    std::memcpy(t->source, in + 151, sl < 8 ? sl : 8);
    std::memcpy(t->destination, in + 160, dl < 8 ? dl : 8);
    t->list_position = be::Get16(in + 170);
}

void RDS_StoreReceivedLongText(const char* text, uint32_t text_length, uint32_t party, const char* source,
                               uint32_t source_length) {
    // One static record serves all calls, so two calls must not overlap. It is cleared first, or
    // fields skipped this time would keep the previous message's values.
    static RDS_ReportRecord r;
    r = RDS_ReportRecord{};
    r.add = 1;
    r.notifyArg = 1;
    r.selector = 2;  // the store keeps it as a long text
    const uint32_t n = text_length < sizeof r.longText ? text_length : sizeof r.longText;
    std::memcpy(r.longText, text, n);
    r.longLength = static_cast<uint16_t>(n);
    const uint16_t channel = CP_GetActiveChannel();
    r.value220 = channel;
    r.configEntry = channel;
    // The personality the source's name is looked up on: the active one,
    // whose kind-4 network the contacts' numbers are on.
    uint16_t personality = 0xFFFF;
    if (DB_IsLoaded(1)) {
        // Only a channel entry and a network entry have these: the trunked
        // channel (0xFFFE) and none (0xFFFF) are not rows of their tables,
        // whose read would stop the radio.
        if (channel < 0xFFFE) r.byte224 = static_cast<uint8_t>(DB_GetParam010700(channel));
        const uint16_t network = CP_GetActiveNetwork();
        if (network < 0xFFFE) {
            r.zone = DB_GetParam011550(network);
            // Set here alone: without database 1 or an active network it stays 0xFFFF and the name
            // lookup below is skipped.
            personality = network;
        }
    }
    r.addrValue = party;
    r.partyWord = party;
    // One byte is left free so that partyText keeps a zero at its end.
    const uint32_t sl = source_length < sizeof r.partyText - 1 ? source_length : sizeof r.partyText - 1;
    std::memcpy(r.partyText, source, sl);
    r.partyTextLength = static_cast<uint8_t>(sl);
    char name[46] = {};
    uint32_t name_length = 0;
    uint16_t row = 0xFFFF;
    if (party != 0 && personality != 0xFFFF) {
        UILIST_FormatPartyName(party, personality, name, sizeof name, &name_length, &row);
    }
    // No lookup, or one that found nothing, leaves the length 0, and the source text then serves
    // as the name.
    if (name_length == 0) {
        name_length = sl;
        std::memcpy(name, source, sl);
    }
    r.nameLength = static_cast<uint8_t>(name_length < 44 ? name_length : 44);
    std::memcpy(r.name, name, r.nameLength);
    RDS_BuildReportRecord(&r);
}

}  // extern "C"
