// Channel operations: the three operation context types with their slots,
// the starters, the selection that submits the base activity, the default
// activity callbacks, the replies and the two request messages.
#include "callproc/context/cp_channel_ops.h"

#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "pers/pers_host.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kNoHandle = CP_ACTIVITY_NONE;
constexpr uint32_t kOperationLevel = 3;
constexpr uint32_t kInternalNode = 4;
constexpr uint32_t kInternalSubAddress = 2;
constexpr uint32_t kListTypeFollowsLast = 2;  // 0x011006: the list member of the last channel replaces the channel

uint16_t g_last_channel = kNoChannel;

// The extra block of a type-43 context.
struct Operation43 {
    uint32_t owner1;
    uint32_t owner2;
    uint8_t mode;
    uint32_t no_queue;
    uint32_t* handle;
    CP_OperationCompletion* completion;
    const CP_ActivityCallbacks* callbacks;
    uint16_t channel;
    uint8_t direct;
    uint32_t argument;
    uint8_t started;
};

// The extra block of a type-44 context.
struct Operation44 {
    uint32_t owner1;
    uint32_t owner2;
    uint16_t channel;
    uint16_t last_channel;
    uint8_t value;
    const CP_ActivityCallbacks* callbacks;
    CP_ListOperationCompletion* completion;
};

// The extra block of a type-45 context.
struct Operation45 {
    uint32_t owner1;
    uint32_t owner2;
};

template <typename T>
T* NewBlock() {
    auto* p = static_cast<T*>(OS_Malloc(sizeof(T)));
    if (p != nullptr) std::memset(p, 0, sizeof *p);
    return p;
}

// A channel of the configuration (an entry of table 0x0105). Requests from
// outside may name any number; the activity start would stop the radio on
// one the configuration does not have.
bool KnownChannel(uint16_t channel) {
    uint16_t index = 0;
    return channel != kNoChannel && DB_CheckIndex0105(channel, &index);
}

uint32_t ResultHandle(const Operation43* op) { return op->handle != nullptr ? *op->handle : kNoHandle; }

void SendFailure(uint32_t owner1, uint32_t owner2, uint32_t code) {
    CP_SendOperationResult(static_cast<uint8_t>(owner1), static_cast<uint8_t>(owner2), 0, 1, 1, code, 0);
}

// ---- type 43

// Hands the result to the requester. A started operation that did not put
// its activity at the head ends here: queued, refused, or a direct switch
// the list change logic refused (left current, that one would keep every
// later context waiting). One at the head ends when the activity comes up,
// an accepted direct switch when the list change logic reports the channel.
void ReportOperation(Operation43* op, uint32_t result) {
    if (op->completion != nullptr) op->completion(result, ResultHandle(op), op->owner1, op->owner2, op->argument);
    if (op->started != 0 && result != CP_OP_STARTED) CP_EndContext(CP_END_OPERATION);
}

void Started43(void* extra, uint32_t /*zero*/) {
    auto* op = static_cast<Operation43*>(extra);
    op->started = 1;
    const uint32_t result = CP_StartChannelOperation(op->mode, op->owner1, op->owner2, op->no_queue, op->handle,
                                                     op->callbacks, op->channel, op->direct);
    ReportOperation(op, result);
}

void Ended43(uint32_t /*owner1*/, uint32_t /*owner2*/, void* extra, uint32_t /*reason*/) {
    auto* op = static_cast<Operation43*>(extra);
    if (op->completion != nullptr) op->completion(CP_OP_REFUSED, ResultHandle(op), op->owner1, op->owner2, op->argument);
}

void Dropped43(uint32_t owner1, uint32_t owner2, void* extra) { Ended43(owner1, owner2, extra, 0); }

uint32_t Filter43(uint32_t reason, void* /*extra*/) { return reason >= 23 && reason <= 26 ? 1 : 0; }

uint32_t Interrupt43(uint32_t /*mode*/, uint32_t candidate_type, void* extra) {
    const auto* op = static_cast<const Operation43*>(extra);
    if (RDS_IsChannelBoundType(candidate_type)) {
        const uint16_t queued = CP_GetQueuedContextChannel();
        uint16_t index = 0;
        return queued != kNoChannel && DB_CheckIndex0105(queued, &index) && queued == op->channel ? 1 : 3;
    }
    return CP_IsContextChannelDataType() == 1 ? 1 : 0;
}

void EndAccepted43(void* extra) { CP_SetReportingHold(0, static_cast<Operation43*>(extra)->channel); }

