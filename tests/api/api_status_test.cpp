// The status message resources on the trunked channel of the trunked
// configuration (status messages allowed, numbers 0..127): the schemes and
// range offered, sends turned into dial strings and followed through the
// radio's answers, received status messages stored and numbered.
#include "api/api_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/proto/status.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "tests/api/api_msg_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace api_status_test {

namespace {

using namespace msgtest;

// This is a nanopb encode callback. It writes the field's tag and then the text with its length.
// arg holds a pointer to the caller's std::string, which is read when pb_encode runs, so the
// string has to live until then.
bool WriteText(pb_ostream_t* s, const pb_field_t* f, void* const* arg) {
    const auto* text = static_cast<const std::string*>(*arg);
    return pb_encode_tag_for_field(s, f) &&
           pb_encode_string(s, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

// A negative status, the default, leaves has_status unset, so the field is missing from the body
// altogether. That differs from status 0, which is encoded as a value: RefusedSends needs the
// missing field, and the conventional test sends a real 0 to fall below its range.
Bytes StatusBody(const std::string& destination, int64_t status = -1) {
    StatusSendRequest r = StatusSendRequest_init_zero;
    r.destination.funcs.encode = WriteText;
    // The const_cast is needed because the callback argument is a plain void pointer; WriteText
    // just reads through it.
    r.destination.arg = const_cast<std::string*>(&destination);
    if (status >= 0) {
        r.has_status = true;
        r.status = static_cast<uint32_t>(status);
    }
    // The buffer starts larger than needed and is cut to bytes_written, so no trailing zeros are
    // posted as part of the message. The longest destination used here has 33 characters; a body
    // that did not fit would make pb_encode fail and be reported by the expectation.
    Bytes out(128);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, StatusSendRequest_fields, &r));
    out.resize(s.bytes_written);
    return out;
}

// Plain copies of what a decoded StatusMessage carries, so that a test can compare them after the
// decoder and its callbacks are done.
struct StatusView {
    int32_t state = -1;
    uint32_t status = 0;
    PartyView to, from;
};
// The party texts arrive through callbacks while pb_decode runs, so both parties are bound to the
// view beforehand. State, status and the party kinds are ordinary fields and are copied over
// afterwards.
StatusView DecodeStatus(const Bytes& payload) {
    StatusView v;
    StatusMessage m = StatusMessage_init_zero;
    BindParty(&m.to, &v.to);
    BindParty(&m.from, &v.from);
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, StatusMessage_fields, &m));
    v.state = m.state;
    v.status = m.status;
    v.to.kind = m.to.kind;
    v.from.kind = m.from.kind;
    return v;
}

// Builds the indication for a status message that came in over the air. Numbers are big-endian:
// the status at byte 12, the sender text from 13 with its length at 28, the destination text from
// 30, the party type at 48 and the channel at 52. The destination has 18 bytes to itself before
// the party type begins.
Bytes StatusReceived(uint8_t status, const std::string& sender, const char* destination, uint32_t party_type,
                     uint16_t channel) {
    Bytes m = Indication(API_MSG_STATUS_RECEIVED, 56, 2);
    m[12] = status;
    // At most 15 characters are copied, so the text ends at byte 27 at the latest, just before the
    // length at 28. For the sender "4711", bytes 13 to 16 hold the digits and the length is 4.
    std::memcpy(m.data() + 13, sender.data(), std::min<size_t>(sender.size(), 15));
    be::Put16(m.data() + 28, static_cast<uint16_t>(sender.size()));
    std::memcpy(m.data() + 30, destination, std::strlen(destination));
    be::Put32(m.data() + 48, party_type);
    be::Put16(m.data() + 52, channel);
    return m;
}

// An event about the radio as a whole, addressed by its sub-address to one requester. The default
// is the API's own; ResultsByIndication passes 1 or 2 to show that events for others leave the
// pending send alone.
Bytes RadioEvent(uint32_t kind, uint32_t sub_code, uint8_t sub = API_SUB_ADDRESS) {
    Bytes m = Indication(API_MSG_RADIO_EVENT, 32, sub);
    be::Put32(m.data() + 12, kind);
    be::Put32(m.data() + 16, sub_code);
    return m;
}

