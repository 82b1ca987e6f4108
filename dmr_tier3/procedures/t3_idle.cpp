/*
 * Decides what an idle radio does with pages, unified data messages, grants and appended data
 * blocks. The entry points at the end drop null input, most test for a stunned radio or an unknown
 * channel, and the dispatchers then choose a handler by manufacturer id, service kind or data
 * format. A handler sends an answer or a data reply, notifies the application, or makes an offer
 * that T3_AcceptIdleOffer or T3_RejectIdleOffer completes later. An offer's record has to be
 * stored before the offer is made, because those two calls read it back. The group call just left
 * is kept as a heap copy under a timer, so that repeats of its grant are not offered again.
 */
#include "dmr_tier3/procedures/t3_idle.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_location_answers.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/standin_t3_position.h"
#include "location/gps/gps_driver.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_crc.h"
#include "system/util_text_encoding.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// C_ACKU reason codes.
constexpr uint8_t kReasonRefused = 0;
constexpr uint8_t kReasonNotSupported = 18;
// Also the answer to malformed or out-of-range address data in the unified data handlers, not only
// to a radio that is occupied.
constexpr uint8_t kReasonBusy = 20;
constexpr uint8_t kReasonDeferred = 22;
constexpr uint8_t kReasonAccepted = 68;
constexpr uint8_t kReasonCallBack = 69;
constexpr uint8_t kReasonWithInfo = 71;

// HandleAhoy knows only these two manufacturer ids; a page with another one gets no answer.
constexpr uint8_t kFidStandard = 0x00;
constexpr uint8_t kFidMaker = 0x58;

// TextUdt copies up to T3_UDT_PAYLOAD_BYTES into a block of this size, so it must not become
// smaller than that payload.
constexpr uint32_t kCallBlockBytes = 178;
// Eight bytes of kind and header value, then up to 80 bytes of body.
constexpr uint32_t kFixedEntryBytes = 88;
constexpr uint32_t kDescriptorBytes = TRK_CALL_DESCRIPTOR_BYTES;
// Keeps the low 12 bits as the channel number: 0x1234 gives channel 0x234.
constexpr uint16_t kChannelMask = 0x0FFF;
// Bit 6 of the option word in notifications, set when the message was addressed to a group.
constexpr uint8_t kGroupValue = 64;
// Hunt state in which T3_AcceptIdleOffer still goes ahead although the radio is not in service.
constexpr uint32_t kHuntStateGrantsOnly = 2;
constexpr uint8_t kUdtForm24 = T3_UDT_OP_DOWNLINK_ALT;  // message 4
constexpr uint32_t kTemplateBytes = 52;
constexpr uint32_t kListTextBytes = 22;
static_assert(sizeof(T3_CallRequest) >= kTemplateBytes);

// A null lateEntry means no call is held. The copy is owned here and freed on expiry, on a new
// offer or on stop; the timer is created at first use and then kept for reuse.
struct State {
    T3_CallRecord* lateEntry;  // heap copy of the group call just left
    OS_Timer* lateEntryTimer;
};
State g{};

// The messages carry bare addresses, so the current address format is read and attached at each
// use. PackedOf does the same for the trunking interface's type.
T3_AddressPair PairOf(uint32_t address) {
    T3_AddressPair p{};
    p.word[0] = TRK_GetAddressFormat();
    p.word[1] = address;
    return p;
}

TRK_PackedAddress PackedOf(uint32_t address) {
    TRK_PackedAddress p{};
    p.format = TRK_GetAddressFormat();
    p.value = address;
    return p;
}

// Answers an individually addressed request; group-addressed ones get none.
void Answer(uint8_t ig, uint8_t reason, uint32_t caller) {
    if (ig != 0) return;
    T3_SendAckUnit(reason, PairOf(caller), T3_SendResultIgnored);
}

// Follows the same rule as Answer: group-addressed requests get no reply.
void AnswerWithInfo(uint8_t ig, uint32_t caller) {
    if (ig != 0) return;
    T3_SendAckWithInfo(kReasonWithInfo, PairOf(caller), T3_SendResultIgnored, TRK_GetCallRequestOption());
}

// ---- late-entry grant

void ForgetLateEntry() {
    // Only stops the timer, which stays allocated for the next hold. An expiry posted before the
    // stop may still run afterwards; it finds a null pointer and does nothing.
    if (g.lateEntryTimer != nullptr) OS_TimerStop(g.lateEntryTimer);
    if (g.lateEntry != nullptr) {
        OS_Free(g.lateEntry);
        g.lateEntry = nullptr;
    }
}

// The timer does not exist until the first grant is held, hence the null test.
bool LateEntryTimerRuns() { return g.lateEntryTimer != nullptr && OS_TimerIsRunning(g.lateEntryTimer); }

void LateEntryExpiredInTask(void*) {
    // A repeated grant may have restarted the timer after this expiry was
    // posted: the held copy then lives on.
    if (LateEntryTimerRuns()) return;
    // May already be null when the hold was dropped between the posting of the expiry and this
    // call.
    if (g.lateEntry != nullptr) {
        OS_Free(g.lateEntry);
        g.lateEntry = nullptr;
    }
}

// The timer callback itself touches nothing in g. It posts the release to the CP task, so the copy
// is not freed under a handler running there.
void LateEntryExpired(void) { OS_PostCall(OS_TASK_CP, LateEntryExpiredInTask); }

void StartLateEntryTimer() {
    if (g.lateEntryTimer == nullptr) g.lateEntryTimer = OS_TimerCreateCall(LateEntryExpired);
    // The network's byte is multiplied by 1000, so 5 gives 5000. A zero does not start a hold,
    // since T3_HoldLateEntryGrant returns early on it.
    OS_TimerStart(g.lateEntryTimer, static_cast<uint32_t>(TRK_GetNetByte60()) * 1000u);
}

bool KnownChannel(const T3_CallRecord& grant) { return T3_IsKnownChannel(grant.channelWord & kChannelMask); }

// ---- C_AHOY

void IndividualVoicePage(const T3_AhoyFields& a) {
    const uint32_t caller = a.source;
    // Decided ahead of the stun and option checks, so for these pages only the individual voice
    // offer setting counts. Moving it further down would let those checks answer busy first.
    if ((a.ambientListening & 1u) != 0) {
        if (T3_GetIndividualVoiceOffer() != 0) {
            // The record goes in before the offer is made, because accepting or rejecting the
            // offer reads the caller and options back from it.
            T3_SetOfferRecord(&a);
            T3_OfferService(T3_OFFER_VOICE_CALL, 2, PairOf(caller));
        } else {
            Answer(a.ig, kReasonRefused, caller);
        }
        return;
    }
    if (T3_IsStunned() || TRK_IsOptionA1Set()) {
        Answer(a.ig, kReasonBusy, caller);
        return;
    }
    // Bit 0x40 of the service options lets a page through even in call mode one. T3_OnUdtIdle sets
    // the same bit when a header marked as an emergency stands for a page.
    if (!TRK_IsCallModeOne() || (a.serviceOptions & 0x40u) != 0) {
        T3_SetOfferRecord(&a);
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, PairOf(caller));
        return;
    }
    const TRK_PackedAddress packed = PackedOf(caller);
    // What is left is an ordinary page in call mode one, which is not offered. A plain caller is
    // told to expect a call back and is passed on with an empty call block; others are answered as
    // not supported. Both cases raise call status 5.
    if (!TRK_IsOptionB0Set() && T3_IsPlainAddress(PairOf(caller))) {
        Answer(a.ig, kReasonCallBack, caller);
        TRK_NotifyCallStatus(5, &packed);
        const uint8_t block[kCallBlockBytes] = {};
        TRK_NotifyCallInfo(0, 0, block, T3_OptionWordFromAhoy(&a), &packed);
    } else {
        Answer(a.ig, kReasonNotSupported, caller);
        TRK_NotifyCallStatus(5, &packed);
    }
}

