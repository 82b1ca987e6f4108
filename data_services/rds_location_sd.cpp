// Location data over short data (see the header).
#include "data_services/rds_location_sd.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_short_text.h"
#include "dmr/services/dmr_svc_data.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_host.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kEventSent = 0;
constexpr uint32_t kEventFailed = 2;
// Bit 14 is 0x4000, which still fits the job's 16-bit flags.
constexpr uint32_t kNoAnswerFlag = 1u << 14;
constexpr uint32_t kParamDestinationOn = 0x01550F;
constexpr uint32_t kParamDestination = 0x015510;
constexpr uint32_t kRadioEventBound = 2;

// A job owns its data block. Copying the struct, as the posts below do, hands the block over with
// it, so only the last holder may free it.
struct Job {
    uint8_t* data;
    uint16_t length;
    uint32_t destination;
    uint8_t group;
    uint16_t flags;
};

struct State {
    uint32_t network;
    uint16_t channel;
    // One job at most, held from Take until the channel is ready or the job is dropped.
    Job* job;  // the held job
    const RDS_LocationCommandHooks* command_hooks;  // the serial command interface's record
};

const RDS_LocationCommandHooks kCommandHooks{RDS_LOCATION_HOOKS_VERSION, RDS_LocationSendFromCommand,
                                             {nullptr, nullptr, nullptr}};
State g{};

uint32_t Param(uint32_t id, uint32_t record) {
    return DB_ParamExists(nullptr, id, record) ? DB_ReadParam(nullptr, id, record, 0, 0, 0, 0) : 0;
}

// The configured location destination of the bound network's profile.
uint32_t ConfiguredDestination() {
    return Param(kParamDestinationOn, g.network) != 0 ? Param(kParamDestination, g.network) : 0;
}

void FreeJob(Job* job) {
    if (job == nullptr) return;
    if (job->data != nullptr) OS_Free(job->data);
    OS_Free(job);
}

// A job that does not reach the air: its data freed, location event 2.
void Drop() {
    FreeJob(g.job);
    g.job = nullptr;
    LOC_PostEventAlias(kEventFailed);
    CP_CheckAndNotifyContext();
}

// The replies of a sent job carry its data pointer (the request's user
// argument): the job itself is gone once the request is out, so the next
// message is taken while this one is on the air.
void Finish(uint32_t data, uint32_t event) {
    if (auto* p = OS_U32ToPtr<uint8_t>(data); p != nullptr) OS_Free(p);
    LOC_PostEventAlias(event);
    CP_CheckAndNotifyContext();
}

// Does nothing because the request is still under way and uses the data. The other replies end it,
// and each frees the data through Finish.
void Accepted(uint8_t, uint32_t) {}
void Sent(uint8_t, uint32_t data) { Finish(data, kEventSent); }
void Failed(uint8_t, uint32_t data, uint32_t) { Finish(data, kEventFailed); }
void Released(uint8_t, uint32_t data) { Finish(data, kEventFailed); }
constexpr RDS_SlotReplies kReplies{Accepted, Failed, Sent, Failed, Released};

void SendJob() {
    Job* job = g.job;
    // Cleared first, so a new message can be taken and a late ChannelResult finds nothing to send.
    g.job = nullptr;
    DMR_SvcDataRecord record{};
    record.kind = RDS_LOCATION_PAYLOAD_KIND;
    record.flags = job->flags;
    record.length = job->length;
    record.destination = job->destination;
    record.group = job->group;
    record.data = job->data;
    uint8_t image[DMR_DATA_MESSAGE_BYTES];
    DMR_SvcEncodeDataRecord(0, &record, image);
    // The data pointer travels as the request's user argument and comes back in the replies, which
    // is how Finish knows what to free. Only the record part of the encoded message is posted,
    // from DMR_DATA_RECORD_OFFSET on.
    RDS_PostShortData180A(OS_PtrToU32(job->data), &kReplies, 0, image + DMR_DATA_RECORD_OFFSET,
                          RDS_LOCATION_SHORT_DATA_VALUE, 0);
    OS_Free(job);  // the data stays with the request until its reply
}

void ChannelResult(uint32_t result) {
    // The job may already have been sent or dropped when a result arrives.
    if (g.job == nullptr) return;
    if (result == CP_CHANGE_SAME) {
        SendJob();
    } else {
        Drop();
    }
}