Bytes CallRecord(uint32_t kind, uint8_t sub = API_SUB_ADDRESS) {
    // The record (after the 12-byte head) with its record kind at offset 16,
    // as the status transaction's call record has it.
    Bytes m = Indication(API_MSG_CALL_RECORD, 632, sub);
    // The record begins after the 12-byte head, so its offset 16 is byte 28 of the message.
    be::Put32(m.data() + 12 + 16, kind);
    return m;
}

// Call Network first and OnTrunked second: the configuration has to be loaded before the body
// sends requests that depend on its network type.
class ApiStatus : public trkapptest::TrunkedDbFixture {
protected:
    // The trunked configuration with its network of the given type (6: the
    // Tier III network, system kind 8; 2: kind 10).
    void Network(uint32_t type) { LoadTrunked(trkapptest::Rows({{0x017300, {type}}})); }
    // The body is kept in a static because the lambda given to OnApi captures nothing, and a
    // static can be named without a capture. The trunked channel is chosen before the body runs,
    // since the schemes, the range and the sends all depend on the current channel.
    static void OnTrunked(const std::function<void(Net&, Api&)>& body) {
        static std::function<void(Net&, Api&)> b;
        b = body;
        OnApi([](Net& net, Api& api) {
            CP_SetDefaultChannel(API_CHANNEL_TRUNKED);
            b(net, api);
        });
    }
};

// One resource gives two kinds of answer: without a query the list of schemes, and with a scheme
// in the query the lowest and highest status number for it.
TEST_F(ApiStatus, SchemesAndRangeOfTheChannel) {
    Network(6);
    OnTrunked([](Net& net, Api&) {
        cw::Message a = net.Get("status-msg/v0");
        EXPECT_EQ(a.code, k205);
        std::string listed;
        StatusSchemes s = StatusSchemes_init_zero;
        // ReadText collects the listed schemes in a string while pb_decode runs, so it has to be
        // set before decoding.
        s.schemes.funcs.decode = ReadText;
        s.schemes.arg = &listed;
        pb_istream_t in = pb_istream_from_buffer(a.payload.data(), a.payload.size());
        EXPECT_TRUE(pb_decode(&in, StatusSchemes_fields, &s));
        EXPECT_EQ(listed, "dmr-tier3");
        // Compared over the shorter length: "dmr" matches.
        for (const char* q : {"dmr", "dmr-tier3", "dmr-tier3-and-more"}) {
            // With "dmr" three characters are compared, and with "dmr-tier3-and-more" the nine of
            // "dmr-tier3", so both find the same range as the exact name.
            cw::Message r = net.Get(std::string("status-msg/v0?scheme=") + q);
            EXPECT_EQ(r.code, k205) << q;
            StatusRange range = StatusRange_init_zero;
            pb_istream_t rin = pb_istream_from_buffer(r.payload.data(), r.payload.size());
            EXPECT_TRUE(pb_decode(&rin, StatusRange_fields, &range));
            EXPECT_EQ(range.lowest, 0u) << q;
            EXPECT_EQ(range.highest, 127u) << q;
        }
        // "mpt" already differs in its first letter. An unknown scheme is no error here: the
        // answer is still 2.05, but with nothing in it.
        cw::Message miss = net.Get("status-msg/v0?scheme=mpt");
        EXPECT_EQ(miss.code, k205);
        EXPECT_TRUE(miss.payload.empty());
        // A channel without status messages offers nothing and takes nothing.
        CP_SetDefaultChannel(CP_CHANNEL_NONE);
        // No restart lies between the channel change and these requests, so the resource must look
        // at the current channel for each request and not keep the earlier answer.
        EXPECT_TRUE(net.Get("status-msg/v0").payload.empty());
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-tier3:2001", 3)).code, k400);
    });
}