uint8_t Query43(void* extra, uint16_t* channel) {
    *channel = static_cast<Operation43*>(extra)->channel;
    return 1;
}

constexpr CP_ContextCallbacks kCallbacks43 = {Started43, Ended43,  Filter43,      Interrupt43,
                                              Dropped43, nullptr, EndAccepted43, Query43};

// ---- type 44

void Started44(void* extra, uint32_t /*zero*/) {
    const auto* op = static_cast<const Operation44*>(extra);
    op->completion(op->owner1, op->owner2, op->channel, op->last_channel, op->callbacks, op->value);
}

void Dropped44(uint32_t /*owner1*/, uint32_t /*owner2*/, void* extra) {
    const auto* op = static_cast<const Operation44*>(extra);
    if (op->callbacks->failed != nullptr) op->callbacks->failed(kNoHandle, 6, op->owner1, op->owner2);
}

void Ended44(uint32_t owner1, uint32_t owner2, void* extra, uint32_t /*reason*/) { Dropped44(owner1, owner2, extra); }

uint32_t Filter44(uint32_t reason, void* /*extra*/) { return reason >= 23 && reason <= 27 ? 1 : 0; }

void EndAccepted44(void* extra) { CP_SetReportingHold(1, static_cast<Operation44*>(extra)->channel); }

constexpr CP_ContextCallbacks kCallbacks44 = {Started44, Ended44, Filter44,      nullptr,
                                              Dropped44, nullptr, EndAccepted44, nullptr};

void StartOperation44(uint32_t owner1, uint32_t owner2, uint16_t channel, const CP_ActivityCallbacks* callbacks,
                      uint8_t value, CP_ListOperationCompletion* completion,
                      uint8_t (*query)(void*, uint16_t*)) {
    auto* op = NewBlock<Operation44>();
    if (op == nullptr) return;  // the checked heap has reported it
    op->owner1 = owner1;
    op->owner2 = owner2;
    op->channel = channel;
    op->last_channel = g_last_channel;
    op->value = value;
    op->callbacks = callbacks != nullptr ? callbacks : &CP_ListChangeCallbacks;
    op->completion = completion;
    // The context keeps its own copy of the slots: each request has its query.
    CP_ContextCallbacks cb = kCallbacks44;
    cb.channel_query = query;
    CP_StartContext(kNoChannel, CP_CTX_TYPE_LIST_OPERATION, owner1, owner2, op, &cb);
}

// ---- type 45

void Started45(void* extra, uint32_t /*zero*/) {
    const auto* op = static_cast<const Operation45*>(extra);
    CP_RunChannelOperation45(op->owner1, op->owner2, g_last_channel);
}

void Dropped45(uint32_t owner1, uint32_t owner2, void* /*extra*/) { SendFailure(owner1, owner2, CP_OP_CODE_REFUSED); }

void Ended45(uint32_t owner1, uint32_t owner2, void* extra, uint32_t /*reason*/) { Dropped45(owner1, owner2, extra); }

uint32_t Filter45(uint32_t reason, void* /*extra*/) {
    if (reason >= 23 && reason <= 25) {
        if (RDS_IsServiceActive()) RDS_ContinueAfterOperation();
        return 1;
    }
    return reason == 26 || reason == 27 ? 1 : 0;
}

constexpr CP_ContextCallbacks kCallbacks45 = {Started45, Ended45, Filter45, nullptr,
                                              Dropped45, nullptr, nullptr,  CP_LastChannelQuery};

// ---- the default activity callbacks

