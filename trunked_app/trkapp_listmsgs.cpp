// Trunked list and call-view message handling (see the header).
#include "trunked_app/trkapp_listmsgs.h"

#include <cstring>

#include "data_services/rds_store.h"
#include "data_services/standin_rds_pending.h"
#include "location/gps/gps_driver.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mpt1327/stack/trk_address.h"
#include "pers/pers_requests.h"
#include "pers/pers_services.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/standin_trkapp_view_links.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_names.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_selection.h"
#include "trunked_app/trkapp_status_display.h"

namespace {

// Both state blocks start at message byte 12, so a 0x1C1A request must hold at least 12 + 616 =
// 628 bytes and a 0x1C2C request 12 + 196 = 208 before its block is written.
// TRKAPP_PublishStateBlocks sizes its buffers with the same two values.
constexpr uint32_t kBlock107 = 616;
constexpr uint32_t kBlock109 = 196;
constexpr uint32_t kBlockAt = 12;
constexpr uint32_t kItemPreferredGroup = 110;

// 0x2C22 call text
constexpr uint32_t kTextNode = 8;
constexpr uint32_t kTextSub = 9;
constexpr uint32_t kTextFormat = 12;
constexpr uint32_t kTextValue = 16;
constexpr uint32_t kTextLength = 28;
constexpr uint32_t kText = 29;
// The text field runs from byte 29 for 138 bytes and ends where the flag byte starts: 29 + 138 =
// 167. A larger limit would take the flag into the text.
constexpr uint32_t kTextMax = 138;
constexpr uint32_t kTextFlag = 167;
constexpr uint32_t kTextFlags = 168;
constexpr uint32_t kTextSize = 170;
constexpr uint32_t kBlockTextMax = 44;   // characters of the text in the 88-byte block
constexpr uint32_t kBlockName = 45;      // the name field from block byte 1
constexpr uint32_t kBlockNumberLength = 52;
constexpr uint32_t kBlockNumber = 53;
constexpr uint32_t kBlockNumberBytes = 35;
static_assert(kBlockNumber + kBlockNumberBytes == TRKAPP_CALL_TEXT_BLOCK);

// 0x2C29 call info
constexpr uint32_t kInfoFormat = 8;
constexpr uint32_t kInfoValue = 12;
constexpr uint32_t kInfoByte = 16;
constexpr uint32_t kInfoKind = 20;
constexpr uint32_t kInfoData = 24;
constexpr uint32_t kInfoDataBytes = 180;
constexpr uint32_t kInfoValue16 = 204;
constexpr uint32_t kInfoFlags = 208;
constexpr uint32_t kInfoAddressText = 212;
constexpr uint32_t kInfoAddressTextBytes = 11;
constexpr uint32_t kInfoSize = kInfoAddressText + kInfoAddressTextBytes;

// 0x2C21 call event and 0x2C23 pause views: the event kind / pause flag,
// the second flag and the two clear flags, the reason byte (the low byte of
// the attributes) and the two key bytes of the data-service transaction
// (the low bytes of the first two call-setting words).
constexpr uint32_t kEventKind = 12;
constexpr uint32_t kEventSecond = 16;
constexpr uint32_t kPauseFlag = 12;
constexpr uint32_t kPauseClearA = 13;
constexpr uint32_t kPauseClearB = 14;
constexpr uint32_t kViewKeyA = 257;
constexpr uint32_t kViewKeyB = 259;
constexpr uint32_t kViewReason = 265;
constexpr uint32_t kViewMinSize = 266;
constexpr uint8_t kReasonBlocks = 0x01 | 0x20 | 0x80;

// 0x2C24 list group
constexpr uint32_t kGroup = 8;
constexpr uint32_t kGroupChanged = 9;

// 0x2C25 network information
constexpr uint32_t kNetNode = 8;
constexpr uint32_t kNetSub = 9;
constexpr uint32_t kNetOption = 12;
constexpr uint32_t kNetFlag13 = 13;
constexpr uint32_t kNetFlag14 = 14;
constexpr uint32_t kNetOwnText = 15;
constexpr uint32_t kNetOwnTextLength = 26;
constexpr uint32_t kNetListByte27 = 27;
constexpr uint32_t kNetText33 = 33;
constexpr uint32_t kNetWord56 = 56;
constexpr uint32_t kNetListName = 60;
constexpr uint32_t kNetListNameLength = 75;
constexpr uint32_t kNetSelection = 76;
constexpr uint32_t kNetProtocol = 77;
constexpr uint32_t kNetRange = 78;  // four u16: 78, 80, 82, 84
constexpr uint32_t kNetByte86 = 86;
constexpr uint32_t kNetServiceMask = 88;
constexpr uint32_t kNetText90 = 90;
constexpr uint32_t kNetText90Length = 122;
constexpr uint32_t kNetTextMax = 123;
constexpr uint32_t kNetNoParty = 124;
constexpr uint32_t kNetByte125 = 125;
constexpr uint32_t kNetOwnName = 128;
constexpr uint32_t kNetByte160 = 160;
constexpr uint32_t kNetSize = 161;

// 0x1CD6 requests: the kind word; 0x1C27: its entry kind word (as the
// conventional model reads it)
constexpr uint32_t kRequestKind = 12;
constexpr uint32_t kEntryKind = 24;
constexpr uint32_t kEventArgument = 8;

uint8_t Flag(bool b) { return b ? 1 : 0; }
const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// The offsets here count from the start of the message, header included, so a handler asks for the
// last offset it reads plus the size of that field. A null message fails as well, which lets the
// handlers open with this one check.
bool Has(const OS_Message* msg, uint32_t bytes) { return msg != nullptr && msg->length >= bytes; }

// A text field of a record: at most max characters, terminated in out.
void TextAt(const uint8_t* at, uint32_t max, char* out) {
    uint32_t n = 0;
    // The bound is tested before the byte, so a field filled to its last byte without a terminator
    // is not read past its end. out needs max + 1 bytes: an 11-character address text goes into a
    // 12-byte buffer.
    while (n < max && at[n] != 0) {
        out[n] = static_cast<char>(at[n]);
        ++n;
    }
    out[n] = '\0';
}

// A text field with its own length byte (capped at max).
void LengthText(const uint8_t* at, uint8_t length, uint32_t max, char* out) {
    // The length byte comes from the message and may exceed the field, hence the cap: a length of
    // 200 with max 138 copies 138 bytes. A zero byte inside the counted range is copied as it is,
    // so a caller that measures the result with strlen sees the shorter text.
    const uint32_t n = length < max ? length : max;
    std::memcpy(out, at, n);
    out[n] = '\0';
}

// The 1-bit option 0x017D00 of the entry whose key 0x017D0C is the
// selection.
bool TextServiceOption() {
    if (!DB_IsLoaded(1)) return false;
    const uint16_t entry = DB_FindEntryForSelection(0x017D0C, 0);
    // An entry of 0xFFFF means that no row belongs to the selection; the parameter is then not
    // read and the option counts as off.
    return entry != 0xFFFF && DB_ReadParam(nullptr, 0x017D00, entry, 0, 0, 0, 0) != 0;
}

void PostEvent282A(uint8_t argument) { OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_LIST_STATE, argument); }