TEST_F(ApiStatus, RefusedSends) {
    Network(6);
    OnTrunked([](Net& net, Api&) {
        // Each body breaks one rule and is otherwise acceptable, so a failing case points at its
        // rule. 128 is one above the highest number, 127. The long destination has 23 digits,
        // while the next test shows that 20 are taken.
        const struct {
            const char* what;
            Bytes body;
        } cases[] = {
            {"no status", StatusBody("dmr-tier3:2001")},
            {"no colon", StatusBody("dmr-tier3", 3)},
            {"unlisted scheme", StatusBody("mpt-1327:2001", 3)},
            {"non-digit", StatusBody("dmr-tier3:20a1", 3)},
            {"above the highest", StatusBody("dmr-tier3:2001", 128)},
            {"too long", StatusBody("dmr-tier3:12345678901234567890123", 3)},
        };
        for (const auto& c : cases) EXPECT_EQ(net.Post("status-msg/v0/messages/send", c.body).code, k400) << c.what;
        // A refusal has to come before the pending record changes or anything is dialled. If a
        // refused request were left as queued, the next correct send would be answered 5.03.
        EXPECT_EQ(API_GetPendingStatus()->state, API_STATUS_NONE);
        EXPECT_TRUE(net.Posted(API_MSG_DIAL_STRING).empty());
        // No send was ever made: the pending record's own id is not found.
        ASSERT_EQ(API_GetPendingStatus()->id, 0u);
        EXPECT_EQ(net.Get("status-msg/v0/messages/send?id=0").code, k404);
    });
}

// Follows one send through queued, in progress and failed. Its 20 digits are more than the pending
// record keeps, so the test also tells the dialled number from the stored one.
TEST_F(ApiStatus, TrunkedSendDialsAndFollowsTheAnswers) {
    Network(6);
    OnTrunked([](Net& net, Api&) {
        cw::Message a = net.Post("status-msg/v0/messages/send", StatusBody("dmr-tier3:12345678901234567890", 5));
        ASSERT_EQ(a.code, k201);
        // Sends count from 1, unlike received messages, which count from 0.
        EXPECT_EQ(Location(a), "status-msg/v0/messages/send?id=1");
        auto dial = net.Posted(API_MSG_DIAL_STRING);
        ASSERT_EQ(dial.size(), 1u);
        const Bytes& m = dial[0];
        // In the dial message the channel is at byte 12, the dial plan at 16, the text length at
        // 21 and the text from 31. Byte 20 is 1 here, equal to the id of this first send, and the
        // radio's answers below are matched by that number.
        EXPECT_EQ(be::Get16(m.data() + 12), API_CHANNEL_TRUNKED);
        EXPECT_EQ(be::Get32(m.data() + 16), 8u) << "dmr-tier3 plan";
        EXPECT_EQ(m[20], 1);
        // The status goes in front of the digits as two digits between stars: 5 becomes "*05*".
        // With the 20 digits of the destination that makes 24 characters, the value expected in
        // byte 21.
        const std::string expect = "*05*12345678901234567890";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 31)), expect);
        EXPECT_EQ(m[21], expect.size());
        // The party keeps 14 digits.
        EXPECT_STREQ(API_GetPendingStatus()->party, "12345678901234");

        StatusView v = DecodeStatus(net.Get("status-msg/v0/messages/send?id=1").payload);
        // The resource shows a queued send as state 3; after the failure further down it shows 2.
        EXPECT_EQ(v.state, 3);
        EXPECT_EQ(v.status, 5u);
        // Both the display text and the address are built from the stored party, so they show 14
        // digits although all 20 were dialled.
        EXPECT_EQ(v.to.display, "12345678901234");
        EXPECT_EQ(v.to.addresses, "dmr-tier3:12345678901234");
        EXPECT_EQ(v.from.kind, 1);
        // The sender is the radio itself, given as "self" under the scheme of the channel instead
        // of a number.
        EXPECT_EQ(v.from.addresses, "dmr-tier3:self");
        EXPECT_EQ(net.Get("status-msg/v0/messages/send?id=0").code, k404);
        // A missing id is a bad request, 4.00, while an id that matches no send is 4.04.
        EXPECT_EQ(net.Get("status-msg/v0/messages/send").code, k400);

        // Queued and in progress: every POST waits.
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-tier3:2", 1)).code, k503);
        // A queued send moves on when both the send id and the sub-address of the answer fit. The
        // next two answers each get one of them wrong, and the third has both right and, with
        // result 11, puts the send in progress.
        net.Offer(DialAnswer(2, 11));  // another send id: unchanged
        EXPECT_EQ(API_GetPendingStatus()->state, API_STATUS_QUEUED);
        net.Offer(DialAnswer(1, 11, 2));  // another sub-address
        EXPECT_EQ(API_GetPendingStatus()->state, API_STATUS_QUEUED);
        net.Offer(DialAnswer(1, 11));
        EXPECT_EQ(API_GetPendingStatus()->state, API_STATUS_IN_PROGRESS);
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-tier3:2", 1)).code, k503);
        // Result 19 fails a send that is already in progress, so an answer of 11 is not the final
        // word.
        net.Offer(DialAnswer(1, 19));
        EXPECT_EQ(DecodeStatus(net.Get("status-msg/v0/messages/send?id=1").payload).state, 2);
        // The text resources take the same answer as their own (neither
        // checks the send id).
        EXPECT_EQ(API_GetPendingText()->state, API_TEXT_FAILED);
    });
}