void ShortDataPage(const T3_AhoyFields& a) {
    const bool trace = TRK_IsTraceEnabled();
    uint8_t reason = kReasonAccepted;
    // Trace lifts the B2, B1 and call mode two refusals, but not stun or option A0. The first
    // matching test wins, so busy takes precedence over not supported.
    if (T3_IsStunned() || TRK_IsOptionA0Set() || (TRK_IsOptionB2Set() && !trace) ||
        (TRK_IsCallModeTwo() && !trace)) {
        reason = kReasonBusy;
    } else if (TRK_IsOptionB1Set() && !trace) {
        reason = kReasonNotSupported;
    }
    Answer(a.ig, reason, a.source);
}

void SendUdt(const T3_UdtFields& udt) { T3_SendUdtHeader(&udt, T3_SendResultIgnored); }

// The site's location template is a stored image (big-endian): the address
// kind, then for an IP address its kind word and the address bytes.
void RequestFromTemplate(T3_CallRequest* request) {
    uint8_t image[kTemplateBytes] = {};
    T3_GetLocationTemplate(image);
    request->kind = be::Get32(image);
    if (request->kind == T3_REQ_IP) {
        request->address.ip.ipKind = be::Get32(image + 4);
        // Address kind 1 has 16 bytes, other kinds 4. Starting at offset 8, the longer form ends
        // at 24, well inside the 52-byte image.
        const uint32_t bytes = request->address.ip.ipKind == 1 ? 16 : 4;
        std::memcpy(request->address.ip.bytes, image + 8, bytes);
    }
}

void PositionPoll(const T3_AhoyFields& a) {
    const uint32_t caller = a.source;
    // The low four bits of the service options choose the poll. Refusals go through Answer and
    // stay silent for a group, whereas the data replies below are sent for a group-addressed poll
    // too.
    const uint8_t pollKind = a.serviceOptions & 0x0Fu;
    switch (pollKind) {
        case 5:
        case 9: {
            if (!T3_PosAllowed()) {
                Answer(a.ig, kReasonRefused, caller);
                return;
            }
            // Kind 5 allows at most one appended block; kind 9 has no such limit and leaves the
            // block count to the reply builder.
            if (pollKind == 5 && a.appendedBlocks > 1) {
                Answer(a.ig, kReasonBusy, caller);
                return;
            }
            GPS_Position position{};
            T3_GetPosition(&position);
            T3_PollData data{};
            // Poll kind 5 asks for payload kind 1 and poll kind 9 for kind 2. The same number goes
            // into the payload builder and the reply, so the two must agree.
            data.kind = pollKind == 5 ? 1u : 2u;
            T3_BuildPositionPayload(data.kind, &position, data.bytes);
            T3_UdtFields reply{};
            T3_BuildPollReplyUdt(&data, &reply, a.ig == 1 ? 1 : 0, caller, a.appendedBlocks);
            SendUdt(reply);
            return;
        }
        case 6: {
            if (T3_HasLocationTemplate() == 0) {
                Answer(a.ig, kReasonRefused, caller);
                return;
            }
            T3_CallRequest request{};
            RequestFromTemplate(&request);
            T3_UdtFields reply{};
            T3_BuildAppendedAddress(&request, 0, &reply);
            // The template holds an address to report, not the caller, so the destination is
            // filled in separately.
            reply.destination = caller;
            SendUdt(reply);
            return;
        }
        case 10:
            AnswerWithInfo(a.ig, caller);
            return;
        default:
            Answer(a.ig, kReasonRefused, caller);
            return;
    }
}

// The call block of a status: its first byte is the status value.
void NotifyStatus(uint32_t kind, uint32_t value, uint8_t status, uint16_t word, uint32_t caller) {
    uint8_t block[kCallBlockBytes] = {};
    block[0] = status;
    const TRK_PackedAddress packed = PackedOf(caller);
    TRK_NotifyCallInfo(kind, value, block, word, &packed);
}

uint8_t OrdinaryStatus(uint8_t status, uint8_t ig, uint32_t caller) {
    const bool trace = TRK_IsTraceEnabled();
    const TRK_PackedAddress packed = PackedOf(caller);
    // The class of the status value is looked at before the options: class 4 is refused, while
    // classes 1 and 3 are handed over and accepted whatever the options say. Only the remaining
    // classes meet the checks below, where trace overrides everything except option A0.
    const uint8_t cls = TRK_ChannelToBandClass(status);
    if (cls == 4) return kReasonRefused;
    if (cls == 1) {
        TRK_ReportChannelBandEvent(status, &packed);
        return kReasonAccepted;
    }
    if (cls == 3) {
        TRK_SendBandIndication(status);
        return kReasonAccepted;
    }
    if (TRK_IsOptionA0Set() || (TRK_IsOptionB2Set() && !trace)) return kReasonBusy;
    if (TRK_IsCallModeTwo() && !trace) return kReasonRefused;
    if (TRK_IsOptionB0Set() && !trace) return kReasonNotSupported;
    uint32_t word = ig != 0 ? kGroupValue : 0;
    // Class 2 adds its raster to the group bit: a group status whose raster is 5 gives the word 64
    // + 5 = 69.
    if (cls == 2) word += TRK_GetChannelRaster(status);
    NotifyStatus(0, 2, status, static_cast<uint16_t>(word), caller);
    return kReasonAccepted;
}

