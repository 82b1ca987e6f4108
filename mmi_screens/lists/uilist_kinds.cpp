// The list kinds of the provider classes (see the header).
#include "mmi_screens/lists/uilist_kinds.h"

#include <cstring>

#include "api/api_launchers.h"
#include "callproc/context/cp_list_reports.h"
#include "mmi_screens/lists/standin_list_kinds.h"
#include "mmi_screens/lists/uilist_chain_classes.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/lists/uilist_pairing.h"
#include "mmi_screens/lists/uilist_record_lists.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "mmi_screens/lists/uilist_status_lists.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {
constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kErrDeviceMove = 152;

// Accepts whatever item is current and ignores its argument, so in a chain it leaves the decision
// to the other filters.
bool Always(void*) { return true; }

// The second member of these tables is the release function. It is null because the argument they
// get is the provider, which a filter must not release.
constexpr UILIST_FilterOps kComposite = {UILIST_CompositePasses, nullptr};
constexpr UILIST_FilterOps kStatus = {UILIST_StatusFilter, nullptr};
constexpr UILIST_FilterOps kPairable = {UILIST_ZoneChannelPairable, nullptr};
constexpr UILIST_FilterOps kNotMode1 = {UILIST_GroupRecordNotMode1, nullptr};
constexpr UILIST_FilterOps kTyped = {UILIST_GroupRecordTyped, nullptr};
constexpr UILIST_FilterOps kInActiveList = {UILIST_GroupRecordInActiveList, nullptr};
constexpr UILIST_FilterOps kAlways = {Always, nullptr};
constexpr UILIST_FilterOps kNotMember = {UILIST_ListChannelNotMember, nullptr};
constexpr UILIST_FilterOps kMemberEnabled = {UILIST_MemberEnabled, nullptr};
constexpr UILIST_FilterOps kNotRole2 = {UILIST_MemberNotRole2, nullptr};
constexpr UILIST_FilterOps kRole3 = {UILIST_MemberRole3Allowed, nullptr};
constexpr UILIST_FilterOps kNotRole4 = {UILIST_MemberNotRole4, nullptr};
constexpr UILIST_FilterOps kCounted = {UILIST_CountedFolderPasses, nullptr};

const uint8_t* Bytes(const OS_Message* m) { return reinterpret_cast<const uint8_t*>(m); }
}  // namespace