// The pending send's state by the radio's answers; final states are saved
// and restored by a restart, a queued one is not.
TEST_F(ApiStatus, ResultsByIndication) {
    Network(6);
    OnTrunked([](Net& net, Api& api) {
        // The indications of a case are offered in order after an accepted send, and the state is
        // compared at the end. Call record 8 puts a queued send in progress, and radio events
        // count from then on: kind 7 fails it, kind 1 fails it with sub-code 26 and delivers it
        // with 8 or 29. The last case offers an event to a send that is still queued, which
        // changes nothing.
        const struct {
            const char* what;
            std::vector<Bytes> indications;
            uint32_t state;
        } cases[] = {
            {"dial refused", {DialAnswer(1, 12)}, API_STATUS_FAILED},
            {"call record 8", {CallRecord(8)}, API_STATUS_IN_PROGRESS},
            {"call record 3", {CallRecord(3)}, API_STATUS_QUEUED},
            {"call record 8 elsewhere", {CallRecord(8, 2)}, API_STATUS_QUEUED},
            {"in progress, event kind 7", {CallRecord(8), RadioEvent(7, 0)}, API_STATUS_FAILED},
            {"in progress, sub-code 26", {CallRecord(8), RadioEvent(1, 26)}, API_STATUS_FAILED},
            {"in progress, sub-code 8", {CallRecord(8), RadioEvent(1, 8)}, API_STATUS_DELIVERED},
            {"in progress, sub-code 29", {CallRecord(8), RadioEvent(1, 29)}, API_STATUS_DELIVERED},
            {"in progress, other dial answer", {CallRecord(8), DialAnswer(0, 12)}, API_STATUS_FAILED},
            // Another requester's events leave the send as it is.
            {"in progress, sub-code 8 elsewhere", {CallRecord(8), RadioEvent(1, 8, 2)}, API_STATUS_IN_PROGRESS},
            {"in progress, event kind 7 elsewhere", {CallRecord(8), RadioEvent(7, 0, 1)}, API_STATUS_IN_PROGRESS},
            {"queued, radio event", {RadioEvent(7, 8)}, API_STATUS_QUEUED},
        };
        uint32_t id = 0;
        for (const auto& c : cases) {
            // Each case starts from a final state (or none).
            if (API_GetPendingStatus()->state == API_STATUS_QUEUED ||
                API_GetPendingStatus()->state == API_STATUS_IN_PROGRESS) {
                // An unfinished send would make the next POST answer 5.03. Unfinished sends do not
                // come back after a restart, so restarting clears the way; the trunked channel is
                // then chosen again for the POST.
                api.Restart();
                CP_SetDefaultChannel(API_CHANNEL_TRUNKED);
            }
            ASSERT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-tier3:2001", 4)).code, k201) << c.what;
            id = API_GetPendingStatus()->id;
            net.Posted(API_MSG_DIAL_STRING);
            // Each message is taken as a copy, so that writing the id into it leaves the table as
            // it was.
            for (Bytes m : c.indications) {
                // A dial answer with 1 in byte 12 is meant for the send under test, whose id grows
                // from case to case, so the current id is put in. The answer with 0 is left alone:
                // it shows that a send in progress fails on a refusal carrying another number.
                if (be::Get16(m.data() + 2) == API_MSG_DIAL_ANSWER && m[12] == 1) m[12] = static_cast<uint8_t>(id);
                net.Offer(m);
            }
            EXPECT_EQ(API_GetPendingStatus()->state, c.state) << c.what;
        }
        // The last final record comes back after a restart.
        net.Offer(CallRecord(8));
        // The last case left its send queued. The call record just offered put it in progress, and
        // this event delivers it, which gives a final state to find again after the restart.
        net.Offer(RadioEvent(1, 8));
        ASSERT_EQ(API_GetPendingStatus()->state, API_STATUS_DELIVERED);
        const uint32_t last = API_GetPendingStatus()->id;
        api.Restart();
        EXPECT_EQ(API_GetPendingStatus()->state, API_STATUS_DELIVERED);
        // The id must come back too, or the client's link to its send would no longer be found.
        EXPECT_EQ(API_GetPendingStatus()->id, last);
    });
}