void StatusPage(const T3_AhoyFields& a) {
    const uint32_t caller = a.source;
    uint8_t status = a.serviceOptions;
    if (T3_ProtocolLevelAtLeast1()) {
        // From protocol level 1 the status is seven bits in two fields: the low five bits of the
        // options become bits 6 to 2, and the low two bits of the block count become bits 1 and 0.
        // Options 0x1F with 3 blocks give 0x7C | 3 = 127; with 0 blocks they give 124.
        status = static_cast<uint8_t>(((a.serviceOptions << 2) & 0x7Cu) | (a.appendedBlocks & 3u));
    }
    if (T3_IsStunned()) {
        Answer(a.ig, kReasonBusy, caller);
        return;
    }
    const uint8_t normal = T3_GetPresetStatusNormal();
    const uint8_t selected = T3_GetPresetStatusSelected();
    const bool preset = status == normal || status == selected;
    uint8_t reason = kReasonRefused;
    // With the net flag set, a preset status loses its special treatment and is handled as any
    // other value.
    if (!preset || TRK_IsNetFlag98831Set() != 0) {
        const TRK_PackedAddress packed = PackedOf(caller);
        // Answered here with information instead of a plain reason, so it must return before the
        // common Answer at the end. A group-addressed 127 does not take this branch.
        if (status == 127 && T3_ProtocolLevelAtLeast1() && a.ig == 0) {
            TRK_NotifyAck(&packed, 1, 127);
            AnswerWithInfo(a.ig, caller);
            return;
        }
        // Inside this range only 124 and 126 have a meaning here; other values keep the refused
        // reason set above.
        if (T3_LevelAtLeast3AndAbove99(status)) {
            if (status == 124) {
                TRK_NotifyPeerEvent(0, &packed, a.ig != 0 ? 64 : 0);
                reason = kReasonAccepted;
            } else if (status == 126) {
                if (TRK_IsOptionA1Set()) {
                    reason = kReasonBusy;
                } else {
                    // Bit 0x2000 marks this event and 0x40 is again the group bit, giving 0x2040
                    // for a group.
                    TRK_NotifyPeerEvent(1, &packed, a.ig != 0 ? 0x2040 : 0x2000);
                    reason = kReasonAccepted;
                }
            }
        } else {
            reason = OrdinaryStatus(status, a.ig, caller);
        }
    } else if (!TRK_IsCallParamHighZero()) {
        reason = kReasonRefused;
    } else if (TRK_IsOptionA1Set()) {
        // Option A1 blocks both presets, while B0 below blocks only the normal one, so the
        // selected preset still gets through with B0 set.
        reason = kReasonBusy;
    } else if (TRK_IsOptionB0Set() && status == normal) {
        reason = kReasonNotSupported;
    } else {
        // The first argument is 1 for the selected preset and 0 for the normal one. If both
        // presets are set to the same value, the status counts as normal.
        NotifyStatus(status != normal ? 1 : 0, 0, status, a.ig == 1 ? kGroupValue : 0, caller);
        reason = kReasonAccepted;
    }
    Answer(a.ig, reason, caller);
}

void StandardPage(const T3_AhoyFields& a) {
    // Service kinds without a case are dropped without an answer. Pages made from a unified data
    // header arrive only as the kind their group bit gives.
    switch (a.serviceKind) {
        case 0:
            IndividualVoicePage(a);
            return;
        case 1:
            // A stunned radio stays silent for this kind, while kind 2 answers busy.
            if (T3_IsStunned()) return;
            Answer(a.ig, TRK_IsOptionA1Set() ? kReasonBusy : kReasonAccepted, a.source);
            return;
        case 2:
            if (T3_IsStunned() || TRK_IsNetFlag57Set() != 0) {
                Answer(a.ig, kReasonBusy, a.source);
                return;
            }
            T3_SetOfferRecord(&a);
            T3_OfferService(T3_OFFER_DATA_CALL, 1, PairOf(a.source));
            return;
        case 4:
            ShortDataPage(a);
            return;
        case 6:
            PositionPoll(a);
            return;
        case 7:
            StatusPage(a);
            return;
        case 10:
        case 11:
            Answer(a.ig, kReasonDeferred, a.source);
            return;
        default:
            return;
    }
}

// A short-data reply of a data kind built from a request record.
void SendShortData(uint32_t dataKind, uint32_t target, uint8_t ig, const uint8_t* data, uint16_t count) {
    T3_CallRequest request{};
    request.kind = T3_REQ_UNIT;
    request.target = target;
    request.flags = ig != 0 ? T3_RF_TALKGROUP : 0;
    request.dataKind = dataKind;
    // Data that does not fit the request is left out entirely, not cut short: the reply is still
    // built and sent, with a data count of zero.
    if (data != nullptr && count <= sizeof(request.data)) {
        std::memcpy(request.data, data, count);
        request.dataCount = count;
    }
    T3_UdtFields reply{};
    T3_BuildShortDataUdt(&request, &reply);
    SendUdt(reply);
}

void RadioInfoQuery(const T3_AhoyFields& a) {
    const uint8_t infoKind = a.serviceOptions & 0x0Fu;
    const uint8_t ig = a.ig == 1 ? 1 : 0;
    // The sender's address tells which query this is, and the reply goes back to that same
    // address. A query from another address is ignored.
    switch (a.source) {
        case T3_INFO_QUERY_ADDRESS:
            if (infoKind <= 4) {
                // Info kinds 0 to 4 are added to T3_DK_BOARD, so the five data kinds starting
                // there must keep consecutive values in this order.
                SendShortData(T3_DK_BOARD + infoKind, T3_INFO_QUERY_ADDRESS, ig, nullptr, 0);
            } else {
                Answer(a.ig, kReasonBusy, a.source);
            }
            return;
        case T3_QUALITY_QUERY_ADDRESS:
            if (infoKind == 0) {
                SendShortData(T3_DK_QUALITY, T3_QUALITY_QUERY_ADDRESS, ig, nullptr, 0);
            } else {
                Answer(a.ig, kReasonBusy, a.source);
            }
            return;
        case T3_POSITION_QUERY_ADDRESS:
            if (infoKind == 0 && T3_PosAllowed()) {
                GPS_Position position{};
                T3_GetPosition(&position);
                uint8_t payload[32] = {};
                // Payload kind 3 is the form for this query, unlike kinds 1 and 2 in PositionPoll.
                // The builder's return value is the byte count that is sent.
                const uint32_t n = T3_BuildPositionPayload(3, &position, payload);
                SendShortData(T3_DK_POSITION2, T3_POSITION_QUERY_ADDRESS, ig, payload,
                              static_cast<uint16_t>(n));
            } else {
                Answer(a.ig, kReasonRefused, a.source);
            }
            return;
        default:
            return;
    }
}

