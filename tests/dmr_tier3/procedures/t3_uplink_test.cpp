// Uplink request builders: C_RAND fields of every request kind (targets by
// address kind, all-call by protocol level, proxy flag, options), the
// service-option and option-word computations, the UDT builders (checked
// also through the header encoder, so that a built header is one the radio
// can send with the blocks the builder announced), the peer conversions and
// the two radio-information records.
#include "dmr_tier3/procedures/t3_uplink.h"

#include <cstring>
#include <string>

#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/standin_t3_position.h"
#include "pers/pers_requests.h"
#include "system/os_identity.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_level.h"
#include "trunking/hunting/trk_hunt.h"

namespace t3_uplink_test {

namespace {

using cctest::Boot;
using cctest::Reported;

// Stands for an ordinary unit or talkgroup address. T3_IsPlainAddress accepts it and
// T3_DescribePeer keeps it unchanged, so a target that differs from it shows that a builder put a
// gateway in its place.
constexpr uint32_t kPeer = 0x00ABCD;

// Has to be called inside a body run by At, because the address belongs to the booted radio.
uint32_t Own() { return TRK_GetOwnAddress().value; }

// A request of an address kind with its flags; a number of `digits` digits
// for kinds 3 and 5.
T3_CallRequest Request(uint32_t kind, uint32_t flags = 0, uint32_t digits = 0) {
    T3_CallRequest r{};
    r.kind = kind;
    // The record holds 16 flag bits, so a higher bit passed in flags is lost here without notice.
    r.flags = static_cast<uint16_t>(flags);
    r.target = kPeer;
    if (kind == T3_REQ_PSTN || kind == T3_REQ_PABX) {
        r.address.number.count = static_cast<uint8_t>(digits);
        // The digits run 1 to 9, then 0, then start again at 1: five digits give 12345, and the
        // 21st digit is a 1. Every position has a predictable value, which the packing checks rely
        // on.
        for (uint32_t i = 0; i < digits; ++i) r.address.number.digits[i] = static_cast<uint8_t>((i + 1) % 10);
    }
    return r;
}

// Runs body in a booted radio at the given protocol level; fails the test on
// a fatal stop.
void At(uint32_t level, const std::function<void()>& body, const std::string& overlay = {}) {
    // The result is examined after the body has ended. A fatal stop inside the body thus fails the
    // test with its code, even if the expectations reached before it had passed.
    const auto r = Boot(body, level, false, overlay);
    EXPECT_FALSE(r.fatal) << r.code;
}

// Encodes a built header as the sender would; returns the appended blocks
// the encoded header announces (-1 when the encoder refused it).
int EncodedBlocks(T3_UdtFields f) {
    uint8_t buffer[60] = {};
    const uint8_t total = T3_EncodeUdtHeader(&f, buffer, T3_UDT_OP_UPLINK);
    // A refusal must differ from any real block count. Callers compare the result with the
    // builder's count, which is 0 or more, so -1 makes that comparison fail.
    if (total == 0) return -1;
    return static_cast<int>(t3test::Bits(buffer, 71, 2));
}

// ---- C_RAND targets and kinds

// Voice, data, short-data and status requests by address kind: unit
// requests keep their target, gateways by kind, all-call by protocol level
// (with the talkgroup service kind), a PSTN number of 21 digits needs the
// proxy flag and one of 20 does not.
TEST(T3Uplink, RequestTargetsByKindAndLevel) {
    // The builders share one signature, so a single table and loop can cover voice, data, short
    // data, reports and status by storing the function in the row.
    struct Case {
        const char* what;
        uint32_t level;
        T3_CallRequest request;
        void (*build)(const T3_CallRequest*, T3_RandomAccessFields*);
        uint8_t serviceKind;
        uint32_t target;
        uint8_t proxy;
    };
    // Request leaves the address form at 0, the short one of 4 bytes. Form 1 is the 16-byte
    // address, and that is what makes the voice row for it expect the proxy flag.
    T3_CallRequest ip = Request(T3_REQ_IP);
    ip.address.ip.ipKind = 1;
    // Service kinds come in pairs, with the even one for a single unit or gateway and the odd one
    // for a group: voice 0 and 1, data 2 and 3, short data and its report 4 and 5. Status has the
    // single kind 7 for both. The all-call target is the old gateway at level 1 and T3_ALL_CALL at
    // levels 2 and 3.
    const Case cases[] = {
        {"voice unit", 3, Request(T3_REQ_UNIT), T3_BuildVoiceRequest, 0, kPeer, 0},
        {"voice talkgroup", 3, Request(T3_REQ_UNIT, T3_RF_TALKGROUP), T3_BuildVoiceRequest, 1, kPeer, 0},
        {"voice all-call level 1", 1, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildVoiceRequest, 1,
         T3_GW_ALL_CALL_OLD, 0},
        {"voice all-call level 2", 2, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildVoiceRequest, 1, T3_ALL_CALL,
         0},
        {"voice PSTN 21 digits", 3, Request(T3_REQ_PSTN, 0, 21), T3_BuildVoiceRequest, 0, T3_GW_PSTN, 1},
        {"voice PSTN 20 digits", 3, Request(T3_REQ_PSTN, 0, 20), T3_BuildVoiceRequest, 0, T3_GW_PSTN, 0},
        {"voice PABX", 3, Request(T3_REQ_PABX, 0, 4), T3_BuildVoiceRequest, 0, T3_GW_PABX, 0},
        {"voice IP long", 3, ip, T3_BuildVoiceRequest, 0, T3_GW_IP, 1},
        {"data unit", 3, Request(T3_REQ_UNIT), T3_BuildDataRequest, 2, kPeer, 0},
        {"data all-call", 3, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildDataRequest, 3, T3_ALL_CALL, 0},
        {"short data talkgroup", 3, Request(T3_REQ_UNIT, T3_RF_TALKGROUP), T3_BuildShortDataRequest, 5, kPeer, 0},
        {"short data all-call", 1, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildShortDataRequest, 5,
         T3_GW_ALL_CALL_OLD, 0},
        {"short data PSTN", 3, Request(T3_REQ_PSTN, 0, 3), T3_BuildShortDataRequest, 4, T3_GW_PSTN, 0},
        {"report unit", 3, Request(T3_REQ_UNIT), T3_BuildShortDataReportRequest, 4, kPeer, 0},
        {"report all-call", 2, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildShortDataReportRequest, 5,
         T3_ALL_CALL, 0},
        {"status all-call", 1, Request(T3_REQ_UNIT, T3_RF_ALL_CALL), T3_BuildStatusRequest, 7, T3_GW_ALL_CALL_OLD,
         0},
        {"status PABX", 3, Request(T3_REQ_PABX, 0, 2), T3_BuildStatusRequest, 7, T3_GW_PABX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The protocol level is fixed when the radio boots, so each row gets a boot of its own.
        At(c.level, [&c] {
            T3_RandomAccessFields f;
            // The pattern also guards the zero expectations: a field the builder forgot would hold
            // 0xA5 and not pass for 0.
            std::memset(&f, 0xA5, sizeof f);  // every member is written
            c.build(&c.request, &f);
            EXPECT_EQ(f.serviceKind, c.serviceKind);
            EXPECT_EQ(f.target, c.target);
            EXPECT_EQ(f.proxy, c.proxy);
            EXPECT_EQ(f.source, Own());
            EXPECT_EQ(f.fid, 0);
            EXPECT_EQ(f.appendedSupplementary, 0);
            // Every row is a valid request, so a builder that yields the right fields but also
            // reports an error fails here.
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        });
    }
}

// The voice request's options and appended blocks: emergency replaces the
// priority, broadcast needs the talkgroup bit (115 without it, the request
// is still built), an invalid word gives options 0 with 97.
TEST(T3Uplink, VoiceOptionsAndAppendedBlocks) {
    struct Case {
        uint32_t flags;
        uint8_t options;
        uint8_t blocks;
        uint32_t error;  // 0: none
    };
    // Worked values: emergency with priority 3 gives 0x40 alone, as the priority is dropped.
    // Talkgroup, broadcast and priority 1 give 0x08 + 1 = 0x09. Broadcast without the talkgroup
    // bit loses its 0x08 but keeps priority 1. An invalid bit discards the whole word, including a
    // valid priority beside it.
    const Case cases[] = {
        {2, 2, 0, 0},
        {T3_RF_EMERGENCY | 3, 0x40, 0, 0},
        {T3_RF_TALKGROUP | T3_RF_BROADCAST | 1, 0x09, 0, 0},
        {T3_RF_BROADCAST | 1, 0x01, 0, T3_ERR_UL_VOICE_BROADCAST},
        {T3_RF_APPENDED | 3, 0x03, 2, 0},
        {0x0400 | 1, 0, 0, T3_ERR_UL_VOICE_FLAGS},
        {0x10000 | 1, 0, 0, T3_ERR_UL_VOICE_FLAGS},
    };
    At(3, [&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            // The rows share one boot, so an error reported by an earlier row would still be found
            // by Reported if it were not cleared here.
            SYSERR_ResetForTest();
            T3_CallRequest r = Request(T3_REQ_UNIT);
            T3_RandomAccessFields f{};
            // For the last row the cast leaves just priority 1, which would pass as a valid
            // request. That is why this row calls the computation with the full word and skips the
            // builder.
            r.flags = static_cast<uint16_t>(c.flags);
            // The request record holds 16 flag bits: the invalid upper half
            // is reached through the computation itself.
            const uint8_t options = c.flags > 0xFFFF ? T3_ServiceOptionsVoice(c.flags)
                                                     : (T3_BuildVoiceRequest(&r, &f), f.serviceOptions);
            EXPECT_EQ(options, c.options);
            // When the computation was called directly, no builder has filled the record and its
            // target is still 0, so there is nothing to compare.
            if (c.flags <= 0xFFFF) {
                EXPECT_EQ(f.appendedBlocks, c.blocks);
                EXPECT_EQ(f.target, kPeer);
            }
            EXPECT_EQ(Reported(c.error), c.error != 0);
        }
    });
}

// The three service-option computations side by side, and the option words
// of received messages.
TEST(T3Uplink, ServiceOptionsAndOptionWords) {
    At(3, [] {
        // Link-control form: emergency is 0x80, its own error numbers.
        EXPECT_EQ(T3_ServiceOptionsFromWord(T3_RF_EMERGENCY | 2), 0x80);
        // The all-call flag yields the broadcast option here: 0x08 with priority 2 gives 0x0A. No
        // talkgroup flag has to accompany it.
        EXPECT_EQ(T3_ServiceOptionsFromWord(T3_RF_ALL_CALL | 2), 0x0A);
        // Broadcast alone is refused under this function's own error number, not the one the voice
        // request uses for the same mistake.
        EXPECT_EQ(T3_ServiceOptionsFromWord(T3_RF_BROADCAST), 0);
        EXPECT_TRUE(Reported(T3_ERR_UL_WORD_BROADCAST));
        // A bit outside the accepted set empties the options, as it does for voice.
        EXPECT_EQ(T3_ServiceOptionsFromWord(0x1000), 0);
        EXPECT_TRUE(Reported(T3_ERR_UL_WORD_FLAGS));
        // Data: the data option, the level-3 bit, emergency without priority.
        EXPECT_EQ(T3_ServiceOptionsData(T3_RF_DATA | 1), 0x0D);
        // 0x44 is emergency 0x40 plus the level-3 bit 0x04, with the priority 3 dropped. The row
        // before it adds up as 0x08 for data, 0x04 for the level and 1 for the priority.
        EXPECT_EQ(T3_ServiceOptionsData(T3_RF_EMERGENCY | 3), 0x44);
        // The 0x04 of the result is not an input flag. Passed in, it makes the word invalid, and
        // the result is 0 without even the level-3 bit.
        EXPECT_EQ(T3_ServiceOptionsData(0x0004), 0);
        EXPECT_TRUE(Reported(T3_ERR_UL_DATA_FLAGS));

        T3_AhoyFields a{};
        // In this direction emergency and priority live side by side: 0x40 becomes 0x2000, 0x08
        // becomes 0x0140, the priority 2 is kept, and ambient listening adds 0x0020.
        a.serviceOptions = 0x40 | 0x08 | 2;
        a.ambientListening = 1;
        EXPECT_EQ(T3_OptionWordFromAhoy(&a), 0x2000 | 0x0140 | 2 | 0x0020);
        // A header carries emergency as 0x80, not 0x40, matching the link-control form above. Its
        // 0x08 becomes 0x0140 as well.
        EXPECT_EQ(T3_OptionWordFromHeader(0x80 | 0x08 | 1), 0x2000 | 0x0140 | 1);
        // The same 0x08 becomes 0x0200 here instead of 0x0140, so the three conversions cannot be
        // swapped for one another although their inputs look alike.
        EXPECT_EQ(T3_OptionWordFromFlags(0x40 | 0x08 | 3), 0x2000 | 0x0200 | 3);
        T3_CallRecord g{};
        g.emergency = 1;
        g.group = 1;
        g.requested = 1;
        // Each field of the call record contributes one bit: emergency 0x2000, group 0x0040 and
        // requested 0x4000.
        EXPECT_EQ(T3_CallOptionWord(&g), 0x2000 | 0x0040 | 0x4000);
        // The record is cleared so that the group and requested bits of the previous step cannot
        // show up in the next word.
        g = T3_CallRecord{};
        g.broadcast = 1;
        g.emergency = 2;  // only 1 means emergency
        // 0x0140 already contains the group bit 0x0040, so a broadcast call counts as a group call
        // even with the group field at 0.
        EXPECT_EQ(T3_CallOptionWord(&g), 0x0140);
    });
    // The counterpart of the level-3 rows: below level 3 the 0x04 bit stays out, and an empty word
    // gives empty options.
    At(2, [] { EXPECT_EQ(T3_ServiceOptionsData(0), 0); });
}

// Request kinds without an address of their own report and fall back.
TEST(T3Uplink, KindFallbacks) {
    // The two error columns are separate because the target lookup and the long-address check
    // accept different kinds. Kind 2 is unknown to the first but known to the second, and kind 8
    // is accepted by both.
    struct Case {
        uint32_t kind;
        uint32_t target;
        uint32_t targetError;
        uint32_t longError;
    };
    const Case cases[] = {
        {0, T3_GW_DEFAULT, T3_ERR_UL_TARGET_KIND, T3_ERR_UL_LONG_KIND},
        {2, T3_GW_DEFAULT, T3_ERR_UL_TARGET_KIND, 0},
        {4, T3_GW_DEFAULT, T3_ERR_UL_TARGET_KIND, T3_ERR_UL_LONG_KIND},
        {7, T3_GW_DEFAULT, T3_ERR_UL_TARGET_KIND, T3_ERR_UL_LONG_KIND},
        {8, T3_GW_DEFAULT, 0, 0},
    };
    At(3, [&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            SYSERR_ResetForTest();
            // An unknown kind still yields a usable target, the default gateway. The result alone
            // therefore does not tell a fallback from the valid kind 8 row; the reported error
            // does.
            EXPECT_EQ(T3_TargetForKind(c.kind, 0), c.target);
            EXPECT_EQ(Reported(T3_ERR_UL_TARGET_KIND), c.targetError != 0);
            // The request has no digits and the short address form, so the flag is 0 whether or
            // not the kind is known, and only the error separates the two.
            const T3_CallRequest r = Request(c.kind);
            EXPECT_EQ(T3_LongAddressFlag(&r), 0);
            EXPECT_EQ(Reported(T3_ERR_UL_LONG_KIND), c.longError != 0);
        }
        // A unit request takes its gateway from the talkgroup flag. Without the flag it gets the
        // same default gateway that unknown kinds fall back to.
        EXPECT_EQ(T3_TargetForKind(T3_REQ_UNIT, T3_RF_TALKGROUP), T3_GW_TALKGROUP);
        EXPECT_EQ(T3_TargetForKind(T3_REQ_UNIT, 0), T3_GW_DEFAULT);
    });
}

// Poll sub-kinds map to their options; an unknown one reports 675 and asks
// with 5.
TEST(T3Uplink, PollOptions) {
    // Both arrays are read by the same index, so a new sub-kind needs an entry at the same place
    // in each. The last two entries, 2 and 28, are the unknown ones.
    const uint32_t subKinds[] = {1, 3, 4, 5, 6, 7, 9, 10, 11, 27, 2, 28};
    const uint8_t options[] = {2, 3, 4, 7, 0, 5, 6, 1, 9, 10, 5, 5};
    At(3, [&] {
        for (size_t i = 0; i < std::size(subKinds); ++i) {
            SCOPED_TRACE(subKinds[i]);
            SYSERR_ResetForTest();
            T3_CallRequest r{};
            // A poll is addressed through the service part of the request. The ordinary target
            // stays 0 here, so a builder that used it would fail the target check.
            r.address.service.subKind = subKinds[i];
            r.address.service.address = kPeer;
            T3_RandomAccessFields f{};
            T3_BuildPollRequest(&r, &f);
            EXPECT_EQ(f.serviceKind, 6);
            EXPECT_EQ(f.serviceOptions, options[i]);
            EXPECT_EQ(f.target, kPeer);
            // Option 5 has two sources: it is the proper option of sub-kind 7 and also the
            // fallback. The error is thus expected for option 5 except when the sub-kind is 7.
            EXPECT_EQ(Reported(T3_ERR_UL_POLL_SUBKIND), options[i] == 5 && subKinds[i] != 7);
        }
    });
}

// Status values split into options and appended blocks; the preset status
// takes the site's value for normal or selected requests.
TEST(T3Uplink, StatusAndPresetStatus) {
    At(3,
       [] {
           T3_CallRequest r = Request(T3_REQ_UNIT, T3_RF_TALKGROUP);
           // 123 is 30 * 4 + 3: the upper part 30 goes into the options, the lower two bits into
           // the appended-block field. The talkgroup flag adds 0x40 to the options.
           r.status = 123;
           T3_RandomAccessFields f{};
           T3_BuildStatusRequest(&r, &f);
           EXPECT_EQ(f.serviceKind, 7);
           EXPECT_EQ(f.serviceOptions, 0x40 | 30);
           EXPECT_EQ(f.appendedBlocks, 3);
           EXPECT_EQ(f.target, kPeer);

           // The preset status is addressed through the service part, and the selector left at 0
           // asks for the normal value. 0x4D is 77, which splits into options 19 and block field
           // 1.
           T3_CallRequest p{};
           p.address.service.address = kPeer;
           T3_BuildPresetStatusRequest(&p, &f);
           EXPECT_EQ(f.serviceOptions, 0x4D >> 2);
           EXPECT_EQ(f.appendedBlocks, 0x4D & 3);
           EXPECT_EQ(f.target, kPeer);
           // Selector 1 takes the site's second value: 0x32 is 50, giving options 12 and block
           // field 2. The output record is reused, so both fields have to be overwritten.
           p.address.service.selector = 1;
           T3_BuildPresetStatusRequest(&p, &f);
           EXPECT_EQ(f.serviceOptions, 0x32 >> 2);
           EXPECT_EQ(f.appendedBlocks, 0x32 & 3);
       },
       "0x01A808[0] = 0x4D\n0x01A809[0] = 0x32\n");
}

// Diversion options from the first word and the flag byte; the target by
// whether the request diverts and by protocol level.
TEST(T3Uplink, DiversionRequests) {
    // The mode is 0 for a request that diverts, which adds 16 to the options and takes the target
    // from the new destination's kind. Any row with mode 1 goes to a diversion gateway instead.
    struct Case {
        uint32_t level;
        uint32_t mode;
        uint8_t flags;
        uint32_t toKind;
        uint8_t options;
        uint32_t target;
    };
    // In the second row the options are 16 for diverting plus 4 for flag 0x04, so 20. The same
    // flag with mode 1 leaves 4. The last two rows show the gateway changing with the level, the
    // new one at level 3 and the older one at level 2.
    const Case cases[] = {
        {3, 0, 0x00, T3_REQ_PSTN, 16, T3_GW_PSTN},
        {3, 0, 0x04, T3_REQ_UNIT, 20, T3_GW_DEFAULT},
        {3, 1, 0x04, T3_REQ_UNIT, 4, T3_GW_DIVERSION_NEW},
        {2, 1, 0x1E, T3_REQ_UNIT, 4 + 8 + 2 + 1, T3_GW_DIVERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << int(c.flags));
        At(c.level, [&c] {
            T3_CallRequest r{};
            r.diversion.mode = c.mode;
            r.diversion.flags = c.flags;
            r.diversion.to.kind = c.toKind;
            // 21 digits are set even when the destination is a unit. This shows that the count
            // raises the proxy flag for a PSTN destination and is ignored for a unit.
            r.diversion.to.address.number.count = 21;
            T3_RandomAccessFields f{};
            T3_BuildDiversionRequest(&r, &f);
            EXPECT_EQ(f.serviceKind, 8);
            EXPECT_EQ(f.serviceOptions, c.options);
            EXPECT_EQ(f.target, c.target);
            EXPECT_EQ(f.proxy, c.toKind == T3_REQ_PSTN ? 1 : 0);
        });
    }
    At(3, [] {
        T3_CallRequest r{};
        // A cancel reads its own flag byte. The four bits of 0x1E give 15, the same sum as in the
        // diversion table, and 16 is not added. The target is the older gateway although the radio
        // runs at level 3.
        r.cancelFlags = 0x1E;
        T3_RandomAccessFields f{};
        T3_BuildDiversionCancel(&r, &f);
        EXPECT_EQ(f.serviceKind, 8);
        EXPECT_EQ(f.serviceOptions, 15);
        EXPECT_EQ(f.target, T3_GW_DIVERSION);
        EXPECT_EQ(f.proxy, 0);
    });
}

// The service requests without a request address of their own kind.
TEST(T3Uplink, ServiceRequests) {
    At(3, [] {
        T3_CallRequest r{};
        r.address.service.address = kPeer;
        T3_RandomAccessFields f{};
        // Sub-kinds 0 to 3 give 16, 20, 24 and 28. Sub-kind 4 is out of range and gives 0, with no
        // error reported, as the count at the end of the test confirms.
        for (uint32_t sub : {0u, 1u, 2u, 3u, 4u}) {
            r.address.service.subKind = sub;
            T3_BuildMakerServiceRequest(&r, &f);
            EXPECT_EQ(f.serviceKind, 12);
            EXPECT_EQ(f.serviceOptions, sub <= 3 ? 16 + 4 * sub : 0) << sub;
            EXPECT_EQ(f.fid, 0x58);
            EXPECT_EQ(f.target, kPeer);
        }
        // The record still holds the values of the maker request, including its 0x58, so the zero
        // expected below shows that this builder writes the field itself.
        T3_BuildKind14Request(&r, &f);
        EXPECT_EQ(f.serviceKind, 14);
        EXPECT_EQ(f.serviceOptions, 1);
        EXPECT_EQ(f.target, kPeer);
        EXPECT_EQ(f.appendedSupplementary, 1);
        EXPECT_EQ(f.fid, 0);
        // With this field set the request goes to a gateway instead of the service address, and
        // the supplementary count rises from 1 to 2.
        r.address.service.asked = 1;
        T3_BuildKind14Request(&r, &f);
        EXPECT_EQ(f.target, T3_GW_KIND14);
        EXPECT_EQ(f.appendedSupplementary, 2);

        // The target is the system code here. The service address is still set to kPeer, so taking
        // it by mistake would be seen.
        T3_BuildRegistrationServiceRequest(&r, &f);
        EXPECT_EQ(f.serviceKind, 14);
        EXPECT_EQ(f.serviceOptions, 16);
        EXPECT_EQ(f.target, cctest::kSystemCode);
        // The selector is added to the base option, 16 + 1 = 17.
        r.address.service.selector = 1;
        T3_BuildRegistrationServiceRequest(&r, &f);
        EXPECT_EQ(f.serviceOptions, 17);

        const T3_AddressPair caller{{2, kPeer}};
        // A nonzero second argument asks for two appended blocks and zero for none. The target is
        // the caller's address from the pair.
        T3_BuildAnswerRequest(caller, 1, &f);
        EXPECT_EQ(f.serviceKind, 9);
        EXPECT_EQ(f.target, kPeer);
        EXPECT_EQ(f.appendedBlocks, 2);
        T3_BuildAnswerRequest(caller, 0, &f);
        EXPECT_EQ(f.appendedBlocks, 0);
        T3_BuildKind15Request(caller, &f);
        EXPECT_EQ(f.serviceKind, 15);
        EXPECT_EQ(f.target, kPeer);
        EXPECT_EQ(f.source, Own());
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// Service-kind bits, channels and plain addresses.
TEST(T3Uplink, KindBitsChannelsAndAddresses) {
    At(3, [] {
        // The arrays are paired by index. The individual and group kinds of one service share a
        // bit, so 0 and 1 both give 1, 2 and 3 give 0x10, and 4 and 5 give 2.
        const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15};
        const uint16_t bits[] = {1, 1, 0x10, 0x10, 2, 2, 4, 8, 0x20, 0x800, 0x1000, 0x400, 0x40};
        for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(T3_ServiceKindBit(kinds[i]), bits[i]) << kinds[i];
        // This has to stand before the next call, which provokes that very error.
        EXPECT_FALSE(Reported(T3_ERR_UL_SERVICE_KIND));
        // An unknown kind falls back to bit 1, the same as voice, so the report is the one sign
        // that the kind was not recognised.
        EXPECT_EQ(T3_ServiceKindBit(10), 1);
        EXPECT_TRUE(Reported(T3_ERR_UL_SERVICE_KIND));

        EXPECT_TRUE(T3_IsKnownChannel(4095));
        EXPECT_FALSE(T3_IsKnownChannel(0));
        // Apart from the fixed answers for 4095 and 0, the result is compared with the channel
        // lookup, using the low 12 bits of the channel word.
        EXPECT_EQ(T3_IsKnownChannel(cctest::kCc & 0x0FFF), TRK_FindChannel12(cctest::kCc & 0x0FFF));

        for (uint32_t a : {T3_GW_PSTN, T3_GW_PABX, T3_GW_IP}) EXPECT_FALSE(T3_IsPlainAddress({{2, a}})) << a;
        // The alternative PSTN address counts as plain here, yet T3_DescribePeer below turns it
        // into kind 3, a PSTN peer. The two functions do not agree on this address, and callers
        // must not derive one answer from the other.
        EXPECT_TRUE(T3_IsPlainAddress({{2, T3_GW_PSTN_ALT}}));
        EXPECT_TRUE(T3_IsPlainAddress({{2, kPeer}}));

        const uint32_t own = TRK_GetOwnAddress().format;
        T3_PeerDescription d{};
        // A gateway has no unit address: the description gets address 0, and the format comes from
        // the radio itself, not from the pair that was passed.
        T3_DescribePeer({{1, T3_GW_PSTN_ALT}}, &d);
        EXPECT_EQ(d.kind, 3u);
        EXPECT_EQ(d.format, own);
        EXPECT_EQ(d.address, 0u);
        T3_DescribePeer({{1, T3_GW_PABX}}, &d);
        EXPECT_EQ(d.kind, 5u);
        // An ordinary address is passed on with the format it came with. Reusing the description
        // also shows that the address left at 0 by the gateway is written again.
        T3_DescribePeer({{1, kPeer}}, &d);
        EXPECT_EQ(d.kind, 1u);
        EXPECT_EQ(d.format, 1u);
        EXPECT_EQ(d.address, kPeer);
    });
}

// ---- digits, texts and levels

TEST(T3Uplink, DigitsTextsAndLevels) {
    // These functions need no booted radio, so the test calls them directly. The digits are
    // written backwards from the end pointer: 4096 fills places 4 to 7, with no leading zeros, and
    // the return value tells where the number starts.
    uint8_t buf[8] = {};
    EXPECT_EQ(T3_DecimalDigits(4096, buf + 8), 4u);
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(buf[5], 0);
    EXPECT_EQ(buf[6], 9);
    EXPECT_EQ(buf[7], 6);
    // Zero still yields one digit. The 6 left over from 4096 must be replaced, or the check of the
    // last place would fail.
    EXPECT_EQ(T3_DecimalDigits(0, buf + 8), 1u);
    EXPECT_EQ(buf[7], 0);

    const uint8_t digits[] = {1, 2, 3, 4, 5};
    // The fill value reveals any write beyond the packed digits. Five digits take (5 + 1) / 2 = 3
    // bytes, the last with a low nibble of 0.
    uint8_t packed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    T3_PackDigits(packed, digits, 5);
    EXPECT_EQ(packed[0], 0x12);
    EXPECT_EQ(packed[1], 0x34);
    EXPECT_EQ(packed[2], 0x50);
    EXPECT_EQ(packed[3], 0xEE);  // only (count + 1) / 2 bytes are touched

    // The values sit on both sides of the replaced range: 127 to 159 become 0x7F, while 126 and
    // 160 pass unchanged.
    const uint8_t in8[] = {'A', 126, 127, 159, 160, 255};
    uint8_t out[6] = {};
    T3_SanitizeText8(out, in8, 6);
    EXPECT_EQ(std::memcmp(out, "A~\x7F\x7F\xA0\xFF", 6), 0);
    // The wide form replaces the same range and also whatever does not fit in one byte, such as
    // 0x0100 and 0x20AC. Simply cutting 0x0100 to a byte would put a zero into the text.
    const uint16_t in16[] = {'B', 0x0100, 0x009F, 0x00A0, 0x20AC, 0x007E};
    T3_SanitizeText16(out, in16, 6);
    EXPECT_EQ(std::memcmp(out, "B\x7F\x7F\xA0\x7F~", 6), 0);

    struct Level {
        int32_t tenths;
        uint8_t scale;
    };
    // The expected values fit (tenths + 1200) / 10, rounded up and limited to 0 to 63: -1000 gives
    // 20, -1199 gives 1 instead of 0, and -565 is held at 63. Zero and positive levels are a case
    // apart and give 0, not the top of the scale.
    for (const Level l : {Level{-570, 63}, Level{-1200, 0}, Level{-1210, 0}, Level{0, 0}, Level{5, 0},
                          Level{-1000, 20}, Level{-565, 63}, Level{-561, 63}, Level{-1199, 1}, Level{-300, 63}}) {
        EXPECT_EQ(T3_DbmLevel(l.tenths), l.scale) << l.tenths;
    }
}

// ---- UDT builders

// Appended addressing after a C_RAND, by request kind; the BCD form of an
// odd number ends half-way through its last byte.
TEST(T3Uplink, AppendedAddressing) {
    At(3, [] {
        T3_UdtFields u{};
        // Digits 12345 pack into 12 34 50. The length counts bytes, and the 4 bits used in the
        // last byte tell the receiver that its low nibble is not a sixth digit.
        T3_CallRequest r = Request(T3_REQ_PSTN, 0, 5);
        EXPECT_EQ(T3_BuildAppendedAddress(&r, 0, &u), 0u);
        EXPECT_EQ(u.format, T3_UDT_BCD);
        EXPECT_EQ(u.destination, T3_GW_PSTN);
        EXPECT_EQ(u.sf, 1);
        EXPECT_EQ(u.length, 3);
        EXPECT_EQ(u.lastByteBits, 4);
        EXPECT_EQ(u.payload.bytes[0], 0x12);
        EXPECT_EQ(u.payload.bytes[1], 0x34);
        EXPECT_EQ(u.payload.bytes[2], 0x50);
        EXPECT_EQ(EncodedBlocks(u), 0);

        // 21 digits need 11 bytes. With the 2 bytes of CRC that is 13, one more than a block of 12
        // holds, so a further block is needed.
        r = Request(T3_REQ_PABX, 0, 21);
        const uint32_t more = T3_BuildAppendedAddress(&r, 0, &u);
        EXPECT_EQ(u.destination, T3_GW_PABX);
        EXPECT_EQ(u.length, 11);
        EXPECT_EQ(u.lastByteBits, 4);
        EXPECT_EQ(EncodedBlocks(u), static_cast<int>(more));

        r = Request(T3_REQ_UNIT);
        // The talkgroup flag is read from the second argument, not from the request, whose own
        // flags are 0 here.
        EXPECT_EQ(T3_BuildAppendedAddress(&r, T3_RF_TALKGROUP, &u), 0u);
        EXPECT_EQ(u.format, T3_UDT_ADDRESSES);
        EXPECT_EQ(u.ig, 1);
        EXPECT_EQ(u.destination, T3_ALL_CALL);
        EXPECT_EQ(u.payload.list.addresses[0], kPeer);
        // The length is 10 even for a single address, the same as for the list of three in the
        // address-list test.
        EXPECT_EQ(u.length, 10);
        EXPECT_EQ(EncodedBlocks(u), 0);
        T3_BuildAppendedAddress(&r, 0, &u);
        EXPECT_EQ(u.ig, 0);
        EXPECT_EQ(u.destination, T3_GW_DEFAULT);

        r = Request(T3_REQ_IP);
        // 16 address bytes and the 2-byte CRC make 18, so a second block follows. The short form
        // makes 6 and fits in one.
        r.address.ip.ipKind = 1;
        for (uint8_t i = 0; i < 16; ++i) r.address.ip.bytes[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(T3_BuildAppendedAddress(&r, 0, &u), 1u);
        EXPECT_EQ(u.length, 16);
        EXPECT_EQ(u.payload.bytes[15], 16);
        EXPECT_EQ(EncodedBlocks(u), 1);
        r.address.ip.ipKind = 0;
        // The request still holds 16 bytes and the output still holds the long form, so a stale or
        // excess byte would show as 5 at index 4.
        EXPECT_EQ(T3_BuildAppendedAddress(&r, 0, &u), 0u);
        EXPECT_EQ(u.length, 4);
        EXPECT_EQ(u.payload.bytes[4], 0);  // only the 4 bytes of the short form

        r = Request(T3_REQ_NONE4);
        // The record is filled with a pattern first, so the comparison with an all-zero record
        // proves that the builder clears it for a kind without an address.
        std::memset(&u, 0x5A, sizeof u);
        EXPECT_EQ(T3_BuildAppendedAddress(&r, 0, &u), 0u);
        EXPECT_TRUE(Reported(T3_ERR_UL_APPENDED_KIND));
        const T3_UdtFields zero{};
        EXPECT_EQ(std::memcmp(&u, &zero, sizeof u), 0);
    }, {});
    // The group destination depends on the protocol level, which needs a second boot. Level 1 uses
    // the old all-call gateway, while level 3 above uses T3_ALL_CALL.
    At(1, [] {
        T3_UdtFields u{};
        const T3_CallRequest r = Request(T3_REQ_UNIT);
        T3_BuildAppendedAddress(&r, T3_RF_TALKGROUP, &u);
        EXPECT_EQ(u.destination, T3_GW_ALL_CALL_OLD);
    });
}

// Short data by data kind: the format, the payload as the encoder reads it,
// and appended blocks that agree with what the encoder sends.
TEST(T3Uplink, ShortDataByKind) {
    // The count is what the request supplies and the length what the built header carries. They
    // match for raw bytes and text but differ for digits and positions.
    struct Case {
        uint32_t dataKind;
        uint16_t count;
        uint8_t format;
        uint8_t length;
        uint8_t subKind;  // format 9 only
    };
    // Seven digits become 4 bytes. Location data comes in two sizes, with 24 supplied bytes giving
    // length 11 and 21 giving 9. The 16-bit text counts bytes, so 8 means four characters.
    const Case cases[] = {
        {T3_DK_RAW, 9, T3_UDT_BINARY, 9, 0},
        {T3_DK_RAW6, 30, T3_UDT_BINARY, 30, 0},
        {T3_DK_DIGITS, 7, T3_UDT_BCD, 4, 0},
        {T3_DK_TEXT7, 20, T3_UDT_TEXT7, 20, 0},
        {T3_DK_TEXT8, 12, T3_UDT_TEXT8, 12, 0},
        {T3_DK_TEXT16, 8, T3_UDT_UTF16, 8, 0},
        {T3_DK_LOCATION, 24, T3_UDT_LOCATION, 11, 0},
        {T3_DK_LOCATION, 21, T3_UDT_LOCATION, 9, 0},
        {T3_DK_POSITION1, 26, T3_UDT_FORMAT9, 10, 1},
        {T3_DK_POSITION2, 28, T3_UDT_FORMAT9, 16, 2},
        {T3_DK_FORMAT11, 8, T3_UDT_FORMAT11, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "data kind " << c.dataKind << " count " << c.count);
        At(3, [&c] {
            T3_CallRequest r = Request(T3_REQ_UNIT, T3_RF_TALKGROUP);
            r.dataKind = c.dataKind;
            r.dataCount = c.count;
            // Kind 1 is the digit kind and needs values 0 to 9. The others get 0x41 upwards, which
            // at the longest count of 30 ends at 0x5E and so stays within 7-bit characters.
            for (uint32_t i = 0; i < c.count; ++i) r.data[i] = static_cast<uint8_t>(c.dataKind == 1 ? i % 10 : 0x41 + i);
            T3_UdtFields u{};
            const uint32_t more = T3_BuildShortDataUdt(&r, &u);
            EXPECT_EQ(u.format, c.format);
            EXPECT_EQ(u.length, c.length);
            EXPECT_EQ(u.ig, 1);
            EXPECT_EQ(u.ackRequested, 1);
            EXPECT_EQ(u.destination, kPeer);
            EXPECT_EQ(u.source, Own());
            // The sub-kind has a meaning in format 9 alone, so the other rows leave their column
            // at 0 and are not compared.
            if (c.format == T3_UDT_FORMAT9) {
                EXPECT_EQ(u.payload.f9.subKind, c.subKind);
            }
            if (c.dataKind == T3_DK_DIGITS) {
                // 0123456: the odd count ends with the pad nibble.
                EXPECT_EQ(u.payload.bytes[0], 0x01);
                // Seven digits leave half of the fourth byte free. Short data fills it with F,
                // giving 6F, whereas an appended address fills it with 0.
                EXPECT_EQ(u.payload.bytes[3], 0x6F);
                EXPECT_EQ(u.lastByteBits, 4);
            }
            if (c.dataKind == T3_DK_TEXT16) {
                EXPECT_EQ(u.payload.chars[0], 0x4142);  // high byte first
                EXPECT_EQ(u.payload.chars[3], 0x4748);
            }
            // The block count is compared with the encoder for the formats without position
            // records; for the two left out, the format and length columns do the checking.
            if (c.format != T3_UDT_FORMAT9 && c.format != T3_UDT_LOCATION) {
                EXPECT_EQ(EncodedBlocks(u), static_cast<int>(more));
            }
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        });
    }
    // An unknown data kind reports and leaves nothing to send.
    At(3, [] {
        T3_CallRequest r = Request(T3_REQ_UNIT);
        // Kind 2 has no format. The record is filled with a pattern beforehand, so leftovers of an
        // earlier build could not pass as cleared.
        r.dataKind = 2;
        T3_UdtFields u;
        std::memset(&u, 0x5A, sizeof u);
        EXPECT_EQ(T3_BuildShortDataUdt(&r, &u), 0u);
        EXPECT_TRUE(Reported(T3_ERR_UL_DATA_KIND));
        const T3_UdtFields zero{};
        EXPECT_EQ(std::memcmp(&u, &zero, sizeof u), 0);
    });
}

// Radio-information replies: texts of the board, firmware, serial number and
// alias; without a requester they go to their gateways, in the C_RAND too.
TEST(T3Uplink, RadioInformationReplies) {
    At(3, [] {
        // The texts must be set before any reply is built, because the builder takes them from the
        // radio and not from the request.
        OS_SetFirmwareVersion("RADIO", "2.7.1.345");
        T3_SetOwnAlias("Unit 12");
        struct Case {
            uint32_t dataKind;
            const char* text;  // null: not a text
            uint32_t destination;
        };
        // The string is kept in a local because the table stores a bare pointer into it. A pointer
        // into a temporary would dangle by the time the loop runs.
        const std::string board = OS_GetBoardInfo();
        const Case cases[] = {
            {T3_DK_BOARD, board.c_str(), T3_GW_INFO_REPLY},
            {T3_DK_FIRMWARE, "2.7.1.345", T3_GW_INFO_REPLY},
            {T3_DK_ALIAS, "Unit 12", T3_GW_INFO_REPLY},
            {T3_DK_CAPABILITY, nullptr, T3_GW_INFO_REPLY},
            {T3_DK_QUALITY, nullptr, T3_GW_QUALITY_REPLY},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.dataKind);
            T3_CallRequest r = Request(T3_REQ_UNIT);
            // A target of 0 means that no requester is named, which is what sends the reply to its
            // gateway.
            r.target = 0;
            r.dataKind = c.dataKind;
            T3_UdtFields u{};
            const uint32_t more = T3_BuildShortDataUdt(&r, &u);
            EXPECT_EQ(u.format, T3_UDT_FORMAT9);
            EXPECT_EQ(u.destination, c.destination);
            if (c.dataKind != T3_DK_QUALITY) {
                // The sub-kind of a reply is its data kind less 16. Quality is left out here and
                // has its sub-kind checked in the quality record test.
                EXPECT_EQ(u.payload.f9.subKind, c.dataKind - 16);
            }
            if (c.text != nullptr) {
                const size_t n = std::strlen(c.text);
                EXPECT_EQ(u.payload.f9.text.length, n);
                EXPECT_EQ(std::memcmp(u.payload.f9.text.text, c.text, n), 0);
                EXPECT_EQ(u.length, n + 2);
                // Blocks for the sub-kind, length and characters before
                // the last block's CRC.
                EXPECT_EQ(more, (n + 4 + 11) / 12 - 1);
            }
            // The random access and the header it announces are built by separate functions, and
            // both must arrive at the same destination.
            T3_RandomAccessFields f{};
            T3_BuildShortDataRequest(&r, &f);
            EXPECT_EQ(f.target, c.destination);
            EXPECT_EQ(f.serviceKind, 4);
            // A requester named keeps its address.
            r.target = kPeer;
            // The same record is built again with a requester, so the gateway from the first build
            // has to be overwritten.
            T3_BuildShortDataUdt(&r, &u);
            EXPECT_EQ(u.destination, kPeer);
            T3_BuildShortDataRequest(&r, &f);
            EXPECT_EQ(f.target, kPeer);
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// The serial number in decimal, or an empty text when the radio has none.
TEST(T3Uplink, SerialNumberText) {
    At(3, [] {
        T3_CallRequest r = Request(T3_REQ_UNIT);
        r.dataKind = T3_DK_SERIAL;
        T3_UdtFields u{};
        T3_BuildShortDataUdt(&r, &u);
        uint32_t serial = 0;
        // The test asks the same source as the reply, so it holds with and without a serial number
        // and does not depend on a fixed one.
        if (DB_GetRadioSerialNumber(&serial)) {
            const std::string text = std::to_string(serial);
            // A wrong length ends the body here, which keeps the comparison below from running
            // over a text of another size.
            ASSERT_EQ(u.payload.f9.text.length, text.size());
            EXPECT_EQ(std::memcmp(u.payload.f9.text.text, text.data(), text.size()), 0);
        } else {
            EXPECT_EQ(u.payload.f9.text.length, 0);
            // An empty text still has its sub-kind and length bytes, so the reply is 2 bytes long
            // and is sent, not left out.
            EXPECT_EQ(u.length, 2);
        }
        EXPECT_EQ(u.payload.f9.subKind, 6);
    });
}

// The short-data report carries three request words in sub-kind 3.
TEST(T3Uplink, ShortDataReport) {
    At(3, [] {
        T3_CallRequest r = Request(T3_REQ_UNIT, T3_RF_TALKGROUP);
        // The three words differ from one another, so words stored in the wrong order would be
        // noticed.
        r.reportWords[0] = 5;
        r.reportWords[1] = 0x123456;
        r.reportWords[2] = 0x99;
        T3_UdtFields u{};
        const uint32_t more = T3_BuildShortDataReportUdt(&r, &u);
        EXPECT_EQ(u.format, T3_UDT_FORMAT9);
        EXPECT_EQ(u.payload.f9.subKind, 3);
        EXPECT_EQ(u.payload.f9.k3.a, 5);
        EXPECT_EQ(u.payload.f9.k3.b, 0x123456u);
        EXPECT_EQ(u.payload.f9.k3.c, 0x99);
        EXPECT_EQ(u.length, 5);
        EXPECT_EQ(u.ig, 1);
        EXPECT_EQ(u.destination, kPeer);
        // Five bytes and the CRC fit in a single block, and the encoder has to agree with whatever
        // the builder returned.
        EXPECT_EQ(EncodedBlocks(u), static_cast<int>(more));
    });
}

// Poll replies by poll kind; SF only toward 0xFFFEC4; an unknown kind
// reports 550.
TEST(T3Uplink, PollReplies) {
    // The block count follows from the length plus 2 bytes of CRC in blocks of 12: length 10 just
    // fits, while the long location form with 11 needs a second block, as does length 16.
    struct Case {
        uint32_t kind;
        uint8_t isLong;
        uint8_t format;
        uint8_t length;
        uint32_t more;
    };
    const Case cases[] = {
        {1, 0, T3_UDT_LOCATION, 9, 0}, {1, 1, T3_UDT_LOCATION, 11, 1}, {2, 0, T3_UDT_FORMAT9, 10, 0},
        {3, 0, T3_UDT_FORMAT9, 16, 1}, {5, 0, T3_UDT_FORMAT11, 10, 0},
    };
    At(3, [&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.kind << " long " << int(c.isLong));
            T3_PollData d{};
            // The poll data is left at zero apart from its kind, so these rows check the choice of
            // format and length, not the position values.
            d.kind = c.kind;
            T3_UdtFields u{};
            EXPECT_EQ(T3_BuildPollReplyUdt(&d, &u, 1, T3_GW_POLL_SF, c.isLong), c.more);
            EXPECT_EQ(u.format, c.format);
            EXPECT_EQ(u.length, c.length);
            EXPECT_EQ(u.sf, 1);
            EXPECT_EQ(u.ig, 1);
            EXPECT_EQ(u.destination, T3_GW_POLL_SF);
            if (c.format == T3_UDT_FORMAT9) {
                // The position sub-kind is one less than the poll kind: 2 gives 1 and 3 gives 2.
                EXPECT_EQ(u.payload.f9.subKind, c.kind - 1);
            }
            EXPECT_EQ(EncodedBlocks(u), static_cast<int>(c.more));
            // The same data sent to an ordinary address, into the same record, so the value set
            // for the special destination has to be cleared again.
            T3_BuildPollReplyUdt(&d, &u, 0, kPeer, c.isLong);
            EXPECT_EQ(u.sf, 0);
        }
        // This must come before the next build, which reports an error on purpose.
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        T3_PollData d{};
        // Kind 4 lies between known kinds, so a plain range check from 1 to 5 would wrongly accept
        // it.
        d.kind = 4;
        T3_UdtFields u{};
        T3_BuildPollReplyUdt(&d, &u, 0, kPeer, 0);
        EXPECT_TRUE(Reported(T3_ERR_UL_POLL_KIND));
    });
}

// Location data: the data kind chooses the format, else the site's
// location format (an unknown one reports 634 and takes format 5).
TEST(T3Uplink, LocationFormats) {
    struct Case {
        uint32_t siteFormat;
        uint32_t dataKind;
        uint8_t format;
        uint8_t subKind;
        uint32_t error;
    };
    // In the first four rows the data kind decides against the site: site format 3 alone would
    // give format 11, yet location data stays in the location format. The rows with data kind 0
    // follow the site value, and 4 is the first value that is not known.
    const Case cases[] = {
        {3, T3_DK_LOCATION, T3_UDT_LOCATION, 0, 0},  {0, T3_DK_POSITION1, T3_UDT_FORMAT9, 1, 0},
        {0, T3_DK_POSITION2, T3_UDT_FORMAT9, 2, 0},  {0, T3_DK_FORMAT11, T3_UDT_FORMAT11, 0, 0},
        {0, 0, T3_UDT_LOCATION, 0, 0},               {1, 0, T3_UDT_FORMAT9, 1, 0},
        {2, 0, T3_UDT_FORMAT9, 2, 0},                {3, 0, T3_UDT_FORMAT11, 0, 0},
        {4, 0, T3_UDT_LOCATION, 0, T3_ERR_UL_LOCATION_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.siteFormat << " data kind " << c.dataKind);
        // The site's format is a parameter supplied at boot, which is why every row boots again
        // with its own overlay.
        At(3,
           [&c] {
               T3_CallRequest r = Request(T3_REQ_UNIT);
               r.dataKind = c.dataKind;
               T3_UdtFields u{};
               const uint32_t more = T3_BuildLocationUdt(&r, &u);
               EXPECT_EQ(u.format, c.format);
               if (c.format == T3_UDT_FORMAT9) {
                   EXPECT_EQ(u.payload.f9.subKind, c.subKind);
               }
               EXPECT_EQ(u.destination, kPeer);
               EXPECT_EQ(u.source, Own());
               EXPECT_EQ(Reported(T3_ERR_UL_LOCATION_FORMAT), c.error != 0);
               // Here the encoder check covers the position formats too, including the one chosen
               // after the error.
               EXPECT_EQ(EncodedBlocks(u), static_cast<int>(more));
           },
           "0x01A706[0] = " + std::to_string(c.siteFormat) + "\n");
    }
}

// Address lists: up to 7 addresses, a second block from 4 on; 8 report 182.
TEST(T3Uplink, AddressLists) {
    At(3, [] {
        // One entry more than a list can carry, so the last call can offer too many.
        const uint32_t list[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        T3_UdtFields u{};
        EXPECT_EQ(T3_BuildAddressListUdt(list, 3, kPeer, &u), 0u);
        // Three addresses of 3 bytes and one further byte make 10, and with the CRC exactly 12, a
        // full block. The fourth address is what forces the second block.
        EXPECT_EQ(u.length, 10);
        EXPECT_EQ(u.format, T3_UDT_ADDRESSES);
        EXPECT_EQ(u.sf, 1);
        EXPECT_EQ(u.source, Own());
        EXPECT_EQ(u.destination, kPeer);
        EXPECT_EQ(u.payload.list.addresses[2], 3u);
        EXPECT_EQ(EncodedBlocks(u), 0);
        EXPECT_EQ(T3_BuildAddressListUdt(list, 4, kPeer, &u), 1u);
        EXPECT_EQ(EncodedBlocks(u), 1);
        EXPECT_FALSE(Reported(T3_ERR_UL_LIST_SIZE));
        // The oversized list is reported but still built with its first seven addresses: 7 * 3 + 1
        // = 22 bytes. The eighth is dropped, not wrapped into another place.
        EXPECT_EQ(T3_BuildAddressListUdt(list, 8, kPeer, &u), 1u);
        EXPECT_TRUE(Reported(T3_ERR_UL_LIST_SIZE));
        EXPECT_EQ(u.length, 22);
        EXPECT_EQ(u.payload.list.addresses[6], 7u);
        EXPECT_EQ(u.payload.list.addresses[7], 0u);
    });
}

// Maker data: the data copied, its count bounded by the record.
TEST(T3Uplink, MakerData) {
    At(3, [] {
        T3_MakerData d{};
        d.kind = 8;
        d.count = 20;
        // The values start at 1, so a byte that was not copied would be seen as 0. The last one,
        // 20, proves that the copy reaches the end.
        for (uint32_t i = 0; i < 20; ++i) d.bytes[i] = static_cast<uint8_t>(i + 1);
        T3_UdtFields u{};
        const uint32_t more = T3_BuildMakerDataUdt(&d, {{2, kPeer}}, &u);
        EXPECT_EQ(more, 1u);
        EXPECT_EQ(u.format, T3_UDT_FORMAT8);
        EXPECT_EQ(u.ig, 1);
        EXPECT_EQ(u.ackRequested, 1);
        EXPECT_EQ(u.destination, kPeer);
        EXPECT_EQ(u.length, 20);
        EXPECT_EQ(u.payload.bytes[19], 20);
        EXPECT_EQ(EncodedBlocks(u), 1);
        // The source array is not made any longer, so the limit must act on the count before the
        // copy.
        d.count = 0xFFFFFFFF;  // a broken count copies no more than the payload area
        T3_BuildMakerDataUdt(&d, {{2, kPeer}}, &u);
        EXPECT_EQ(u.length, T3_UDT_PAYLOAD_BYTES);
    });
}

// A peer named by received unified data.
TEST(T3Uplink, PeerFromUdt) {
    At(3, [] {
        T3_UdtFields u{};
        T3_PeerAddress p{};
        u.destination = T3_GW_PABX;
        // Three bytes with 4 bits used in the last give 2 * 3 - 1 = 5 digits. The low nibble of
        // 0x50 is padding and must not turn up as a sixth digit.
        u.length = 3;
        u.lastByteBits = 4;
        u.payload.bytes[0] = 0x98;
        u.payload.bytes[1] = 0x76;
        u.payload.bytes[2] = 0x50;
        EXPECT_TRUE(T3_PeerFromUdt(&u, &p));
        EXPECT_EQ(p.kind, 5u);
        // The count has to be right before the digits are compared, so a mismatch stops the body
        // here.
        ASSERT_EQ(p.address.number.count, 5);
        const uint8_t digits[] = {9, 8, 7, 6, 5};
        EXPECT_EQ(std::memcmp(p.address.number.digits, digits, 5), 0);
        // A longer number than a request holds is cut to the record's digits.
        u.destination = T3_GW_PSTN;
        // 40 full bytes would stand for 80 digits. The call still succeeds, and a caller that
        // needs the whole number cannot tell from the result that it was shortened.
        u.length = 40;
        u.lastByteBits = 8;
        EXPECT_TRUE(T3_PeerFromUdt(&u, &p));
        EXPECT_EQ(p.kind, 3u);
        EXPECT_EQ(p.address.number.count, T3_NUMBER_DIGITS_MAX);

        // Length, last-byte bits and digits of the number would otherwise carry over into the
        // address case.
        u = T3_UdtFields{};
        u.destination = T3_GW_IP;
        u.length = 16;
        u.payload.bytes[15] = 0x77;
        EXPECT_TRUE(T3_PeerFromUdt(&u, &p));
        EXPECT_EQ(p.kind, 6u);
        EXPECT_EQ(p.address.ip.ipKind, 1u);
        EXPECT_EQ(p.address.ip.bytes[15], 0x77);
        // The length alone selects the address form: 16 bytes give form 1 and 4 bytes give form 0.
        u.length = 4;
        T3_PeerFromUdt(&u, &p);
        EXPECT_EQ(p.address.ip.ipKind, 0u);

        struct Case {
            uint32_t destination;
            uint8_t format;
            bool usable;
        };
        // For the diversion gateway the format decides, with 1 accepted and 2 not. An ordinary
        // unit address as destination is not usable even with format 1.
        for (const Case c : {Case{T3_GW_DEFAULT, 0, true}, Case{T3_GW_ALL_CALL_OLD, 0, true},
                             Case{T3_GW_TALKGROUP, 0, true}, Case{T3_GW_DIVERSION, 1, true},
                             Case{T3_GW_DIVERSION, 2, false}, Case{kPeer, 1, false}}) {
            u = T3_UdtFields{};
            u.destination = c.destination;
            u.format = c.format;
            u.payload.list.addresses[0] = kPeer;
            EXPECT_EQ(T3_PeerFromUdt(&u, &p), c.usable) << c.destination;
            // The peer is filled in from the first listed address even when the result is false. A
            // caller has to test the return value and cannot judge by the record.
            EXPECT_EQ(p.kind, 1u);
            EXPECT_EQ(p.address.unit.format, TRK_GetOwnAddress().format);
            EXPECT_EQ(p.address.unit.address, kPeer);
        }
    });
}

// ---- radio-information records

// The capability record: network byte, firmware version by numbering kind,
// position option, alias, template flag and the constants.
TEST(T3Uplink, CapabilityRecord) {
    struct Case {
        const char* version;
        uint8_t b, c, d;
    };
    const Case cases[] = {
        {"4.12.7.300", 4, 12, 7},
        {"123.9.45", 1, 23, 9},
        {"dev.1234", 99, 12, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        At(3,
           [&c] {
               // The version has to be in place before the record is built, as the builder reads
               // it from the system at that moment.
               OS_SetFirmwareVersion("RADIO", c.version);
               T3_UdtF9Kind8 k{};
               T3_BuildCapabilityRecord(&k);
               EXPECT_EQ(k.b, c.b);
               EXPECT_EQ(k.c, c.c);
               EXPECT_EQ(k.d, c.d);
               EXPECT_EQ(k.e, T3_PosDataOption() ? 2 : 0);
               EXPECT_EQ(k.f, 0);
               EXPECT_EQ(k.g, 1);
               EXPECT_EQ(k.h, 1);
               EXPECT_EQ(k.k, 1);
               // No alias has been set up to this point. Setting one and building again shows the
               // flag going from 0 to 1, so it is worked out at each build and not remembered.
               T3_SetOwnAlias("A");
               T3_BuildCapabilityRecord(&k);
               EXPECT_EQ(k.f, 1);
           },
           "0x01A70A[0] = 1\n");
    }
    At(3,
       [] {
           // The same build with the site parameter at 0 instead of 1, which proves that the value
           // follows the site and is not one of the constants.
           T3_UdtF9Kind8 k{};
           T3_BuildCapabilityRecord(&k);
           EXPECT_EQ(k.g, 0);
       },
       "0x01A70A[0] = 0\n");
}

// The network byte: 0 on a plain network, else 1, or 2 with the network's
// second mode.
TEST(T3Uplink, CapabilityNetworkByte) {
    struct Case {
        const char* overlay;
        uint8_t a;
    };
    // The middle rows each set a different one of the network parameters, and either is enough to
    // leave the plain case. The last row holds 3 in the mode parameter and still expects 1, so a
    // mode that is merely nonzero does not count as the second one.
    const Case cases[] = {
        {"0x017315[0] = 0\n0x017316[0] = 0\n0x017317[0] = 0\n0x017318[0] = 0\n", 0},
        {"0x017315[0] = 0\n0x017317[0] = 1\n0x017328[0] = 0\n", 1},
        {"0x017315[0] = 0\n0x017318[0] = 1\n0x017328[0] = 1\n", 2},
        {"0x017315[0] = 1\n0x017316[0] = 0\n0x017317[0] = 0\n0x017318[0] = 0\n0x017328[0] = 3\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        At(3,
           [&c] {
               T3_UdtF9Kind8 k{};
               T3_BuildCapabilityRecord(&k);
               EXPECT_EQ(k.a, c.a);
           },
           c.overlay);
    }
}

// The quality record: unknown qualities as 1001, no sample (age capped),
// the call-event counter read and cleared.
TEST(T3Uplink, QualityRecord) {
    At(3, [] {
        // Without this a sample kept from earlier would replace the no-sample values expected
        // below.
        TRK_LevelResetForTest();
        // Argument 1 clears the counter as it reads it, so the three events that follow are
        // counted from 0. Argument 0, used below, reads without clearing.
        PERS_GetCallEventCount(1);
        for (int i = 0; i < 3; ++i) PERS_CountCallEvent();
        T3_UdtF9Kind9 q{};
        T3_BuildQualityRecord(&q);
        EXPECT_EQ(q.a, 1001);
        EXPECT_EQ(q.h, 3);
        // Building the record uses the counter up. Building one merely to look at it would lose
        // the events for the next reply.
        EXPECT_EQ(PERS_GetCallEventCount(0), 0);
        EXPECT_EQ(q.d, 0);
        EXPECT_EQ(q.e, 1);
        EXPECT_EQ(q.f, 0);
        // With no sample there is no age to give, and the field holds its cap of 8191, the largest
        // 13-bit value.
        EXPECT_EQ(q.g, 8191);

        // 5557 is expected as 555: the last digit is cut off, not rounded.
        TRK_RecordAveragedQuality(5557);
        T3_BuildQualityRecord(&q);
        EXPECT_EQ(q.c, 555);
        // The first build has cleared the counter and nothing was counted since, so the second
        // record starts from 0.
        EXPECT_EQ(q.h, 0);
        EXPECT_LE(q.b, 63);

        // The record as the encoder sends it, to 0xFFFEF1 without requester.
        T3_CallRequest r = Request(T3_REQ_UNIT);
        r.target = 0;
        r.dataKind = T3_DK_QUALITY;
        T3_UdtFields u{};
        // The same record now goes through the short-data builder, which picks the quality gateway
        // because the target is 0.
        const uint32_t more = T3_BuildShortDataUdt(&r, &u);
        EXPECT_EQ(u.payload.f9.subKind, 9);
        EXPECT_EQ(u.length, 5);
        EXPECT_EQ(EncodedBlocks(u), static_cast<int>(more));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

}  // namespace

namespace {

// The last channel sample: its channel and timeslot word, its level on the
// record's scale and its age in seconds.
TEST(T3Uplink, QualityRecordLastSample) {
    At(3, [] {
        TRK_ChannelReport report{};
        report.signal = 1;
        // On the scale of the level test, -800 gives (-800 + 1200) / 10 = 40, the value expected
        // below.
        report.level = -800;
        TRK_PostChannelReport(&report);
        // The report is posted, not stored directly, so the calls of this task are run before the
        // clock moves on. Otherwise the sample would not carry the time from which its age is
        // measured.
        drvtest::RunCalls(OS_TASK_CP);
        // 3000 ms make the age of 3 seconds expected at the end.
        cctest::WaitMs(3000);
        T3_UdtF9Kind9 q{};
        T3_BuildQualityRecord(&q);
        // The record carries the low 12 bits of the channel word, while the timeslot comes from
        // its upper bits and is given separately.
        EXPECT_EQ(q.d, cctest::kCc & 0x0FFF);
        EXPECT_EQ(q.e, 0);  // timeslot 1 word (top bits 01)
        EXPECT_EQ(q.f, 40);
        EXPECT_EQ(q.g, 3);
    });
}

}  // namespace

}  // namespace t3_uplink_test