void PostSignallingReport(uint32_t owner1, uint32_t owner2, uint16_t channel, uint8_t resumed) {
    struct {
        OS_Message header;
        uint8_t body[12];
    } m{};
    static_assert(sizeof m == 20);
    m.header = OS_Message{sizeof m, CP_MSG_OPERATION_SIGNALLING, OS_MSG_KIND_QUEUED};
    be::Put32(m.body, owner1);
    be::Put32(m.body + 4, owner2);
    be::Put16(m.body + 8, channel);
    m.body[10] = resumed;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// A known channel is noted with the radio data services and, for a channel
// activity, stored as the selected channel; otherwise the services forget it.
// Answers whether the channel is known.
bool NoteChannel(uint32_t handle, const CP_ChannelInfo& info, bool has_info) {
    if (!has_info || info.mode != 0) {
        RDS_ClearSelectedChannel();
        return false;
    }
    RDS_NoteSelectedChannel(info.channel, 0);
    if (CP_GetActivityKind(handle) == CP_ACT_KIND_CHANNEL) CP_StoreSelectedChannel(info.channel);
    return true;
}

bool ModeSet(uint32_t handle) {
    const CP_Activity* a = CP_GetActivity(handle);
    return a != nullptr && a->flags != 0;
}

void SelectDone(uint32_t result, uint32_t handle, uint32_t /*owner1*/, uint32_t /*owner2*/, uint32_t /*argument*/) {
    // Locked list change logic, a data call holding the radio or a service
    // slot in use: the radio stays where it is.
    if (result == CP_OP_REFUSED) SYSERR_Report(CP_ERR_SELECT_REFUSED, SYSERR_HERE(), handle, g_last_channel);
}

uint16_t BodyU16(const OS_Message* msg, unsigned offset) {
    return be::Get16(reinterpret_cast<const uint8_t*>(msg) + offset);
}
uint32_t BodyU32(const OS_Message* msg, unsigned offset) {
    return be::Get32(reinterpret_cast<const uint8_t*>(msg) + offset);
}
uint8_t BodyU8(const OS_Message* msg, unsigned offset) { return reinterpret_cast<const uint8_t*>(msg)[offset]; }

}  // namespace