// Type 2 gives system kind 10, whose sends go to single units. The group scheme is refused as a
// destination here, although the next test shows it in received messages.
TEST_F(ApiStatus, Kind10AcceptsOnlyTheUnitScheme) {
    Network(2);
    OnTrunked([](Net& net, Api&) {
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-group:55", 1)).code, k400);
        ASSERT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-unit:55", 1)).code, k201);
        auto dial = net.Posted(API_MSG_DIAL_STRING);
        ASSERT_EQ(dial.size(), 1u);
        EXPECT_EQ(be::Get32(dial[0].data() + 16), 10u) << "dmr-unit plan";
        StatusView v = DecodeStatus(net.Get("status-msg/v0/messages/send?id=1").payload);
        // Party kind 1 is a unit and 2 a group, as the received messages in the next test show.
        EXPECT_EQ(v.to.kind, 1);
        EXPECT_EQ(v.to.addresses, "dmr-unit:55");
        EXPECT_EQ(v.from.addresses, "dmr-unit:self");
    });
}

// First two messages are stored and read back, then the store is filled past its ten places across
// a restart.
TEST_F(ApiStatus, ReceivedAreNumberedFromZeroAndKeptTen) {
    Network(2);
    OnTrunked([](Net& net, Api& api) {
        cw::Message empty = net.Get("status-msg/v0/messages/received/latest");
        EXPECT_EQ(empty.code, k205);
        EXPECT_TRUE(empty.payload.empty());
        // Party type 1 with an empty destination means the radio itself was addressed, so the
        // receiver is shown as "self". The sender "0" is not shown as a number but as "Out of
        // fleet".
        net.Offer(StatusReceived(7, "0", "", 1, API_CHANNEL_TRUNKED));
        // Party type 2 names a group, so the receiver gets the group scheme while the sender keeps
        // the unit scheme.
        net.Offer(StatusReceived(9, "4711", "300", 2, API_CHANNEL_TRUNKED));
        EXPECT_EQ(Ids(net.Get("status-msg/v0/messages/received").payload), (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(Ids(net.Get("status-msg/v0/messages/received/latest").payload), (std::vector<uint32_t>{1}));
        StatusView v = DecodeStatus(net.Get("status-msg/v0/messages/received?id=0").payload);
        // A received message is shown with state 5, which none of the sends in these tests has.
        EXPECT_EQ(v.state, 5);
        EXPECT_EQ(v.status, 7u);
        EXPECT_EQ(v.to.display, "self");
        EXPECT_EQ(v.to.addresses, "dmr-unit:self");
        EXPECT_EQ(v.from.display, "Out of fleet");
        v = DecodeStatus(net.Get("status-msg/v0/messages/received?id=1").payload);
        EXPECT_EQ(v.to.kind, 2);
        EXPECT_EQ(v.to.addresses, "dmr-group:300");
        EXPECT_EQ(v.from.display, "4711");
        EXPECT_EQ(v.from.addresses, "dmr-unit:4711");
        EXPECT_EQ(net.Get("status-msg/v0/messages/received?id=2").code, k404);

        // Ids 0 and 1 are stored before the restart and numbering goes on from there. Nine more
        // messages get ids 2 to 10, making eleven in all, so the oldest, id 0, gives way and 1 to
        // 10 remain.
        api.Restart();
        for (int i = 0; i < 9; ++i) net.Offer(StatusReceived(1, "5", "", 1, API_CHANNEL_TRUNKED));
        std::vector<uint32_t> ids = Ids(net.Get("status-msg/v0/messages/received").payload);
        ASSERT_EQ(ids.size(), 10u);
        EXPECT_EQ(ids.front(), 1u);
        EXPECT_EQ(ids.back(), 10u);
        EXPECT_EQ(net.Get("status-msg/v0/messages/received?id=0").code, k404);
    });
}

// The store as settings item 9 gives it back at a start: a count byte
// above ten loads ten records and no more; a send never made is not found.
TEST_F(ApiStatus, StoredRecordsLoadAtMostTenAndAnUnsentSendIsNotFound) {
    Network(2);
    OnTrunked([](Net& net, Api& api) {
        // Asked before any send, and again after each damaged store below, because neither an
        // empty record nor a loaded one may pass for a send that was made.
        EXPECT_EQ(net.Get("status-msg/v0/messages/send?id=0").code, k404) << "nothing sent yet";
        EXPECT_EQ(net.Get("status-msg/v0/messages/send?id=1").code, k404);
        // A count below the limit, the limit itself, one above it and the largest value a byte can
        // hold.
        for (const uint8_t count : {uint8_t{3}, uint8_t{10}, uint8_t{11}, uint8_t{255}}) {
            uint8_t image[API_STATUS_STORE_BYTES];
            std::memset(image, 0xA5, sizeof image);  // every record's bytes damaged alike
            image[0] = count;
            // The records start 4 bytes into the image and each begins with its id. All ten places
            // get a different id, 100 to 109, even when the count is 3, so records loaded beyond
            // the count would show up in the list.
            for (uint32_t i = 0; i < API_STATUS_STORE_MAX; ++i) {
                be::Put32(image + 4 + i * API_STATUS_RECORD_BYTES, 100 + i);  // ids
            }
            // The image is written as one settings item and committed before the restart, because
            // the store is read back at the start.
            ASSERT_TRUE(NV_Begin());
            NV_WriteItem(API_STATUS_STORE_ITEM, image, sizeof image);
            NV_Commit(nullptr);
            api.Restart();
            // A count of 3 loads 3 records, while 10, 11 and 255 all load 10.
            const uint32_t loaded = count < API_STATUS_STORE_MAX ? count : API_STATUS_STORE_MAX;
            EXPECT_EQ(API_GetStoredStatusCount(), loaded) << int{count};
            const std::vector<uint32_t> ids = Ids(net.Get("status-msg/v0/messages/received").payload);
            ASSERT_EQ(ids.size(), loaded) << int{count};
            for (uint32_t id : ids) {
                // A damaged record still answers (its scheme names none).
                EXPECT_EQ(net.Get("status-msg/v0/messages/received?id=" + std::to_string(id)).code, k205) << id;
            }
            EXPECT_EQ(net.Get("status-msg/v0/messages/send?id=0").code, k404) << int{count};
        }
    });
}

// A conventional channel of linked kind 5 (system kind 3: the P25
// schemes, numbers 1..239): the send is forwarded as the status request
// 0x1435 (its handling belongs to the radio data services).
TEST_F(ApiStatus, ConventionalSendForwardsTheStatusRequest) {
    using codeplug::FieldSpec;
    // This test builds its own image instead of calling Network, and loads it before OnApi runs
    // the body.
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    b.AddTable(0x05, 1, dbtest::Fields({{0x18, FieldSpec{16, 1}}})).Set(0x18, 0, 0, 0);
    // The linked kind 5 is the value set in the 8-bit field 0x26 of this table.
    b.AddTable(0x15, 1, dbtest::Fields({{0x26, FieldSpec{8, 1}}, {0x46, FieldSpec{1, 1}}}))
        .Set(0x26, 0, 0, 5)
        .Set(0x46, 0, 0, 1);
    b.AddTable(0xEC, 1, dbtest::Fields({{0x03, FieldSpec{32, 1}}}));  // the API's address: any
    ASSERT_TRUE(Load(b));
    OnApi([](Net& net, Api&) {
        // OnApi is used directly, since OnTrunked would choose the trunked channel.
        CP_SetDefaultChannel(0);
        cw::Message r = net.Get("status-msg/v0?scheme=p25");
        StatusRange range = StatusRange_init_zero;
        pb_istream_t in = pb_istream_from_buffer(r.payload.data(), r.payload.size());
        EXPECT_TRUE(pb_decode(&in, StatusRange_fields, &range));
        // The range starts at 1 here, so 0, which is valid on the trunked channel, is refused
        // below, while the upper end 239 is taken.
        EXPECT_EQ(range.lowest, 1u);
        EXPECT_EQ(range.highest, 239u);
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("p25-group:77", 0)).code, k400) << "below 1";
        // The number is in range; the request fails because the scheme belongs to another kind of
        // channel.
        EXPECT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("dmr-unit:77", 5)).code, k400);
        ASSERT_EQ(net.Post("status-msg/v0/messages/send", StatusBody("p25-group:77", 239)).code, k201);
        auto sent = net.Posted(API_MSG_STATUS_REQUEST);
        ASSERT_EQ(sent.size(), 1u);
        // Unlike the dial string, this request carries its values as numbers: the requester at
        // byte 12, channel 0 at 16, the destination 77 at 20, the group mark at 24 and the status
        // at 26.
        const Bytes& m = sent[0];
        EXPECT_EQ(m.size(), API_STATUS_REQUEST_BYTES);
        EXPECT_EQ(m[9], API_SUB_ADDRESS);
        EXPECT_EQ(m[11], API_SUB_ADDRESS);
        EXPECT_EQ(be::Get32(m.data() + 12), API_STATUS_REQUESTER);
        EXPECT_EQ(be::Get16(m.data() + 16), 0);
        EXPECT_EQ(be::Get32(m.data() + 20), 77u);
        EXPECT_EQ(m[24], 1) << "group";
        EXPECT_EQ(be::Get16(m.data() + 26), 239);
        // The status request takes the place of dialling, so a conventional send must not produce
        // both.
        EXPECT_TRUE(net.Posted(API_MSG_DIAL_STRING).empty());
        StatusView v = DecodeStatus(net.Get("status-msg/v0/messages/send?id=1").payload);
        EXPECT_EQ(v.to.kind, 2);
        EXPECT_EQ(v.to.addresses, "p25-group:77");
        // The destination is a group, but the radio names itself under the unit scheme.
        EXPECT_EQ(v.from.addresses, "p25-unit:self");
    });
}