void MakerDataQuery(const T3_AhoyFields& a) {
    if (TRK_GetNetWord52() != 1) {
        Answer(a.ig, kReasonRefused, a.source);
        return;
    }
    // Bits 2 to 4 choose the request and the low two bits are ignored, so 0x14 and 0x17 ask for
    // the same thing.
    const uint8_t option = a.serviceOptions & 0x1Cu;
    switch (option) {
        case 0x14: {
            uint8_t params[T3_PARAMS_BYTES] = {};
            T3_ParamsGet(params);
            T3_MakerData data{};
            // The parameters are copied over the struct byte for byte, which holds only while both
            // have the same size.
            static_assert(sizeof data == T3_PARAMS_BYTES);
            std::memcpy(&data, params, sizeof data);
            // Only a stored record of kind 8 can be sent. Another kind is reported as an error,
            // and the sender gets no answer.
            if (data.kind != 8) {
                SYSERR_Report(T3_ERR_IDLE_MAKER_RECORD, SYSERR_HERE(), data.kind, 0);
                return;
            }
            T3_UdtFields reply{};
            T3_BuildMakerDataUdt(&data, PairOf(a.source), &reply);
            SendUdt(reply);
            return;
        }
        case 0x18:
            Answer(a.ig, TRK_IsCallParamHighZero() && TRK_IsTraceEnabled() ? kReasonAccepted : kReasonRefused,
                   a.source);
            return;
        case 0x00:
        case 0x04:
        case 0x08:
        case 0x0C:
            SYSERR_Report(T3_ERR_IDLE_MAKER_LOW, SYSERR_HERE(), option, 0);
            return;
        case 0x10:
            SYSERR_Report(T3_ERR_IDLE_MAKER_10, SYSERR_HERE(), option, 0);
            return;
        case 0x1C:
            SYSERR_Report(T3_ERR_IDLE_MAKER_1C, SYSERR_HERE(), option, 0);
            return;
        default:
            SYSERR_Report(T3_ERR_IDLE_MAKER_OTHER, SYSERR_HERE(), option, 0);
            return;
    }
}

void HandleAhoy(const T3_AhoyFields& a) {
    // Only service kinds 6 and 12 are handled for the maker's id; others are ignored without an
    // answer.
    if (a.head.fid == kFidStandard) {
        StandardPage(a);
    } else if (a.head.fid == kFidMaker) {
        if (a.serviceKind == 6) {
            RadioInfoQuery(a);
        } else if (a.serviceKind == 12) {
            MakerDataQuery(a);
        }
    }
}

// ---- unified data

// The descriptor of a data record from the sender of u: {1, own address
// format, sender}, big-endian words.
void SenderDescriptor(const T3_UdtFields& u, uint8_t* descriptor) {
    std::memset(descriptor, 0, kDescriptorBytes);
    be::Put32(descriptor, 1);
    be::Put32(descriptor + 4, TRK_GetAddressFormat());
    be::Put32(descriptor + 8, u.source);
}

void Deliver(const T3_UdtFields& u, const T3_AppDataBlock& block, bool longFlag) {
    uint8_t descriptor[kDescriptorBytes];
    SenderDescriptor(u, descriptor);
    uint8_t image[T3_APP_DATA_BYTES];
    T3_EncodeAppDataBlock(&block, image);
    // Notifies first and then acknowledges as accepted, so callers must have made every refusal
    // before coming here.
    TRK_NotifyDataMessage(descriptor, u.ig != 0 ? kGroupValue : 0, image, longFlag ? 1 : 0);
    Answer(u.ig, kReasonAccepted, u.source);
}

// The payload bytes the header says it carries, bounded by the payload area.
uint32_t PayloadBytes(const T3_UdtFields& u) {
    return u.length < T3_UDT_PAYLOAD_BYTES ? u.length : T3_UDT_PAYLOAD_BYTES;
}

void FillBlock(T3_AppDataBlock& block, uint32_t kind, const uint8_t* bytes, uint32_t count, uint8_t lastBits) {
    std::memset(&block, 0, sizeof block);
    block.kind = kind;
    // Longer data is cut to the block's payload area, and the length field records the cut count.
    // Callers that write the payload themselves pass null and zero, then set the length
    // afterwards.
    if (count > T3_APP_DATA_PAYLOAD) count = T3_APP_DATA_PAYLOAD;
    if (bytes != nullptr && count > 0) std::memcpy(block.payload, bytes, count);
    block.length = static_cast<uint16_t>(count);
    block.lastByteBits = lastBits;
}