extern "C" {

const CP_ActivityCallbacks CP_DefaultOperationCallbacks = {CP_OperationRunning, CP_OperationFailed, nullptr,
                                                           CP_OperationResumed, nullptr};
const CP_ActivityCallbacks CP_DefaultOperationCallbacks2 = {CP_OperationRunning, CP_OperationFailed, nullptr,
                                                            CP_OperationResumed, nullptr};

// ---- starters

void CP_StartContextOperation(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue, uint32_t* handle,
                              CP_OperationCompletion* completion, const CP_ActivityCallbacks* callbacks,
                              uint16_t channel, uint8_t direct, uint32_t argument) {
    if (handle != nullptr) *handle = kNoHandle;
    // An operation without a channel (or naming one the configuration does
    // not have) is answered "refused" when it starts; it cancels nobody's
    // work on the way.
    if (KnownChannel(channel)) {
        CP_CancelBusyContexts();
        RDS_AbortServices(1);
        RDS_ResetModule();
    }
    auto* op = NewBlock<Operation43>();
    if (op == nullptr) {  // the checked heap has reported it
        if (completion != nullptr) completion(CP_OP_REFUSED, kNoHandle, owner1, owner2, argument);
        return;
    }
    op->owner1 = owner1;
    op->owner2 = owner2;
    op->mode = static_cast<uint8_t>(mode);
    op->no_queue = no_queue;
    op->handle = handle;
    op->completion = completion;
    op->callbacks = callbacks;
    op->channel = channel;
    op->direct = direct;
    op->argument = argument;
    CP_StartContext(kNoChannel, CP_CTX_TYPE_OPERATION, owner1, owner2, op, &kCallbacks43);
}

void CP_SelectChannelNow(uint16_t channel) {
    if (channel == kNoChannel) return;
    CP_StartContextOperation(1, kInternalNode, kInternalSubAddress, 0, nullptr, SelectDone,
                             &CP_DefaultOperationCallbacks2, channel, 0, 0);
}

void CP_StartChannelOperation44(uint32_t owner1, uint32_t owner2, uint16_t channel,
                                const CP_ActivityCallbacks* callbacks, uint8_t value) {
    StartOperation44(owner1, owner2, channel, callbacks, value, CP_ChannelChangeDone, CP_EntryChannelQuery);
}

void CP_StartChannelOperationAuto(uint32_t owner1, uint32_t owner2, uint16_t channel, uint8_t keep_channel) {
    if (keep_channel == 0 && DB_ParamExists(nullptr, 0x011006, channel) &&
        DB_ReadParam(nullptr, 0x011006, channel, 0, 0, 0, 0) == kListTypeFollowsLast) {
        // The list that holds the last operation channel's key, when the
        // configured list ring has one; otherwise the channel is kept.
        uint16_t member = 0;
        if (DB_ParamExists(nullptr, 0x010700, g_last_channel) && DB_FindListEntryOf(g_last_channel, &member)) {
            channel = member;
        }
    }
    const bool pending = CP_GetPendingChannelWord() != 0;
    StartOperation44(owner1, owner2, channel, nullptr, 0, CP_ChannelChangeResult,
                     pending ? CP_LastChannelQuery : CP_EntryChannelQuery);
}

void CP_StartLastChannelOperation(uint32_t owner1, uint32_t owner2) {
    auto* op = NewBlock<Operation45>();
    if (op == nullptr) return;  // the checked heap has reported it
    op->owner1 = owner1;
    op->owner2 = owner2;
    CP_StartContext(kNoChannel, CP_CTX_TYPE_LAST_OPERATION, owner1, owner2, op, &kCallbacks45);
}

void CP_StartSwitchTransaction(uint32_t node, uint32_t sub_address) { CP_StartLastChannelOperation(node, sub_address); }

uint32_t CP_StartChannelOperation(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                  uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel,
                                  uint8_t direct) {
    if (handle != nullptr) *handle = kNoHandle;
    if (callbacks == nullptr) callbacks = &CP_DefaultOperationCallbacks;
    if (!KnownChannel(channel)) return CP_OP_REFUSED;
    CP_CancelBusyContexts();
    RDS_AbortServices(1);
    RDS_ResetModule();
    if (CP_IsChannelChangeLocked() != 0) return CP_OP_REFUSED;

    if (CP_GetPendingChannelWord() != 0 && CP_GetLoadedListMode() == 0 && CP_GetLoadedListType() != 0) {
        const uint32_t head = CP_GetHeadHandle();
        if (head == CP_ACTIVITY_NONE || CP_GetActivity(head) == nullptr || CP_IsDataCallHoldingRadio()) {
            return CP_OP_REFUSED;
        }
        if (no_queue == 1 && CP_GetActivityKind(head) != CP_ACT_KIND_SCAN) return CP_OP_REFUSED;
        if (direct != 0) {
            if (CP_SwitchChannelDirect(owner1 & 0xFF, owner2 & 0xFF, channel) != 0) return CP_OP_DIRECT_REFUSED;
            g_last_channel = channel;
            return CP_OP_STARTED;
        }
    }

    CP_Activity* a = CP_NewActivity();
    if (a == nullptr) return CP_OP_REFUSED;  // the checked heap has reported it
    a->flags = static_cast<uint8_t>(mode);
    a->level = kOperationLevel;
    a->channel = channel;
    a->second_value = kNoChannel;
    a->no_queue = no_queue;
    a->base = 1;
    a->kind = CP_ACT_KIND_CHANNEL;
    a->owner1 = owner1;
    a->owner2 = owner2;
    a->callbacks = callbacks;
    a->active_network = 0;
    uint32_t slot = kNoHandle;
    const uint32_t result = CP_SubmitActivity(a, &slot);
    if (result != CP_SUBMIT_REFUSED) g_last_channel = channel;
    if (handle != nullptr) *handle = slot;
    return result;
}

uint32_t CP_StartChannelOperationPlain(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                       uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel) {
    return CP_StartChannelOperation(mode, owner1, owner2, no_queue, handle, callbacks, channel, 0);
}

void CP_RunChannelOperation45(uint32_t owner1, uint32_t owner2, uint16_t last_channel) {
    if (last_channel == kNoChannel) {
        SendFailure(owner1, owner2, CP_OP_CODE_NO_LAST_CHANNEL);
        CP_EndContext(CP_OP_END_LIST_CHANGE);
    } else {
        const uint32_t mode = CP_GetDeferredChannel() == kNoChannel ? 1 : 0;
        switch (CP_StartChannelOperationPlain(mode, owner1, owner2, 0, nullptr, &CP_DefaultOperationCallbacks,
                                              last_channel)) {
            case CP_OP_STARTED:
            case CP_OP_QUEUED: CP_SetChannelChangeLock(); break;
            case CP_OP_REFUSED:
                SendFailure(owner1, owner2, CP_IsDataCallHoldingRadio() ? CP_OP_CODE_DATA_CALL : CP_OP_CODE_REFUSED);
                CP_EndContext(CP_OP_END_LIST_CHANGE);
                break;
            default: break;
        }
    }
    CP_RemoveChannelGetter();
}

// ---- channel queries

uint8_t CP_LastChannelQuery(void* /*request*/, uint16_t* channel) {
    *channel = g_last_channel;
    return 0;  // a later answer of the search replaces it
}

uint8_t CP_EntryChannelQuery(void* request, uint16_t* channel) {
    if (*channel != kNoChannel) return 0;
    const uint16_t list = static_cast<const Operation44*>(request)->channel;
    if (!DB_ParamExists(nullptr, 0x011002, list)) return 0;  // no such list: no answer
    uint16_t entry = kNoChannel;
    DB_ResolveListEntry(list, &entry);
    *channel = entry;
    return 1;
}

// ---- default activity callbacks

void CP_OperationRunning(uint32_t handle, uint32_t owner1, uint32_t owner2) {
    CP_ChannelInfo info{};
    const bool has_info = CP_GetChannelInfo(&info);
    if (has_info) PERS_SetChannelState(info.channel);
    if (ModeSet(handle)) PostSignallingReport(owner1, owner2, has_info ? info.channel : 0, 0);
    if (NoteChannel(handle, info, has_info)) {
        uint16_t entry = 0;
        if (RDS_GetFlagAndValue(&entry) != 0) CP_NotifyChannelListener(entry);
    }
    RDS_OnHeldChannelA();
    RDS_OnHeldChannelB();
    RDS_OnHeldChannelC();
}

void CP_OperationFailed(uint32_t handle, uint32_t code, uint32_t owner1, uint32_t owner2) {
    PERS_SendMsg1C80(static_cast<uint8_t>(owner1), static_cast<uint8_t>(owner2), PERS_MapCallKind(code), 1,
                     static_cast<uint8_t>(handle), 0);
}

// The activity layer hands the resumed slot 5 in place of the second owner
// word; the reply goes to the requester the activity carries.
void CP_OperationResumed(uint32_t handle, uint32_t owner1, uint32_t /*five*/) {
    uint32_t owner2 = 0;
    CP_GetActivityOwnerWords(handle, &owner1, &owner2);
    CP_ChannelInfo info{};
    const bool has_info = CP_GetChannelInfo(&info);
    if (ModeSet(handle)) PostSignallingReport(owner1, owner2, has_info ? info.channel : 0, 1);
    PERS_SendMsg1C80(static_cast<uint8_t>(owner1), static_cast<uint8_t>(owner2), 0, 3, static_cast<uint8_t>(handle), 0);
    PERS_SendMsg1C86(0, 3);
    NoteChannel(handle, info, has_info);
}

void CP_OperationReply(uint32_t result, uint32_t handle, uint32_t node, uint32_t sub_address, uint32_t /*argument*/) {
    const auto n = static_cast<uint8_t>(node);
    const auto s = static_cast<uint8_t>(sub_address);
    const auto h = static_cast<uint8_t>(handle);
    switch (result) {
        case CP_OP_QUEUED: PERS_SendMsg1C80(n, s, 0, 4, h, 0); break;
        case CP_OP_REFUSED: PERS_SendMsg1C80(n, s, PERS_MapCallKind(2), 1, h, 0); break;
        case CP_OP_DIRECT_REFUSED: break;
        default:
            PERS_SendMsg1C80(n, s, 0, 3, h, 0);
            PERS_SendMsg1C86(0, 3);
            break;
    }
}

// ---- messages

void CP_HandleOperationRequest(const OS_Message* msg) {
    if (msg->length < 20) return;  // too short to name an operation
    const uint8_t node = BodyU8(msg, 8);
    const uint8_t sub_address = BodyU8(msg, 9);
    const uint16_t channel = BodyU16(msg, 12);
    switch (BodyU32(msg, 16)) {
        case 0: CP_StartLastChannelOperation(node, sub_address); break;
        case 1: CP_StartChannelOperation44(node, sub_address, channel, nullptr, 0); break;
        case 2: CP_StartChannelOperationAuto(node, sub_address, channel, 1); break;
        default: break;
    }
}

void CP_StartMessageOperation(const OS_Message* msg) {
    if (msg->length < 17) return;  // too short to name a channel
    CP_StartContextOperation(1, BodyU8(msg, 8), BodyU8(msg, 9), 0, nullptr, CP_OperationReply,
                             &CP_DefaultOperationCallbacks, BodyU16(msg, 14), BodyU8(msg, 16), 0);
}

bool CP_DispatchChannelOperation(const OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_OPERATION_REQUEST: CP_HandleOperationRequest(msg); return true;
        case CP_MSG_MESSAGE_OPERATION: CP_StartMessageOperation(msg); return true;
        default: return false;
    }
}

// ---- the last operation channel

uint16_t CP_GetLastOperationChannel(void) { return g_last_channel; }
void CP_SetLastOperationChannel(uint16_t channel) { g_last_channel = channel; }
void CP_ResetChannelOperations(void) { g_last_channel = kNoChannel; }

}  // extern "C"