extern "C" {

// Builds a zeroed message and returns it as bytes. Bytes 8 and 9 take the given node and sub, 10
// and 11 the local ones, and the caller fills in from byte 12. The length must cover those 12
// bytes and fit the 16-bit length field.
uint8_t* UILIST_NewRequest(uint16_t number, uint32_t length, uint8_t node, uint8_t sub) {
    auto* msg = static_cast<OS_Message*>(OS_Malloc(length));
    auto* m = reinterpret_cast<uint8_t*>(msg);
    std::memset(m, 0, length);
    msg->length = static_cast<uint16_t>(length);
    msg->number = number;
    msg->kind = OS_MSG_KIND_HEAP_BUILT;
    m[8] = node;
    m[9] = sub;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    return m;
}

// Expects the pointer that UILIST_NewRequest returned, since it is cast back to the message header
// and the number is read from there.
void UILIST_PostRequest(uint8_t* request) {
    auto* msg = reinterpret_cast<OS_Message*>(request);
    OS_ForwardMessage(OS_TASK_PERS, msg->number, msg);
}

// Several kinds can share one provider class and differ in their filters: 1 and 18 open the same
// zone channel list, but UILIST_PushClassFilters adds the pairable test for 18. A kind that is
// added here may therefore need a case there as well.
ListProvider* UILIST_OpenKindProvider(uint32_t kind, uint16_t value, uint32_t argument, uint8_t wrap) {
    switch (kind) {
        case 0: return UILIST_NewListOfLists();
        case 1: return UILIST_NewZoneChannelList(0);
        case 2: return UILIST_NewZoneChannelList(1);
        case 3: return UILIST_NewChannelEntryList(value);
        case 4: return UILIST_NewEntryChainList(value);
        case 6: return UILIST_NewCompositeList(value);
        case 12: return UILIST_NewStatusList(argument, value, 1);
        case 13: return UILIST_NewStatusList(0, value, 0);
        case 16: return UILIST_NewEntryTextList(value);
        case 17: return UILIST_NewPairedEntryList();
        case 18: return UILIST_NewZoneChannelList(0);
        case 19: case 28: return UILIST_NewGroupRecordList(UILIST_GetSelectionRecord());
        case 27: {
            const uint16_t record = UILIST_GetSelectionRecord();
            // The selected record wins; the argument is used, cut to 16 bits, when the selection
            // is 0xFFFF. With selection 5 and argument 9 the list opens on record 5. Kinds 19 and
            // 28 have no such fallback.
            return UILIST_NewGroupRecordList(record != kNone ? record : static_cast<uint16_t>(argument));
        }
        case 20: return UILIST_NewListChannelRowList(wrap, value);
        // The subtraction turns kinds 21 to 24 into the variants 1 to 4; kind 25 is variant 0 of
        // the same list.
        case 21: case 22: case 23: case 24: return UILIST_NewMemberChannelList(wrap, value, kind - 20);
        case 25: return UILIST_NewMemberChannelList(wrap, value, 0);
        case 26: return UILIST_NewRecordListChoice(argument);
        case 30: return UILIST_NewRegisteredFolderList(value);
        case 31: return UILIST_NewEntryFolderList(value);
        case 32: return UILIST_NewCountedFolderList(value);
        case 39: return UILIST_NewTextEntryList(value, argument);
        case 41: return UILIST_NewDiscoveredDeviceList();
        case 42: return UILIST_NewPairedDeviceList();
        case 55: return UILIST_NewTable37List();
        case 56: return UILIST_NewTableRowList();
        case 58: return API_OpenLauncherList();
        default: return UILIST_OpenLeastProvider(kind, value, argument, wrap);
    }
}

// Returns whether the kind has filters of its own. The provider is stored as their argument, so it
// must stay alive as long as they are in the chain. Filters are added at the front and thus asked
// in reverse: for kind 21 kNotRole4 comes first and kMemberEnabled after the other three.
bool UILIST_PushClassFilters(const UILIST_ListHandle* h, ListProvider* p) {
    switch (h->kind) {
        case 6: UILIST_AddFilter(h, &kComposite, p); return true;
        case 12: case 13: UILIST_AddFilter(h, &kStatus, p); return true;
        case 18: UILIST_AddFilter(h, &kPairable, p); return true;
        case 19: UILIST_AddFilter(h, &kNotMode1, p); return true;
        // Kind 27 takes both filters of kind 28 and this one in addition, hence the fall through.
        case 27: UILIST_AddFilter(h, &kNotMode1, p); [[fallthrough]];
        case 28:
            UILIST_AddFilter(h, &kTyped, p);
            UILIST_AddFilter(h, &kInActiveList, p);
            return true;
        case 20:
            UILIST_AddFilter(h, &kAlways, p);
            UILIST_AddFilter(h, &kNotMember, p);
            return true;
        case 21:
            UILIST_AddFilter(h, &kMemberEnabled, p);
            UILIST_AddFilter(h, &kNotRole2, p);
            UILIST_AddFilter(h, &kRole3, p);
            UILIST_AddFilter(h, &kNotRole4, p);
            return true;
        case 32: UILIST_AddFilter(h, &kCounted, p); return true;
        default: return false;
    }
}

// Operation 0 selects the current item and any other value operates on it. Node, sub and context
// index come from bytes 8, 9 and 12 of the message. A kind without a case under the given
// operation falls out of the switch to UILIST_RunLeastAction.
uint32_t UILIST_RunKindAction(uint32_t kind, uint32_t operation, const OS_Message* msg) {
    const uint8_t* m = Bytes(msg);
    const uint8_t node = m[8];
    const uint8_t sub = m[9];
    const uint8_t index = m[12];
    ListProvider* p = UILIST_GetContextProvider(index, node);
    const uint16_t list_value = UILIST_GetContextValue(index);
    // The word occupies bytes 16 to 19, so it is read only from messages of at least 20 bytes;
    // shorter ones act as if it were 0.
    const uint32_t word = msg->length >= 20 ? be::Get32(m + 16) : 0;
    if (operation == 0) {
        switch (kind) {
            case 0: return UILIST_SelectList(p, node, sub);
            case 1: case 2: case 18:
                return UILIST_DirSelectChannelRow(static_cast<uint16_t>(UILIST_ChainItemValue(p)),
                                                  UILIST_ChainItemType(p), node, sub);
            case 26: UILIST_SelectRecordList(p); return 1;
            case 30: UILIST_SelectRegisteredFolder(p, list_value, node, sub); return 1;
            case 31: UILIST_SelectEntryFolder(p, list_value, node, sub); return 1;
            case 32: UILIST_SelectCountedFolder(p, list_value, node, sub); return 1;
            case 39: UILIST_SelectTextEntry(p, list_value); return 1;
            case 56: UILIST_SelectTableRow(p); return 1;
            case 58: API_OnLauncherSelect(msg); return 1;
            case 41: {
                // The chosen device is given as a signed step from the cursor, so 0xFFFF means one
                // item back. The cursor moves there only for the connect call, which works on the
                // provider's current item, and the saved position is then restored.
                const uint32_t position = UILIST_GetContextPosition(index, node);
                const auto step = static_cast<int16_t>(be::Get16(m + 14));
                if (UILIST_ScrollContext(index, node, UILIST_ORIGIN_CURRENT, step, 0) != step) {
                    SYSERR_Report(kErrDeviceMove, SYSERR_HERE(), step, index);
                }
                UILIST_ConnectDeviceAt(p);
                UILIST_SetContextPosition(index, node, position);
                return 1;
            }
            default: break;
        }
    } else {
        switch (kind) {
            case 6: UILIST_OperateComposite(p, list_value, index, node, sub, word); return 1;
            case 16: UILIST_OperateEntryText(p, node, sub); return 1;
            // Only the low 16 bits of the word are passed on: 0x00010005 arrives as 5.
            case 17: UILIST_ReportPairingChoice(p, node, sub, static_cast<uint16_t>(word)); return 1;
            case 18: UILIST_ReportPairingValue(p, node, sub); return 1;
            case 19: case 28:
                // Any nonzero word is reduced to 1 for the report.
                CP_SendChannelReport(UILIST_GroupRecordCurrentRow(p), node, sub, word != 0 ? 1 : 0);
                return 1;
            case 20: UILIST_PostListChannelRequest(p, node, sub); return 1;
            case 21: case 22: case 23: case 24: UILIST_PostMemberRequest(p, node, sub); return 1;
            case 27: UILIST_PostGroupRecordChoice(UILIST_GroupRecordCurrentRow(p), node, sub); return 1;
            case 31: UILIST_OperateEntryFolder(p, list_value, node, sub); return 1;
            case 42: UILIST_PostDeviceRequest(p, node, sub); return 1;
            default: break;
        }
    }
    return UILIST_RunLeastAction(kind, operation, msg);
}

}  // extern "C"