// In the "PERS task": a message while a job is held is dropped.
void Take(const Job& in) {
    if (g.job != nullptr) {
        // The data came with the message, so it must be freed here, as no one else will. The job
        // already held is not touched.
        if (in.data != nullptr) OS_Free(in.data);
        LOC_PostEventAlias(kEventFailed);
        return;
    }
    g.job = static_cast<Job*>(OS_Malloc(sizeof(Job)));
    *g.job = in;
    // Destination 0 means the sender named none. The configured one is used then, with the group
    // flag left as it was; if that is 0 too, the message goes to destination 0 with group set to
    // 1.
    if (g.job->destination == 0) {
        g.job->destination = ConfiguredDestination();
        if (g.job->destination == 0) g.job->group = 1;
    }
    // SAME means the radio is already on the channel, so the job goes out at once. PENDING keeps
    // it held until ChannelResult is called. Any other answer drops it with the failed event.
    switch (CP_RequestChannelChange(g.channel, ChannelResult, 0)) {
        case CP_CHANGE_SAME: SendJob(); break;
        case CP_CHANGE_PENDING: break;
        default:
            FreeJob(g.job);
            g.job = nullptr;
            LOC_PostEventAlias(kEventFailed);
            break;
    }
}

void TakeCall(void* payload) { Take(*static_cast<const Job*>(payload)); }

// Moves the work to the PERS task. The message holds a copy of the struct, so the caller's may be
// a local variable.
void Post(const Job& job) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, TakeCall, sizeof(Job));
    std::memcpy(p, &job, sizeof job);
    OS_SendCallMsg(OS_TASK_PERS);
}

void ReceivedCall(void* payload) {
    const auto* d = static_cast<const RDS_ReceivedData*>(payload);
    LOC_HandleRequest(d->data, d->length, d->source);
    // Freed only after LOC_HandleRequest has returned, since that call reads it. DataReceived
    // passes the pointer on, not the bytes.
    if (d->data != nullptr) OS_Free(d->data);
}

void DataReceived(const RDS_ReceivedData* data) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ReceivedCall, sizeof(RDS_ReceivedData));
    std::memcpy(p, data, sizeof *data);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t SendFromService(const LOC_SendRecord* record) { return RDS_LocationSendFromService(record); }

}  // namespace

extern "C" {

void RDS_BindLocation(uint16_t channel) {
    if (!PERS_ReadFlag1450F()) return;
    uint16_t record = 0xFFFF;
    if (!DB_LookupEntry0105(channel, &record) || record == 0xFFFF) return;
    const uint32_t network = DB_GetParam011555IfEnabled(record);
    // Set before the network comparison, so a move to another channel of the same network still
    // updates the channel that Take asks for, without registering again.
    g.channel = channel;
    if (network == g.network) return;
    LOC_RegisterSender(network, SendFromService);
    RDS_SetShortDataListener(DataReceived);
    SIG_BroadcastRadioEvent(kRadioEventBound);
    g.network = network;
    g.command_hooks = &kCommandHooks;
}

void RDS_UnbindLocation(void) {
    // Network 0 stands for unbound, so a second call does nothing. A job already held is left to
    // finish.
    if (g.network == 0) return;
    LOC_RegisterSender(0, nullptr);
    RDS_SetShortDataListener(nullptr);
    g.network = 0;
    g.command_hooks = nullptr;
}

const RDS_LocationCommandHooks* RDS_GetLocationCommandHooks(void) { return g.command_hooks; }

uint32_t RDS_LocationSendFromService(const LOC_SendRecord* record) {
    Job job{};
    // The data block passes to this module, which frees it after the reply or when the job is
    // dropped.
    job.data = record->data.get();
    job.length = record->length;
    job.destination = record->destination;
    job.group = record->requestFlag;
    // Only the lowest bit counts: an answerFlag of 1 or 3 gives 0x4000, 2 gives 0.
    job.flags = (record->answerFlag & 1) != 0 ? kNoAnswerFlag : 0;
    Post(job);
    // This says only that the job was posted; the outcome comes later as a location event.
    return 0;
}

// Takes over the data as the service path does, but the flags stay 0.
void RDS_LocationSendFromCommand(const RDS_LocationMessage* message) {
    Job job{};
    job.data = message->data;
    job.length = message->length;
    job.destination = message->destination;
    job.group = message->group;
    Post(job);
}

void RDS_GetLocationView(RDS_LocationView* out) {
    *out = RDS_LocationView{};
    out->network = g.network;
    out->job_held = g.job != nullptr ? 1 : 0;
    // With no job held these fields stay 0, so job_held must be read first.
    if (g.job != nullptr) {
        out->destination = g.job->destination;
        out->group = g.job->group;
        out->flags = g.job->flags;
        out->length = g.job->length;
    }
}

void RDS_ResetLocationSd(void) {
    // Must come before the state is wiped, or the pointer to the held job and its data would be
    // lost.
    FreeJob(g.job);
    g = State{};
}

}  // extern "C"