// Big-endian writer of the member encodings.
struct Writer {
    uint8_t* out;
    // The next free offset, and at the end the number of bytes written. Nothing here checks a
    // bound, so the caller's buffer must hold the whole encoding: 24 bytes for the 18 of a
    // location, 32 for the longest format 9 form of 27.
    uint32_t at;
    void U8(uint32_t v) { out[at++] = static_cast<uint8_t>(v); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
};

uint32_t EncodeLocation(const T3_UdtFields& u, uint8_t* out) {
    const T3_UdtLocation& l = u.payload.location;
    Writer w{out, 0};
    // Written member by member, so that neither struct padding nor the processor's byte order
    // reaches the receiver. The order of these calls is the layout.
    w.U8(l.encrypted);
    w.U8(l.ns);
    w.U8(l.ew);
    w.U8(l.quality);
    w.U8(l.speed);
    w.U8(l.latDeg);
    w.U8(l.latMin);
    w.U16(l.latMinFrac);
    w.U8(l.lonDeg);
    w.U8(l.lonMin);
    w.U16(l.lonMinFrac);
    w.U8(l.utcHours);
    w.U8(l.utcMinutes);
    // One appended block carries the short tail, more carry the seconds.
    w.U8(u.appendedBlocks == 0 ? l.shortTail : l.utcSeconds);
    w.U16(l.extra9);
    return w.at;  // 18
}

// The members sub-kinds 1 and 2 share, a to o.
template <typename K>
void PutF9Position(Writer& w, const K& k) {
    // Writes 17 bytes: seven single ones, a word, two single ones, a word and four single ones.
    // The writer is passed by reference, so sub-kind 2 carries on at offset 17.
    for (uint8_t v : {k.a, k.b, k.c, k.d, k.e, k.f, k.g}) w.U8(v);
    w.U16(k.h);
    w.U8(k.i);
    w.U8(k.j);
    w.U16(k.k);
    for (uint8_t v : {k.l, k.m, k.n, k.o}) w.U8(v);
}

uint32_t EncodeF9Kind1(const T3_UdtF9Kind1& k, uint8_t* out) {
    Writer w{out, 0};
    PutF9Position(w, k);
    // The spare bytes are not written here; they are zero because Format9Udt clears the buffer
    // first.
    return 19;  // 17 member bytes, two spare
}

uint32_t EncodeF9Kind2(const T3_UdtF9Kind2& k, uint8_t* out) {
    Writer w{out, 0};
    PutF9Position(w, k);
    w.U16(k.p);
    w.U16(k.q);
    w.U8(k.r);
    w.U8(k.s);
    w.U16(k.t);
    return 27;  // 25 member bytes, two spare
}

uint32_t EncodeF9Kind8(const T3_UdtF9Kind8& k, uint8_t* out) {
    Writer w{out, 0};
    for (uint8_t v : {k.a, k.b, k.c, k.d, k.e, k.f, k.g, k.h, k.i, k.j, k.k}) w.U8(v);
    return w.at;  // 11
}

uint32_t EncodeF9Kind9(const T3_UdtF9Kind9& k, uint8_t* out) {
    Writer w{out, 0};
    w.U16(k.a);
    w.U8(k.b);
    w.U16(k.c);
    w.U16(k.d);
    w.U8(k.e);
    w.U8(k.f);
    w.U16(k.g);
    w.U16(k.h);
    return w.at;  // 13
}

// Valid range of an address in the own address format; false when the
// format is neither 1 nor 2.
bool AddressRange(uint32_t* high) {
    const uint32_t format = TRK_GetAddressFormat();
    if (format == 1) {
        *high = 0xFFFFF;
        return true;
    }
    if (format == 2) {
        *high = 0xFFFCDF;
        return true;
    }
    // The callers turn this into a busy answer, because no address can be checked without a known
    // format.
    return false;
}

// Zero is out of range. Callers that allow it as an empty slot have to test for it before calling.
bool InRange(uint32_t address, uint32_t high) { return address >= 1 && address <= high; }

uint32_t Get24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

void PostFixedEntry(uint32_t kind, uint32_t headerValue, const void* body, uint32_t bodyBytes) {
    uint8_t record[kFixedEntryBytes] = {};
    // Kind and header value are copied in the processor's own byte order, unlike the big-endian
    // images used for data messages. The body starts at offset 8, is cut at 80 bytes and is
    // followed by zeros.
    std::memcpy(record, &kind, 4);
    std::memcpy(record + 4, &headerValue, 4);
    if (bodyBytes > kFixedEntryBytes - 8) bodyBytes = kFixedEntryBytes - 8;
    std::memcpy(record + 8, body, bodyBytes);
    TRK_PostFixedEntry(record);
}

uint8_t AddressListUdt(const T3_UdtFields& u) {
    uint32_t high = 0;
    if (TRK_GetNetWord52() == 0 || u.ig != 0 || !AddressRange(&high)) return kReasonBusy;
    const T3_UdtAddressList& list = u.payload.list;
    uint32_t count = 0;
    for (uint32_t address : list.addresses) {
        // Empty slots are skipped and not counted. One address out of range rejects the whole
        // list, and nothing is posted before all have been checked.
        if (address == 0) continue;
        if (!InRange(address, high)) return kReasonBusy;
        ++count;
    }
    if (TRK_IsNetFlag116Set() != 0) {
        uint32_t capacity = TRK_GetAppOptionByte();
        // A reserved entry takes one place: an option byte of 10 leaves room for 9 addresses. The
        // test for zero keeps the unsigned count from wrapping round.
        if (T3_HasReservedEntry() && capacity > 0) --capacity;
        if (count > capacity) return kReasonNotSupported;
    }
    // All slots are posted as received, the empty ones included, so positions in the list are
    // kept.
    PostFixedEntry(0, list.headerValue, list.addresses, sizeof list.addresses);
    return kReasonAccepted;
}

uint8_t Format10Udt(const T3_UdtFields& u) {
    uint32_t high = 0;
    if (TRK_GetNetWord52() == 0 || u.ig != 0 || !AddressRange(&high)) return kReasonBusy;
    const T3_UdtFormat10& f = u.payload.f10;
    // Address zero is allowed here and also skips the capacity check below; other values must be
    // in range.
    if (f.address != 0 && !InRange(f.address, high)) return kReasonBusy;
    // The name is UTF-16 (big-endian) text; it is kept in the radio's code
    // page. A full data area has no terminator of its own: two zero bytes
    // follow it here.
    uint8_t source[sizeof f.data + 2] = {};
    std::memcpy(source, f.data, sizeof f.data);
    uint8_t text[kListTextBytes] = {};
    UTIL_ConvertTextZ(text, UTIL_ENCODING_UTF16BE, UTIL_ENCODING_PAGE, source, sizeof text);
    // Refuses only an entry that would really need a new place: the list is full, there is no
    // reserved entry, and the same address and text are not held already. Sending a held entry
    // again therefore succeeds even on a full list.
    if (TRK_IsNetFlag116Set() != 0 && f.address != 0 && !T3_HasReservedEntry() &&
        !T3_ListHoldsEntry(f.address, text) && T3_ListCount() >= TRK_GetAppOptionByte()) {
        return kReasonNotSupported;
    }
    uint8_t body[4 + sizeof text] = {};
    std::memcpy(body, &f.address, 4);
    std::memcpy(body + 4, text, sizeof text);
    PostFixedEntry(1, f.flag, body, sizeof body);
    return kReasonAccepted;
}

uint8_t StatusReportUdt(const T3_UdtFields& u) {
    uint32_t high = 0;
    if (TRK_GetNetWord52() == 0 || !AddressRange(&high)) return kReasonBusy;
    const uint8_t* p = u.payload.bytes;
    const uint32_t length = PayloadBytes(u);
    uint32_t count = 0;
    // Bits 4 to 6 of the first byte give the form; bit 7 is used separately for the capacity
    // below. Forms other than 0x40 and 0x70 carry no address to check and count as zero entries.
    const uint8_t form = length > 0 ? (p[0] & 0x70u) : 0;
    if (form == 0x40) {
        // One leading byte and then three for each address: 7 bytes hold two addresses, while 6
        // bytes are refused.
        if (length == 0 || (length - 1) % 3 != 0) return kReasonBusy;
        for (uint32_t at = 1; at + 3 <= length; at += 3) {
            if (!InRange(Get24(p + at), high)) return kReasonBusy;
            ++count;
        }
    } else if (form == 0x70) {
        // This form has a single address in bytes 2 to 4, so at least five bytes are needed before
        // it can be read.
        if (length < 5 || !InRange(Get24(p + 2), high)) return kReasonBusy;
        count = 1;
    }
    if (TRK_IsNetFlag116Set() != 0) {
        uint32_t capacity = TRK_GetAppOptionByte();
        // With bit 7 clear, entries already listed use up places: an option byte of 10 with 4
        // listed leaves 6. With bit 7 set the full number is available. The comparison stops the
        // subtraction from going below zero.
        if ((p[0] & 0x80u) == 0) {
            const uint32_t listed = TRK_CountAddressListKind(2);
            capacity = capacity > listed ? capacity - listed : 0;
        }
        if (count > capacity) return kReasonNotSupported;
    }
    T3_AppDataBlock block;
    FillBlock(block, T3_APPDATA_STATUS_REPORT, p, length, u.lastByteBits);
    uint8_t descriptor[kDescriptorBytes];
    SenderDescriptor(u, descriptor);
    uint8_t image[T3_APP_DATA_BYTES];
    T3_EncodeAppDataBlock(&block, image);
    // Uses its own notification instead of Deliver, so it only returns the reason and HandleUdt
    // sends the answer.
    TRK_NotifyStatusReportData(descriptor, image);
    return kReasonAccepted;
}

void DigitsUdt(const T3_UdtFields& u) {
    const bool trace = TRK_IsTraceEnabled();
    if (!trace) {
        Answer(u.ig, kReasonRefused, u.source);
        return;
    }
    if (TRK_IsOptionA0Set()) {
        Answer(u.ig, kReasonBusy, u.source);
        return;
    }
    const uint32_t length = PayloadBytes(u);
    // Each byte holds two digits, except that the last one counts only as many as its used bits
    // give. Five bytes with 4 bits used in the last give 10 + 1 - 2 = 9 digits. The sum is signed
    // because an empty payload makes it negative.
    const int32_t wanted = static_cast<int32_t>(2 * length + u.lastByteBits / 4) - 2;
    uint32_t digits = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    // Keeps the read index i / 2 inside the received bytes, whatever bit count the header gives.
    if (digits > 2 * length) digits = 2 * length;
    T3_AppDataBlock block;
    FillBlock(block, T3_APPDATA_DIGITS, nullptr, 0, u.lastByteBits);
    for (uint32_t i = 0; i < digits; ++i) {
        const uint8_t b = u.payload.bytes[i / 2];
        // Unpacks to one digit a byte, high half first: 0x12 becomes 1, 2.
        block.payload[i] = (i % 2 == 0) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
    }
    // FillBlock was given no data, so the length is still zero and must be set here before
    // delivery.
    block.length = static_cast<uint16_t>(digits);
    Deliver(u, block, digits > 44);
}

void TextUdt(const T3_UdtFields& u) {
    const bool trace = TRK_IsTraceEnabled();
    const bool modeTwo = TRK_IsCallModeTwo();
    const bool b2 = TRK_IsOptionB2Set();
    // One refusal reason serves both exits below: busy when trace is on or when neither call mode
    // two nor B2 is set, otherwise refused.
    const uint8_t refusal = (trace || (!modeTwo && !b2)) ? kReasonBusy : kReasonRefused;
    if (TRK_IsOptionA0Set()) {
        Answer(u.ig, refusal, u.source);
        return;
    }
    const bool wide = u.format == T3_UDT_UTF16;
    const uint32_t count = PayloadBytes(u);  // bytes, two a character for 16-bit text
    T3_AppDataBlock block;
    uint8_t callBlock[kCallBlockBytes] = {};
    uint32_t bytes = 0;
    if (wide) {
        // An odd last byte is dropped: 7 bytes give 3 characters and a length of 6.
        const uint32_t chars = count / 2;
        FillBlock(block, T3_APPDATA_TEXT16, nullptr, 0, u.lastByteBits);
        for (uint32_t i = 0; i < chars; ++i) {
            block.payload[2 * i] = static_cast<uint8_t>(u.payload.chars[i] >> 8);
            block.payload[2 * i + 1] = static_cast<uint8_t>(u.payload.chars[i]);
        }
        bytes = 2 * chars;
        block.length = static_cast<uint16_t>(bytes);
        // The data block keeps the text as received, while the call block gets the sanitized copy
        // used for the call notification.
        T3_SanitizeText16(callBlock, u.payload.chars, chars);
    } else {
        FillBlock(block, u.format == T3_UDT_TEXT7 ? T3_APPDATA_TEXT7 : T3_APPDATA_TEXT8, u.payload.bytes, count,
                  u.lastByteBits);
        bytes = count;
        if (u.format == T3_UDT_TEXT8) {
            T3_SanitizeText8(callBlock, u.payload.bytes, count);
        } else {
            std::memcpy(callBlock, u.payload.bytes, count);
        }
    }
    // Three outcomes follow: text that may be shown raises the call notification and is delivered,
    // with trace on it is otherwise only delivered, and without trace it is refused.
    bool mayShow = !modeTwo && !b2 && !TRK_IsOptionB1Set();
    if (wide) mayShow = mayShow && TRK_GetNetByte78() != 0;
    if (mayShow) {
        const TRK_PackedAddress packed = PackedOf(u.source);
        TRK_NotifyCallInfo(0, 1, callBlock, u.ig != 0 ? kGroupValue : 0, &packed);
        // The long flag counts bytes, not characters: 13 characters of 16-bit text make 26 bytes
        // and set it, while 8-bit text needs 26 characters.
        Deliver(u, block, bytes > 25);
    } else if (trace) {
        Deliver(u, block, bytes > 25);
    } else {
        Answer(u.ig, refusal, u.source);
    }
}

void Format9Udt(const T3_UdtFields& u) {
    const bool trace = TRK_IsTraceEnabled();
    const T3_UdtFormat9& f = u.payload.f9;
    T3_AppDataBlock block;
    uint8_t encoded[32] = {};
    switch (f.subKind) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
            // Sub-kinds 1, 2 and 4 to 7 are taken only with trace on; 8, 9 and 11 below do not
            // depend on it.
            if (!trace) {
                Answer(u.ig, kReasonRefused, u.source);
                return;
            }
            if (f.subKind == 1) {
                // The encoder runs while the arguments are evaluated, so the buffer is filled
                // before FillBlock copies from it. Whole bytes are written, hence 8 bits in the
                // last one.
                FillBlock(block, T3_APPDATA_F9_KIND1, encoded, EncodeF9Kind1(f.k1, encoded), 8);
            } else if (f.subKind == 2) {
                FillBlock(block, T3_APPDATA_F9_KIND2, encoded, EncodeF9Kind2(f.k2, encoded), 8);
            } else {
                // Sub-kinds 4 to 7 go on as raw bytes. Their block kinds are computed, so the four
                // values from T3_APPDATA_F9_KIND4 must stay consecutive.
                FillBlock(block, T3_APPDATA_F9_KIND4 + (f.subKind - 4u), u.payload.bytes, PayloadBytes(u),
                          u.lastByteBits);
            }
            Deliver(u, block, false);
            return;
        case 8:
            FillBlock(block, T3_APPDATA_F9_KIND8, encoded, EncodeF9Kind8(f.k8, encoded), 8);
            Deliver(u, block, false);
            return;
        case 9:
            FillBlock(block, T3_APPDATA_F9_KIND9, encoded, EncodeF9Kind9(f.k9, encoded), 8);
            Deliver(u, block, false);
            return;
        case 11:
            T3_PostLocationRequest(&u);
            Answer(u.ig, kReasonAccepted, u.source);
            return;
        default:
            Answer(u.ig, kReasonRefused, u.source);
            return;
    }
}