// The layout is checked byte by byte as well as by decoding it again, because encoder and decoder
// could share a wrong offset and still agree. The id has four different bytes, so a swapped order
// would show.
TEST(ApiStatusRecord, ImageIsBigEndianAtItsOffsets) {
    API_StatusRecord r{};
    r.id = 0x01020304;
    r.state = 5;
    std::strcpy(r.party, "12345678901234");
    r.party_type = 2;
    r.number = 4711;
    r.status = 9;
    r.channel = 0xFFFE;
    r.scheme = 3;
    // The image is left unset on purpose of the check: each byte compared below has to be written
    // by the encoder.
    uint8_t image[API_STATUS_RECORD_BYTES];
    API_EncodeStatusRecord(&r, image);
    EXPECT_EQ(be::Get32(image), 0x01020304u);
    EXPECT_EQ(be::Get32(image + 4), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 8)), "12345678901234");
    // The party has 16 bytes, 8 to 23. Its 14 digits and the terminator end at 22, so this last
    // byte is padding and must be written as zero.
    EXPECT_EQ(image[23], 0);
    EXPECT_EQ(be::Get32(image + 24), 2u);
    EXPECT_EQ(be::Get32(image + 28), 4711u);
    EXPECT_EQ(image[32], 9);
    EXPECT_EQ(be::Get16(image + 34), 0xFFFE);
    EXPECT_EQ(be::Get32(image + 36), 3u);
    // The target starts as all zeros, so the values compared afterwards can come from the image
    // alone.
    API_StatusRecord back{};
    API_DecodeStatusRecord(image, &back);
    EXPECT_STREQ(back.party, r.party);
    EXPECT_EQ(back.number, r.number);
    EXPECT_EQ(API_StatusPartyKind(&back), 2u);
}

}  // namespace

}  // namespace api_status_test