// The group goes to the UI lists and to the trunked application alike, so the two stay on the same
// group. Its ranges can be loaded only from configuration database 1. A non-zero changed byte also
// discards the persisted state blocks and puts the preferred group back to the first one; a zero
// byte keeps both.
void ListGroupChange(const OS_Message* msg) {
    if (!Has(msg, kGroupChanged + 1)) return;
    const uint8_t* m = Bytes(msg);
    const uint8_t group = m[kGroup];
    UILIST_SetGroup(group);
    TRKAPP_SetListGroup(group);
    if (DB_IsLoaded(1)) DB_LoadGroupRanges(group);
    if (m[kGroupChanged] != 0) {
        TRKAPP_ResetStateBlocks(1);
        TRKAPP_ResetPreferredGroup(1);
    }
}

// Sorts 0x1CD6 by its kind word: 0 and 1 go to one query handler, 2 to 4 to the other, 20 and 33
// become a list-state event with argument 0 or 1, and the rest is taken as a change record. The
// second range test relies on the first having removed 0 and 1. A message without the full word is
// dropped.
void ChannelRecord(OS_Message* msg) {
    if (!Has(msg, kRequestKind + 4)) return;
    const uint32_t kind = be::Get32(Bytes(msg) + kRequestKind);
    if (kind <= 1) {
        TRKAPP_HandleChannelQuery01(msg);
    } else if (kind <= 4) {
        TRKAPP_HandleChannelQuery(msg);
    } else if (kind == 20) {
        PostEvent282A(0);
    } else if (kind == 33) {
        PostEvent282A(1);
    } else {
        TRKAPP_HandleChangeRecord(msg);
    }
}

}  // namespace