void HandleUdt(const T3_UdtFields& u) {
    const bool trace = TRK_IsTraceEnabled();
    // Address lists and format 10 change stored entries and are taken only with this opcode; with
    // another one they are refused.
    const bool message4 = u.opcode == kUdtForm24;
    T3_AppDataBlock block;
    switch (u.format) {
        case T3_UDT_BINARY:
            if (!trace) {
                Answer(u.ig, kReasonRefused, u.source);
            } else if (TRK_IsOptionA0Set()) {
                Answer(u.ig, kReasonBusy, u.source);
            } else {
                // Handed on with a fixed count of 46, whatever length the header gives.
                FillBlock(block, T3_APPDATA_BINARY, u.payload.bytes, 46, u.lastByteBits);
                Deliver(u, block, false);
            }
            return;
        case T3_UDT_ADDRESSES:
            // The handler runs before Answer looks at the group bit, so its checks and posting
            // happen first and the acknowledgement reports their result.
            Answer(u.ig, message4 ? AddressListUdt(u) : kReasonRefused, u.source);
            return;
        case T3_UDT_BCD:
            DigitsUdt(u);
            return;
        case T3_UDT_TEXT7:
        case T3_UDT_TEXT8:
        case T3_UDT_UTF16:
            TextUdt(u);
            return;
        case T3_UDT_LOCATION:
            if (trace) {
                uint8_t encoded[24] = {};
                FillBlock(block, T3_APPDATA_LOCATION, encoded, EncodeLocation(u, encoded), 8);
                Deliver(u, block, false);
            } else {
                Answer(u.ig, kReasonRefused, u.source);
            }
            return;
        case T3_UDT_FORMAT8:
            Answer(u.ig, StatusReportUdt(u), u.source);
            return;
        case T3_UDT_FORMAT9:
            Format9Udt(u);
            return;
        case T3_UDT_FORMAT10:
            Answer(u.ig, message4 ? Format10Udt(u) : kReasonRefused, u.source);
            return;
        case T3_UDT_FORMAT11:
            // Depends on the location format setting alone; trace plays no part here.
            if (T3_GetLocationFormat() == 3) {
                FillBlock(block, T3_APPDATA_FORMAT11, u.payload.bytes, PayloadBytes(u), u.lastByteBits);
                Deliver(u, block, false);
            } else {
                Answer(u.ig, kReasonRefused, u.source);
            }
            return;
        default:
            Answer(u.ig, kReasonRefused, u.source);
            return;
    }
}

// ---- offers

void TakeGrant(uint32_t callEvent) {
    T3_CallRecord mailbox{};
    const T3_CallRecord* record = nullptr;
    // A grant in the mailbox comes before the one held when the offer was made. With neither there
    // is no call to start, and the accept has no effect.
    if (T3_MailboxTake(&mailbox)) {
        record = &mailbox;
    } else {
        record = T3_GetHeldCallRecord();
    }
    if (record == nullptr) return;
    // The application hears of the call before the call event starts it. T3_OnRepostedGrant keeps
    // the same order of three steps.
    T3_NotifyIncomingCall(record, 0);
    TRK_NotifyServiceEvent(4);
    T3_CallEvent(callEvent, record);
}

// Offers a group grant to the listeners after dropping the late-entry grant.
void OfferGrant(const T3_CallRecord& grant, uint32_t kind, uint8_t sub) {
    ForgetLateEntry();
    TRK_NotifyServiceEvent(0);
    // Held before the offer, since TakeGrant falls back on this record when the offer is accepted
    // and the mailbox is empty.
    T3_HoldCallRecord(&grant);
    T3_SetOfferRecord(&grant);
    T3_OfferService(kind, sub, PairOf(grant.source));
}

// ---- appended data block

// The 25-bit longitude and 24-bit latitude of a position.
void PackCoordinates(const GPS_Position& p, uint32_t* lon25, uint32_t* lat24) {
    // A degree is 600000 units, so 45 degrees make 27000000. The sums are 64-bit because the
    // scaling below multiplies them by up to 2^25.
    const int64_t latUnits = (int64_t{p.lat_degrees} * 600000 + int64_t{p.lat_minutes} * 10000 +
                              p.lat_minute_fraction);  // ten-thousandths of a minute
    const int64_t lonUnits = (int64_t{p.lon_degrees} * 600000 + int64_t{p.lon_minutes} * 10000 +
                              p.lon_minute_fraction);
    // A span of 180 degrees maps to 2^24 and 360 degrees to 2^25. Latitude 45 gives 0x400000 and
    // longitude 90 gives 0x800000. Multiplying before dividing keeps the precision.
    int64_t lat = latUnits * (int64_t{1} << 24) / (180 * 600000);
    int64_t lon = lonUnits * (int64_t{1} << 25) / (360 * 600000);
    // The sign is applied after the division, so both hemispheres round towards zero. Masked to
    // its width, a negative value is two's complement: latitude -45 becomes 0xC00000.
    if (p.lat_hemisphere == 2) lat = -lat;
    if (p.lon_hemisphere == 4) lon = -lon;
    *lat24 = static_cast<uint32_t>(lat) & 0xFFFFFFu;
    *lon25 = static_cast<uint32_t>(lon) & 0x1FFFFFFu;
}

}  // namespace