extern "C" {

// A record too short for its reader is skipped and still answered with 1, so it does not travel on
// to other models. The size is tested here where a reader gets the raw bytes; the handlers defined
// below test it themselves.
uint32_t TRKAPP_HandleListModelMessage(OS_Message* msg) {
    if (msg == nullptr) return 0;
    const uint8_t* m = Bytes(msg);
    switch (msg->number) {
        case 0x2C10:
            // The copy is installed before the lists are notified and the summary is posted; in
            // the reverse order, anything that reads the installed copy would still find the
            // previous list.
            TRKAPP_InstallListCopy(msg);
            UILIST_NotifyAll(msg);
            TRKAPP_PostChannelSummary(msg);
            return 1;
        case 0x2C11: TRKAPP_HandleListEvent(msg); return 1;
        case 0x2C12: TRKAPP_HandleCodeplugSelect(msg); return 1;
        case 0x2C13: TRKAPP_HandleCodeplugSelectIfFree(msg); return 1;
        case 0x2C14: TRKAPP_HandleScanSet(msg); return 1;
        case 0x2C15: TRKAPP_HandleScanZones(msg); return 1;
        case 0x2C1F:
            if (Has(msg, TRKAPP_VIEW_RECORD_SIZE)) TRKAPP_RecordCallState(m);
            return 1;
        case 0x2C20:
            if (Has(msg, TRKAPP_VIEW_RECORD_SIZE)) TRKAPP_RecordCallOutcome(m);
            return 1;
        case 0x2C21:
            // The two readers need different sizes: recording asks for the whole event view,
            // completing a transaction for its first 266 bytes. A shorter record can therefore
            // skip the first step and still complete a transaction.
            if (Has(msg, TRKAPP_EVENT_VIEW_SIZE)) TRKAPP_RecordCallEvent(m);
            TRKAPP_CompleteCallTransaction(msg);
            return 1;
        case TRKAPP_MSG_CALL_TEXT: TRKAPP_HandleCallText(msg); return 1;
        case 0x2C23: TRKAPP_CompletePauseTransaction(msg); return 1;
        case TRKAPP_MSG_LIST_GROUP: ListGroupChange(msg); return 1;
        case TRKAPP_MSG_NETWORK_INFO:
            TRKAPP_PublishStateBlocks();
            TRKAPP_HandleNetworkInfo(msg);
            return 0;
        case TRKAPP_MSG_CALL_INFO: TRKAPP_HandleCallInfo(msg); return 1;
        case 0x2C2A: RDS_Reset(1); return 1;
        case 0x2C2B: RDS_HandleRecord(msg); return 1;
        case 0x2C2C: RDS_PendingStep(); return 1;
        case 0x2C48:
            if (Has(msg, kEventArgument + 1)) TRKAPP_SetNumberingMode(m[kEventArgument]);
            return 1;
        default: return 0;
    }
}

uint32_t TRKAPP_HandleListUiRequest(OS_Message* msg) {
    if (msg == nullptr) return 0;
    const uint8_t* m = Bytes(msg);
    switch (msg->number) {
        case 0x1C1A:
            if (Has(msg, kBlockAt + kBlock107)) TRKAPP_WriteBlock107(m + kBlockAt);
            return 1;
        case 0x1C27:
            if (Has(msg, kEntryKind + 4) && be::Get32(m + kEntryKind) == 2) UILIST_UpdateType1Entry(msg);
            return 1;
        case 0x1C2C:
            if (Has(msg, kBlockAt + kBlock109)) TRKAPP_WriteBlock109(m + kBlockAt);
            return 1;
        case 0x1CD6: ChannelRecord(msg); return 1;
        case TRKAPP_MSG_EXTERNAL_SELECT: TRKAPP_HandleExternalSelect(msg); return 1;
        case TRKAPP_MSG_EXTERNAL_SELECT_SHORT: TRKAPP_HandleExternalSelectShort(msg); return 1;
        default: return 0;
    }
}

// Builds the 88-byte block of 0x1C20 in two parts: a length byte with the text or resolved name
// from byte 1, and a length byte at 52 with the party's number from byte 53. An address whose low
// 16 bits are 0 names no party; the number part then stays zero and the text goes out as received.
void TRKAPP_HandleCallText(const OS_Message* msg) {
    if (!Has(msg, kTextSize)) return;
    const uint8_t* m = Bytes(msg);
    const TRK_PackedAddress address{be::Get32(m + kTextFormat), be::Get32(m + kTextValue)};
    const bool present = (address.value & 0xFFFF) != 0;
    const uint8_t textFlag = m[kTextFlag];
    const uint16_t flags = be::Get16(m + kTextFlags);
    char text[kTextMax + 1] = {};
    LengthText(m + kText, m[kTextLength], kTextMax, text);

    uint8_t block[TRKAPP_CALL_TEXT_BLOCK] = {};
    // The message text may have 138 characters but the block takes 44, so a longer one is cut
    // here. The full text is still what TRKAPP_ResolveName gets below; its answer is written over
    // the text and length placed here.
    uint8_t length = static_cast<uint8_t>(std::strlen(text) < kBlockTextMax ? std::strlen(text) : kBlockTextMax);
    std::memcpy(block + 1, text, length);
    block[0] = length;
    uint32_t result = 0;
    if (present) {
        if (textFlag == 0) {
            char* name = reinterpret_cast<char*>(block + 1);
            result = TRKAPP_ResolveName(text, address, 0, -1, nullptr, nullptr, nullptr, name, kBlockName, &block[0],
                                        0, 1, 1);
        }
        char number[kBlockNumberBytes] = {};
        const uint32_t n = TRKAPP_FormatPartyAddress(address, number, sizeof number);
        if (n != 0) {
            // At most 34 of the 35 number bytes are filled. The block started zeroed, so its last
            // byte, 87, stays 0 and ends the number; the length byte is capped in the same way to
            // agree with the copy.
            std::memcpy(block + kBlockNumber, number, n < kBlockNumberBytes ? n : kBlockNumberBytes - 1);
            block[kBlockNumberLength] = static_cast<uint8_t>(n < kBlockNumberBytes ? n : kBlockNumberBytes - 1);
        }
    }
    PERS_SendMsg1C20(Flag(present), static_cast<uint8_t>(result), textFlag, block, nullptr, nullptr, 0,
                     Flag((flags & 0x08) != 0), m[kTextNode], m[kTextSub], 6, 0xFFFE);
}

void TRKAPP_HandleCallInfo(const OS_Message* msg) {
    if (!Has(msg, kInfoSize)) return;
    const uint8_t* m = Bytes(msg);
    RDS_ReportRecord r{};
    r.header[0] = be::Get32(m);
    r.header[1] = be::Get32(m + 4);
    const uint32_t kind = be::Get32(m + kInfoKind);
    r.addrFormat = be::Get32(m + kInfoFormat);
    r.addrValue = be::Get32(m + kInfoValue);
    // A removal carries just the header words and the address; the other fields keep the zeros of
    // the initialiser, and no name is looked up.
    if (kind == 3) {
        // A removal: the store takes add byte 0 as "remove the matching item"
        // (its byte 26 would mean "display only" and remove nothing).
        r.add = 0;
        RDS_BuildReportRecord(&r);
        return;
    }
    r.add = 1;
    r.notifyArg = m[kInfoByte];
    r.longLength = be::Get16(m + kInfoValue16);
    // A text's length word is left 0 by the layers that hand up a received
    // text (the text ends at its terminator): the text's own length then, so
    // that the store keeps it rather than dropping an "empty" text.
    if (kind == 1 && r.longLength == 0) {
        r.longLength = static_cast<uint16_t>(strnlen(reinterpret_cast<const char*>(m + kInfoData), kInfoDataBytes));
    }
    r.reportWord = be::Get32(m + kInfoFlags);
    r.textWord = m[kInfoData];
    // Message kind 1, a text, becomes selector 2 and kind 2, a preset, becomes selector 1; other
    // kinds become 0. For a preset the first data byte, kept in textWord, is the number whose name
    // is read further down.
    r.selector = kind == 1 ? 2 : kind == 2 ? 1 : 0;
    std::memcpy(r.longText, m + kInfoData, kInfoDataBytes);
    char addressText[kInfoAddressTextBytes + 1] = {};
    TextAt(m + kInfoAddressText, kInfoAddressTextBytes, addressText);
    r.partyTextLength = static_cast<uint8_t>(std::strlen(addressText));
    std::memcpy(r.partyText, addressText, r.partyTextLength);

    const TRK_PackedAddress address{r.addrFormat, r.addrValue};
    // Bits 0 and 1 of the report word move to bits 3 and 5 of the name flags, so a report word of
    // 3 gives 0x28.
    const uint32_t formFlags = ((r.reportWord & 0x01) != 0 ? 0x08u : 0u) | ((r.reportWord & 0x02) != 0 ? 0x20u : 0u);
    char name[sizeof r.name + 1] = {};
    uint8_t nameLength = 0;
    TRKAPP_ResolveName(addressText, address, formFlags, -1, &r.zone, &r.channel, &r.extra, name, sizeof r.name,
                       &nameLength, 0, 0, 1);
    r.nameLength = nameLength;
    std::memcpy(r.name, name, nameLength < sizeof r.name ? nameLength : sizeof r.name);
    if (kind == 2) {
        constexpr uint32_t kPresetBytes = 15;
        char preset[kPresetBytes + 1] = {};
        uint32_t presetLength = 0;
        TRKAPP_ReadPresetName(r.textWord, preset, &presetLength);
        // The cap comes before the length is stored, so that shortLength and the copied bytes
        // agree and the copy stays inside the local buffer.
        if (presetLength > kPresetBytes) presetLength = kPresetBytes;
        r.shortLength = static_cast<uint8_t>(presetLength);
        std::memcpy(r.shortText, preset, presetLength);
    }
    RDS_BuildReportRecord(&r);
}

void TRKAPP_CompleteCallTransaction(const OS_Message* msg) {
    if (!Has(msg, kViewMinSize)) return;
    const uint8_t* m = Bytes(msg);
    const uint32_t kind = be::Get32(m + kEventKind);
    // Event kind 2 completes the transaction by itself, while kind 1 does so only with a non-zero
    // second word. Either is held back by a reason byte with a bit of 0xA1 set: 0x21 blocks, 0x04
    // does not. A negative index means that no transaction has the two key bytes.
    if (kind != 1 && kind != 2) return;
    if ((m[kViewReason] & kReasonBlocks) != 0) return;
    const int32_t index = RDS_FindTransaction(m[kViewKeyA], m[kViewKeyB]);
    if (index < 0) return;
    if (be::Get32(m + kEventSecond) != 0 || kind == 2) RDS_CompleteTransaction(index, 0);
}

void TRKAPP_CompletePauseTransaction(const OS_Message* msg) {
    if (!Has(msg, kViewMinSize)) return;
    const uint8_t* m = Bytes(msg);
    // Here byte 12 is a single flag, not the 32-bit kind of the call event. The pause must be set
    // and both clear flags must be 0; after that the same reason test and key lookup apply as for
    // a call event.
    if (m[kPauseFlag] == 0 || m[kPauseClearA] != 0 || m[kPauseClearB] != 0) return;
    if ((m[kViewReason] & kReasonBlocks) != 0) return;
    const int32_t index = RDS_FindTransaction(m[kViewKeyA], m[kViewKeyB]);
    if (index >= 0) RDS_CompleteTransaction(index, 0);
}

// Reads both persisted blocks and sends them on to the MMI. The buffers start zeroed, so bytes the
// readers leave unwritten go out as 0.
void TRKAPP_PublishStateBlocks(void) {
    uint8_t block109[kBlock109] = {};
    uint8_t block107[kBlock107] = {};
    TRKAPP_ReadBlock109(block109);
    TRKAPP_ReadBlock107(block107);
    PERS_SendMsg1C2B(block109);
    PERS_SendMsg1C1B(block107);
}

void TRKAPP_ResetStateBlocks(uint8_t flag) {
    if (flag == 0) return;
    TRKAPP_ClearBlock107();
    TRKAPP_ClearBlock109();
}

void TRKAPP_ResetPreferredGroup(uint8_t flag) {
    if (flag == 0) return;
    uint16_t id = 0;
    // With no group to name, id 0 is stored, so the item is rewritten in either case. It is a
    // two-byte big-endian value. If NV_Begin fails, the old item simply stays.
    if (!TRKAPP_GetFirstGroupId(&id)) id = 0;
    uint8_t item[2];
    be::Put16(item, id);
    if (!NV_Begin()) return;
    NV_WriteItem(kItemPreferredGroup, item, sizeof item);
    NV_Commit(nullptr);
}

void TRKAPP_HandleNetworkInfo(const OS_Message* msg) {
    if (!Has(msg, kNetSize)) return;
    const uint8_t* m = Bytes(msg);
    // The number plan is stored before the rest, ahead of the plan getters whose answers go into
    // 0x1C18 further down.
    TRKAPP_StoreNumberPlan(m);

    if (m[kNetNoParty] == 0) {
        uint8_t block[PERS_RECORD_88_BYTES] = {};
        char listName[16] = {};
        LengthText(m + kNetListName, m[kNetListNameLength], 15, listName);
        block[0] = static_cast<uint8_t>(std::strlen(listName));
        std::memcpy(block + 1, listName, block[0]);
        // The selection takes block bytes 48 to 51 as a big-endian word. The list name before it
        // is limited to 15 characters and ends at byte 15 at the latest, so the two cannot
        // overlap.
        be::Put32(block + 48, m[kNetSelection]);
        PERS_SendMsg1C7F(m[kNetNode], m[kNetSub], m[kNetSelection], 0, block, 1, 0, 0, 1, m[kNetByte125]);
    }

    uint16_t group = TRKAPP_GetPreferredGroup();
    char link[15] = {};
    // A preferred group without a link is treated as group 0, and this happens before the name and
    // position lookups so that link, name and position describe the same group. A group not found
    // in the list is sent with position 0xFFFE.
    if (!TRKAPP_GetGroupLink(group, link, sizeof link, nullptr)) group = 0;
    char groupName[32] = {};
    TRKAPP_GetNameById(group, groupName, sizeof groupName);
    uint16_t position = 0;
    if (!TRKAPP_FindGroupIndex(group, &position)) position = 0xFFFE;
    char ownText[12] = {};
    LengthText(m + kNetOwnText, m[kNetOwnTextLength], 11, ownText);
    char text90[33] = {};
    LengthText(m + kNetText90, m[kNetText90Length], 32, text90);
    PERS_SendMsg1C46(0, 1, m[kNetFlag13], m[kNetFlag14], 0, be::Get16(m + kNetServiceMask), ownText, text90,
                     groupName, link, nullptr, be::Get16(m + kNetRange), be::Get16(m + kNetRange + 2),
                     be::Get16(m + kNetRange + 4), be::Get16(m + kNetRange + 6), Flag(TRKAPP_HasGroupRange()), 0,
                     position, 0);

    uint8_t block[PERS_RECORD_88_BYTES] = {};
    char text33[46] = {};
    TextAt(m + kNetText33, 45, text33);
    block[0] = static_cast<uint8_t>(std::strlen(text33));
    std::memcpy(block + 1, text33, block[0]);
    // The additions act as independent bits, because 5 and 7 use just the lowest three: with byte
    // 86 zero and bytes 27 and 160 set, the mode is 7 + 8 + 16 = 31.
    uint32_t mode = m[kNetByte86] != 0 ? 5 : 7;
    if (m[kNetListByte27] != 0) mode += 8;
    if (m[kNetByte160] != 0) mode += 16;
    // Read once and used twice, in 0x1C18 and in RDS_SetServiceFlags, so that the MMI and the data
    // services work with the same flags. Without the database both get 0.
    const uint16_t serviceFlags = DB_IsLoaded(1) ? TRKAPP_GetServiceFlags() : 0;
    char planC[TRKAPP_PLAN_TEXT_C_BYTES] = {};
    TRKAPP_GetPlanTextC(planC);
    char ownName[33] = {};
    TextAt(m + kNetOwnName, 32, ownName);
    PERS_SendMsg1C18(3, 3, m[kNetTextMax], block, 0, 1, mode, serviceFlags, be::Get32(m + kNetWord56), planC,
                     ownName[0] != '\0' ? ownName : nullptr, Flag(DB_IsLoaded(1) && TRKAPP_IsOption1710C()),
                     Flag(UILIST_HasTableB4Rows()), Flag(UILIST_HasTableBERows()), 0, 1, TRKAPP_GetAddressPlan());
    RDS_SetServiceFlags(serviceFlags);

    uint32_t mask = 0;
    if (m[kNetOption] != 0) mask |= 0x800;
    if (DB_IsLoaded(1) && DB_GetFlag012622()) mask |= 0x40000;
    if (TextServiceOption()) mask |= 0x80;
    if (GPS_IsAvailable()) mask |= 0x22000;
    uint32_t radioMode = 0;
    // The protocol byte sets the radio mode and, for 0 and 2, a mask bit. With the option byte
    // set, protocol 2 and no other condition met, the request carries mask 0x800 | 0x200 = 0xA00
    // and mode 3. An unknown protocol sends mode 0.
    switch (m[kNetProtocol]) {
        case 0: radioMode = 2; mask |= 0x200; break;
        case 1: radioMode = 1; break;
        case 2: radioMode = 3; mask |= 0x200; break;
        default: radioMode = 0; break;
    }
    PERS_SendMsg1C84(0xFFFE, 2, mask, radioMode, 0, TRKAPP_GetServiceIndicator(), 0);

    if (DB_IsLoaded(1)) PERS_SetNetworkEntry(DB_FindEntryForSelection(0x01780A, 0));
}

}  // extern "C"