extern "C" {

// The encoded image is handed straight to the trunking notifications, so both sides must agree on
// its size.
static_assert(T3_APP_DATA_BYTES == TRK_DATA_BLOCK_BYTES);

// Places each field at its fixed offset, numbers big-endian; out must have room for
// T3_APP_DATA_BYTES.
void T3_EncodeAppDataBlock(const T3_AppDataBlock* block, uint8_t* out) {
    be::Put32(out + T3_APP_DATA_KIND_AT, block->kind);
    std::memcpy(out + T3_APP_DATA_PAYLOAD_AT, block->payload, T3_APP_DATA_PAYLOAD);
    be::Put16(out + T3_APP_DATA_LENGTH_AT, block->length);
    out[T3_APP_DATA_LAST_BITS_AT] = block->lastByteBits;
    out[T3_APP_DATA_SPARE_AT] = block->spare;
}

void T3_OnAhoyIdle(const T3_AhoyFields* ahoy) {
    // Stun is not tested here, because the page handlers treat it differently from one service to
    // another.
    if (ahoy == nullptr) return;
    HandleAhoy(*ahoy);
}

void T3_OnVoiceGrantIdle(const T3_CallRecord* grant) {
    if (grant == nullptr) return;
    // Grants that are not for a group, or that name an unknown channel, are ignored without a
    // report.
    if (T3_IsStunned() || grant->group == 0 || TRK_IsOptionA1Set() || !KnownChannel(*grant)) return;
    // While the hold runs, a grant may be a repeat of the call just left. From protocol level 4
    // only a grant marked as late entry is compared; an unmarked one counts as a new call and is
    // offered even for the same parties.
    if (LateEntryTimerRuns() && (!T3_ProtocolLevelAtLeast4() || grant->lateEntry != 0)) {
        if (g.lateEntry == nullptr) {
            SYSERR_Report(T3_ERR_IDLE_TIMER_NO_GRANT, SYSERR_HERE(), grant->target, grant->source);
            return;
        }
        // Both source and target must match. A repeat only restarts the hold, so the user is not
        // offered the call again; a different call goes on to OfferGrant, which drops the held
        // copy.
        if (g.lateEntry->source == grant->source && g.lateEntry->target == grant->target) {
            StartLateEntryTimer();
            return;
        }
    }
    OfferGrant(*grant, T3_OFFER_VOICE_GRANT, 0);
}

void T3_OnDataGrantIdle(const T3_CallRecord* grant) {
    if (grant == nullptr) return;
    // Data grants are not compared with the held call, so each one that passes these checks
    // becomes an offer.
    if (T3_IsStunned() || grant->group == 0 || TRK_GetOptionFixedOff() != 0 || !KnownChannel(*grant)) return;
    OfferGrant(*grant, T3_OFFER_DATA_GRANT, 1);
}

void T3_OnUdtIdle(const T3_UdtFields* udt) {
    if (udt == nullptr) return;
    // Tested before the header is turned into a page, so on a stunned radio the page handlers' own
    // stun rules do not come into play here.
    if (T3_IsStunned()) {
        Answer(udt->ig, kReasonBusy, udt->source);
        return;
    }
    if (udt->sf != 0) {
        // A header that stands for a page: handled as the page it describes.
        T3_AhoyFields ahoy{};
        ahoy.head.fid = kFidStandard;
        // The group bit doubles as the service kind: 0 leads to the individual voice page and 1 to
        // the kind whose answers Answer suppresses for groups.
        ahoy.serviceKind = udt->ig;
        // 64 is the 0x40 bit that IndividualVoicePage tests to let the page through in call mode
        // one.
        ahoy.serviceOptions = udt->emergency != 0 ? 64 : 0;
        ahoy.serviceKindFlag = udt->option;
        ahoy.ig = udt->ig;
        ahoy.target = udt->destination;
        ahoy.source = udt->source;
        HandleAhoy(ahoy);
        return;
    }
    HandleUdt(*udt);
}

void T3_OnAppendedDataIdle(const void* fields, uint16_t channelWord) {
    if (fields == nullptr) return;
    T3_UdtAppendedBlock in{};
    // Copied out because the argument is untyped; fields must point to at least a whole
    // T3_UdtAppendedBlock.
    std::memcpy(&in, fields, sizeof in);
    if (in.kind == 0 && T3_PosAllowed()) {
        GPS_Position position{};
        T3_GetPosition(&position);
        T3_UdtAppendedBlock out{};
        out.kind = 0;
        out.value = in.value;
        PackCoordinates(position, &out.a, &out.b);
        const uint32_t own = TRK_GetOwnAddress().value;
        const uint8_t address[3] = {static_cast<uint8_t>(own >> 16), static_cast<uint8_t>(own >> 8),
                                    static_cast<uint8_t>(own)};
        // CRC-8 with polynomial 0x07 over the radio's own 24-bit address, high byte first.
        out.g = UTIL_Crc8(address, 3, 0x07, 0, 0);
        // A value of zero is answered at once on the given channel. Another value has its reply
        // held under the address pair for value + 1, so 3 uses pair 4.
        if (in.value == 0) {
            T3_SendAppendedData(&out, channelWord, T3_SendResultIgnored);
        } else {
            const T3_AddressPair pair = T3_GetReplyAddressPair(static_cast<uint16_t>(in.value + 1));
            T3_HoldReply(T3_MSG_APPENDED_DATA, &out, channelWord, pair.word);
        }
        return;
    }
    // Reached for other block kinds and when the position may not be given. The refusal goes to
    // the registration gateway, with the same choice between sending now and holding.
    const T3_AddressPair gateway = PairOf(T3_REGISTRATION_GATEWAY);
    if (in.value == 0) {
        T3_SendAckOnPeer(kReasonRefused, gateway, T3_SendResultIgnored, channelWord);
    } else {
        T3_AckuFields ack{};
        ack.reasonCode = kReasonRefused;
        ack.target = T3_REGISTRATION_GATEWAY;
        ack.source = TRK_GetOwnAddress().value;
        const T3_AddressPair pair = T3_GetReplyAddressPair(static_cast<uint16_t>(in.value + 1));
        T3_HoldReply(T3_MSG_C_ACKU, &ack, channelWord, pair.word);
    }
}

void T3_AcceptIdleOffer(uint32_t kind) {
    // An accept that comes after service was lost is ignored, unless the radio is in the one hunt
    // state that still allows it.
    if (TRK_IsInService() == 0 && TRK_GetHuntState() != kHuntStateGrantsOnly) return;
    switch (kind) {
        case T3_OFFER_VOICE_CALL:
        case T3_OFFER_DATA_CALL: {
            TRK_NotifyServiceEvent(0);
            T3_AhoyFields offer{};
            // Works on a local copy, so an offer recorded while the call event runs cannot change
            // the fields it was given.
            std::memcpy(&offer, T3_GetOfferRecord(), sizeof offer);
            T3_CallEvent(kind == T3_OFFER_VOICE_CALL ? T3_CEV_VOICE_ACCEPTED : T3_CEV_DATA_ACCEPTED, &offer);
            return;
        }
        case T3_OFFER_VOICE_GRANT:
            TakeGrant(T3_CEV_VOICE_GRANT);
            return;
        case T3_OFFER_DATA_GRANT:
            TakeGrant(T3_CEV_DATA_GRANT);
            return;
        default:
            SYSERR_Report(T3_ERR_IDLE_OFFER_KIND, SYSERR_HERE(), kind, 0);
            return;
    }
}

void T3_RejectIdleOffer(uint32_t kind, uint8_t reason) {
    // Only the two page offers have a caller waiting for an answer; rejecting a grant sends
    // nothing.
    if (kind != T3_OFFER_VOICE_CALL && kind != T3_OFFER_DATA_CALL) return;
    T3_AhoyFields offer{};
    std::memcpy(&offer, T3_GetOfferRecord(), sizeof offer);
    T3_SendAckUnit(reason, PairOf(offer.source), T3_SendResultIgnored);
}

void T3_HoldLateEntryGrant(const T3_CallRecord* grant) {
    if (grant == nullptr || grant->group == 0) return;
    // The radio's own calls are not held, and a zero in the network's byte turns the hold off
    // altogether.
    if (grant->source == TRK_GetOwnAddress().value || TRK_GetNetByte60() == 0) return;
    // An existing copy is overwritten in place, so only the latest call is held and its time
    // starts afresh.
    if (g.lateEntry == nullptr) g.lateEntry = static_cast<T3_CallRecord*>(OS_Malloc(sizeof(T3_CallRecord)));
    std::memcpy(g.lateEntry, grant, sizeof(T3_CallRecord));
    StartLateEntryTimer();
}

void T3_DropLateEntryGrant(void) { ForgetLateEntry(); }

void T3_OnRepostedGrant(const T3_CallRecord* grant) {
    if (grant == nullptr) return;
    if (T3_IsStunned() || grant->group == 0 || !KnownChannel(*grant)) return;
    // Goes straight into the call without an offer, and passes 1 where an accepted offer passes 0.
    T3_NotifyIncomingCall(grant, 1);
    TRK_NotifyServiceEvent(4);
    T3_CallEvent(T3_CEV_VOICE_GRANT, grant);
}

void T3_StopIdle(void (*completion)(uint32_t)) {
    ForgetLateEntry();
    // Completes within the call, always with 0; the held copy is already gone by then.
    if (completion != nullptr) completion(0);
}

bool T3_IdleHoldsLateEntryForTest(void) { return g.lateEntry != nullptr; }
bool T3_IdleLateEntryTimerRunsForTest(void) { return LateEntryTimerRuns(); }

void T3_ForgetIdleForTest(void) {
    // Unlike ForgetLateEntry, this also deletes the timer, so the next hold has to create a new
    // one.
    if (g.lateEntryTimer != nullptr) OS_TimerDelete(&g.lateEntryTimer);
    if (g.lateEntry != nullptr) OS_Free(g.lateEntry);
    g = State{};
}

}  // extern "C"
