// The text message resources as a CoAP client sees them: what the channel
// offers, sends turned into text-send requests or dial strings and followed
// to their results, received texts stored, numbered and kept over a
// restart.
#include "api/api_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/api_msg_support.h"

namespace api_text_test {

namespace {

using namespace msgtest;

// Drives the text service from both sides and checks that they agree. Radio messages go in through
// net.Offer and report the channel, schemes, length limit, send results and received texts; CoAP
// requests go in through net.Get and net.Post, and net.Posted shows what the service asked of the
// radio. A send holds the single pending place until a result or dial answer settles it. Received
// texts go to a separate numbered store, which outlives api.Restart together with the pending
// send.
constexpr uint16_t kAnalog = 3;  // a conventional channel

// A conventional channel reported in analog mode with texts of up to max
// characters, the own unit text "00001001" set by hand (no configuration).
void AnalogChannel(Net& net, uint16_t max = 100) {
    // Channel 3 is the number a text-send request later carries at byte 12.
    net.Offer(Channel(kAnalog, 0));
    net.Offer(Schemes({{9, 1}}));
    // "2001" is the own trunked address. Sends on this channel still show "self" as their sender,
    // so a mix-up of the two would be seen.
    net.Offer(Limits(max, "2001"));
}

// Reads the text out of a text-send request: a big-endian character count at byte 24, the
// characters from byte 28. The count bounds the read, so no terminator is needed. The destination
// text starts at byte 157, which leaves 129 bytes, enough for 128 characters and a zero.
std::string Text(const Bytes& m) {
    const uint16_t n = be::Get16(m.data() + 24);
    return std::string(reinterpret_cast<const char*>(m.data() + 28), n);
}

// Without any report the service still answers: the list is empty with 2.05, a scheme query finds
// nothing, and a send is refused before anything is posted to the radio.
TEST(ApiText, NothingIsOfferedUntilTheLengthIsReported) {
    OnApi([](Net& net, Api&) {
        cw::Message a = net.Get("text-msg/v0");
        EXPECT_EQ(a.code, k205);
        EXPECT_TRUE(a.payload.empty());
        EXPECT_EQ(net.Get("text-msg/v0?scheme=analog").code, k404);
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:42", "Hi")).code, k400);
        EXPECT_TRUE(net.Posted(API_MSG_TEXT_SEND).empty());
    });
}

// Listed schemes and the "scheme=" match by text system kind (kind 10 lists
// "analog-unit" but its query matches "dmr-unit"; kind 3 offers nothing).
TEST(ApiText, SchemesByTextSystemKind) {
    OnApi([](Net& net, Api&) {
        const struct {
            uint32_t kind;
            std::string listed, matches, misses;
        } cases[] = {
            {4, "dmr-unit|dmr-group", "dmr-g", "analog"},
            {5, "mpt-1327", "mpt-1327", "mpt-1343"},
            {6, "mpt-1343", "mpt", "mpt-1327"},
            {7, "nokia-ann", "nokia-ann-longer", "dmr"},
            {8, "dmr-tier3", "dmr-tier3", "dmr-unit"},
            {9, "analog-unit", "", "dmr-unit"},
            {10, "analog-unit", "dmr-unit", "analog-unit"},
            {12, "analog-unit", "analog-unit", "dmr-unit"},
        };
        net.Offer(Channel(kAnalog, 0));
        net.Offer(Limits(100));
        for (const auto& c : cases) {
            // The first entry of type 1 decides: {2, 0} is passed over for its type and {4, 1}
            // comes too late. In the round for kind 5 the result must be 5, neither 2 nor 4.
            net.Offer(Schemes({{2, 0}, {c.kind, 1}, {4, 1}}));
            ASSERT_EQ(API_GetTextSystemKind(), c.kind);
            cw::Message a = net.Get("text-msg/v0");
            EXPECT_EQ(a.code, k205) << c.kind;
            std::string listed;
            TextSchemes s = TextSchemes_init_zero;
            // The names arrive through a nanopb callback, so the function and its target must be
            // set before pb_decode runs.
            s.schemes.funcs.decode = ReadText;
            s.schemes.arg = &listed;
            pb_istream_t in = pb_istream_from_buffer(a.payload.data(), a.payload.size());
            EXPECT_TRUE(pb_decode(&in, TextSchemes_fields, &s));
            EXPECT_EQ(listed, c.listed) << c.kind;
            // The value need not be a full name: "dmr-g" hits kind 4, "mpt" hits kind 6,
            // "nokia-ann-longer" hits kind 7 although it is longer than the listed name, and an
            // empty value hits kind 9.
            cw::Message hit = net.Get("text-msg/v0?scheme=" + c.matches);
            EXPECT_EQ(hit.code, k205) << c.kind << " " << c.matches;
            EXPECT_FALSE(hit.payload.empty());
            EXPECT_EQ(net.Get("text-msg/v0?scheme=" + c.misses).code, k404) << c.kind << " " << c.misses;
        }
        // Kind 3: no texts, nothing listed, sends refused.
        net.Offer(Schemes({{3, 1}}));
        EXPECT_TRUE(net.Get("text-msg/v0").payload.empty());
        EXPECT_EQ(net.Get("text-msg/v0?scheme=dmr").code, k404);
        // The limit of 100 characters is still in force, so the refusal comes from the kind and
        // not from a missing length.
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:42", "Hi")).code, k400);
        // No entry of type 1: kind 11.
        net.Offer(Schemes({{4, 2}}));
        // The kind 4 entry has type 2 and does not count; the kind 3 of the report before is not
        // kept either.
        EXPECT_EQ(API_GetTextSystemKind(), 11u);
    });
}

TEST(ApiText, AnalogSendBecomesATextSendRequestAndFollowsItsResult) {
    OnApi([](Net& net, Api&) {
        AnalogChannel(net);
        // The leading zeros matter: the request and the display text keep "00000042", while the
        // address built for the client is shortened to "analog-unit:42".
        cw::Message a = net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:00000042", "Hi"));
        ASSERT_EQ(a.code, k201);
        EXPECT_EQ(Location(a), "text-msg/v0/messages/send?id=1");
        auto sent = net.Posted(API_MSG_TEXT_SEND);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        EXPECT_EQ(m.size(), API_TEXT_SEND_BYTES);
        // The sub-address ties a result to this service; the result with sub-address 2 further
        // down is ignored.
        EXPECT_EQ(m[9], API_SUB_ADDRESS);
        EXPECT_EQ(m[11], API_SUB_ADDRESS);
        EXPECT_EQ(be::Get16(m.data() + 12), kAnalog);
        EXPECT_EQ(be::Get32(m.data() + 16), 2u) << "analog-unit: kind 2";
        // The numeric address stays 0 because an analog destination travels as text, with its
        // length at byte 26 and its characters from byte 157. DMR destinations do the reverse.
        EXPECT_EQ(be::Get32(m.data() + 20), 0u);
        EXPECT_EQ(Text(m), "Hi");
        EXPECT_EQ(be::Get16(m.data() + 26), 8);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 157)), "00000042");

        MessageView v = DecodeTextMessage(net.Get("text-msg/v0/messages/send?id=1").payload);
        // In the payload 1 means in progress, 2 delivered and 4 failed; 5 marks a received text.
        EXPECT_EQ(v.state, 1);
        EXPECT_EQ(v.text, "Hi");
        EXPECT_EQ(v.to.display, "00000042");
        EXPECT_EQ(v.to.addresses, "analog-unit:42");
        EXPECT_EQ(v.from.display, "self");
        EXPECT_EQ(v.from.addresses, "analog-unit:self");
        // While in progress every POST waits.
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:1", "x")).code, k503);

        // Results: another sub-address, another report kind and result 0
        // change nothing; delivered (3 or 4) -> 2; failed (5) -> 4.
        net.Offer(SendResult(1, 4, 2));
        net.Offer(SendResult(2, 4));
        net.Offer(SendResult(1, 0));
        // Checked after all three offers, so a change by any of them that lasted would show here.
        EXPECT_EQ(API_GetPendingText()->state, API_TEXT_IN_PROGRESS);
        net.Offer(SendResult(1, 4));
        EXPECT_EQ(DecodeTextMessage(net.Get("text-msg/v0/messages/send?id=1").payload).state, 2);
        // Accepted because the first send has been delivered. It takes over the pending place with
        // id 2, which is why id 1 is gone afterwards.
        ASSERT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:43", "again")).code, k201);
        net.Offer(SendResult(1, 5));
        EXPECT_EQ(DecodeTextMessage(net.Get("text-msg/v0/messages/send?id=2").payload).state, 4);
        // Only the pending id answers.
        EXPECT_EQ(net.Get("text-msg/v0/messages/send?id=1").code, k404);
        // A missing id is a bad request, 4.00, while an id that does not match is 4.04.
        EXPECT_EQ(net.Get("text-msg/v0/messages/send").code, k400);
        // As a number this is 2, the pending id; it is refused for its length alone.
        EXPECT_EQ(net.Get("text-msg/v0/messages/send?id=00000000002").code, k404) << "more than 10 characters";
    });
}

TEST(ApiText, RefusedDestinationsLeaveThePendingSend) {
    OnApi([](Net& net, Api&) {
        AnalogChannel(net);
        // Covers schemes that cannot be sent to here, a missing colon, an unknown scheme, a letter
        // in a DMR number and a 15-character address, one more than the 14 that fit the record's
        // address field.
        const char* refused[] = {"p25-unit:1", "analog-all:1", "p25-group:2", "p25-all:", "nocolon", "fax:1",
                                 "dmr-unit:12a", "analog-unit:123456789012345"};
        for (const char* d : refused) {
            EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody(d, "Hi")).code, k400) << d;
        }
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", {}).code, k400) << "empty body";
        // A refused send must not take the pending place, or the valid send below would be
        // answered with 5.03.
        EXPECT_EQ(API_GetPendingText()->state, API_TEXT_NONE);
        EXPECT_TRUE(net.Posted(API_MSG_TEXT_SEND).empty());
        // An analog address may hold more than digits: the '*' passes, unlike the letter in
        // "dmr-unit:12a".
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:1*2", "Hi")).code, k201);
        EXPECT_EQ(net.Posted(API_MSG_TEXT_SEND).size(), 1u);
    });
}

TEST(ApiText, LengthLimits) {
    OnApi([](Net& net, Api&) {
        // Two limits are at work: 128 characters is the fixed ceiling, 100 the reported maximum.
        // The text of 200 is refused, while the text of 128 is accepted and then cut.
        AnalogChannel(net, 100);
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:1", std::string(200, 'a'))).code,
                  k400);
        EXPECT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:1", std::string(128, 'b'))).code,
                  k201);
        auto sent = net.Posted(API_MSG_TEXT_SEND);
        ASSERT_EQ(sent.size(), 1u);
        // The cut shows only in the request: the client got 2.01 for 128 characters, and 100 go
        // out.
        EXPECT_EQ(Text(sent[0]), std::string(100, 'b'));
        // A reported maximum above 128 stays 128.
        net.Offer(Limits(300));
        EXPECT_EQ(API_GetTextMaxLength(), 128u);
    });
}

// DMR schemes: a text-send request on a conventional channel, a dial string
// on the trunked one; the trunked schemes always dial.
TEST(ApiText, RequestsByScheme) {
    OnApi([](Net& net, Api&) {
        // "98314" is the own trunked address, checked as the sender after the loop.
        net.Offer(Limits(100, "98314"));
        const struct {
            uint16_t channel;
            uint32_t kind;
            std::string destination;
            uint16_t number;
            uint32_t send_kind;  // 0x1D54 kind, or the dial plan
            uint32_t value;
        } cases[] = {
            {5, 4, "dmr-unit:1234", API_MSG_TEXT_SEND, 2, 1234},
            {5, 4, "dmr-group:77", API_MSG_TEXT_SEND, 4, 77},
            {API_CHANNEL_TRUNKED, 10, "dmr-unit:1234", API_MSG_DIAL_STRING, 11, 0},
            {API_CHANNEL_TRUNKED, 5, "mpt-1327:2001", API_MSG_DIAL_STRING, 5, 0},
            {API_CHANNEL_TRUNKED, 6, "mpt-1343:2001", API_MSG_DIAL_STRING, 6, 0},
            {API_CHANNEL_TRUNKED, 7, "nokia-ann:2001", API_MSG_DIAL_STRING, 7, 0},
            {API_CHANNEL_TRUNKED, 8, "dmr-tier3:2001", API_MSG_DIAL_STRING, 8, 0},
        };
        // Mirrors the service's numbering, which starts at 1 and rises by one with each accepted
        // send. The dial strings carry it as their tag.
        uint32_t id = 0;
        for (const auto& c : cases) {
            net.Offer(Channel(c.channel, 2));
            net.Offer(Schemes({{c.kind, 1}}));
            ASSERT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody(c.destination, "Hello")).code, k201)
                << c.destination;
            ++id;
            // Exactly one request per round, also when the message number repeats from the round
            // before.
            auto sent = net.Posted(c.number);
            ASSERT_EQ(sent.size(), 1u) << c.destination;
            const Bytes& m = sent[0];
            if (c.number == API_MSG_TEXT_SEND) {
                EXPECT_EQ(be::Get32(m.data() + 16), c.send_kind) << c.destination;
                EXPECT_EQ(be::Get32(m.data() + 20), c.value) << c.destination;
                // The DMR number is in the word at byte 20 instead: 1234 for "dmr-unit:1234".
                EXPECT_EQ(be::Get16(m.data() + 26), 0) << "no destination text";
            } else {
                EXPECT_EQ(m.size(), API_DIAL_STRING_BYTES);
                // A dial string names no channel; the text-send request has the channel number at
                // this place.
                EXPECT_EQ(be::Get16(m.data() + 12), 0xFFFF);
                EXPECT_EQ(be::Get32(m.data() + 16), c.send_kind) << c.destination;
                // The tag must fit one byte and by the remainder stays below 255: the first dial
                // string is send 3 and carries 3, while id 255 would give 0.
                EXPECT_EQ(m[20], id % 255);
                // For "dmr-unit:1234" this gives "*2*Hello*1234": 9 characters up to the last '*'
                // plus 4 digits, so byte 21 holds 13.
                const std::string dial = "*2*Hello*" + c.destination.substr(c.destination.find(':') + 1);
                EXPECT_EQ(m[21], dial.size());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 31)), dial);
            }
            // Dial answers: 11 accepted (unchanged), 18 delivered.
            net.Offer(DialAnswer(static_cast<uint8_t>(id), 11));
            EXPECT_EQ(API_GetPendingText()->state, API_TEXT_IN_PROGRESS);
            net.Offer(DialAnswer(static_cast<uint8_t>(id), 18));
            // The dial answer settles the text-send rounds too. Each round must end settled, as a
            // send still in progress would turn the next POST into 5.03.
            EXPECT_EQ(API_GetPendingText()->state, API_TEXT_DELIVERED);
        }
        // The sender of a trunked scheme is the own trunked address text;
        // any other dial answer fails the send.
        EXPECT_STREQ(API_GetPendingText()->from, "98314");
        ASSERT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("dmr-tier3:1", "x")).code, k201);
        // This is the eighth send, yet the answer is given 0 instead of 8 and still settles it.
        net.Offer(DialAnswer(0, 19));
        EXPECT_EQ(API_GetPendingText()->state, API_TEXT_FAILED);
    });
}

TEST(ApiText, ReceivedTextsAreNumberedStoredAndKeptOverARestart) {
    OnApi([](Net& net, Api& api) {
        AnalogChannel(net);
        EXPECT_TRUE(Ids(net.Get("text-msg/v0/messages/received").payload).empty());
        EXPECT_EQ(net.Get("text-msg/v0/messages/received/latest").code, k205);
        // The arguments are text, sender, destination and channel. An empty destination means this
        // radio and is shown as "self".
        net.Offer(ReceivedText("first", "42", "", kAnalog));
        net.Offer(ReceivedText("second", "43", "1001", kAnalog));
        EXPECT_EQ(Ids(net.Get("text-msg/v0/messages/received").payload), (std::vector<uint32_t>{1, 2}));
        // Lists just the newest id, where the full list runs from oldest to newest.
        EXPECT_EQ(Ids(net.Get("text-msg/v0/messages/received/latest").payload), (std::vector<uint32_t>{2}));
        MessageView v = DecodeTextMessage(net.Get("text-msg/v0/messages/received?id=1").payload);
        EXPECT_EQ(v.state, 5);
        EXPECT_EQ(v.text, "first");
        EXPECT_EQ(v.to.display, "self");
        EXPECT_EQ(v.to.addresses, "analog-unit:self");
        EXPECT_EQ(v.from.display, "42");
        EXPECT_EQ(v.from.addresses, "analog-unit:42");
        v = DecodeTextMessage(net.Get("text-msg/v0/messages/received?id=2").payload);
        EXPECT_EQ(v.to.addresses, "analog-unit:1001");
        EXPECT_EQ(net.Get("text-msg/v0/messages/received?id=3").code, k404);

        // A send in progress, saved with the next received text, counts as
        // failed after a restart; ids go on from the newest stored text.
        ASSERT_EQ(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:42", "Hi")).code, k201);
        net.Offer(ReceivedText("third", "44", "", kAnalog));
        // The store was last written when "third" arrived, after the send had started, so the
        // pending send is part of what is read back. Its result can no longer be followed, hence
        // failed.
        api.Restart();
        EXPECT_EQ(API_GetPendingText()->state, API_TEXT_FAILED);
        EXPECT_EQ(API_GetStoredTextCount(), 3u);
        // The channel, schemes and limit are reported anew before the next send is made.
        AnalogChannel(net);
        EXPECT_EQ(DecodeTextMessage(net.Get("text-msg/v0/messages/send?id=1").payload).state, 4);
        net.Offer(ReceivedText("fourth", "44", "", kAnalog));
        EXPECT_EQ(Ids(net.Get("text-msg/v0/messages/received").payload), (std::vector<uint32_t>{1, 2, 3, 4}));
        // Sends are numbered apart from received texts: the restored send was 1, so this one is 2
        // although the newest received text is already 4.
        EXPECT_EQ(Location(net.Post("text-msg/v0/messages/send", TextSendBody("analog-unit:42", "Hi"))),
                  "text-msg/v0/messages/send?id=2");

        // The eleventh drops the oldest; the count stays 10.
        for (int i = 0; i < 7; ++i) net.Offer(ReceivedText("more", "45", "", kAnalog));
        // Four texts plus seven make eleven, ids 1 to 11. Dropping id 1 leaves 2 to 11, and the
        // numbers of the kept texts do not shift.
        EXPECT_EQ(API_GetStoredTextCount(), 10u);
        std::vector<uint32_t> ids = Ids(net.Get("text-msg/v0/messages/received").payload);
        ASSERT_EQ(ids.size(), 10u);
        EXPECT_EQ(ids.front(), 2u);
        EXPECT_EQ(ids.back(), 11u);
        EXPECT_EQ(net.Get("text-msg/v0/messages/received?id=1").code, k404);
    });
}

TEST(ApiText, ReceivedOnTheTrunkedChannelWithoutSenderIsOutOfFleet) {
    OnApi([](Net& net, Api&) {
        // No scheme or length has been reported, yet the text is stored: receiving does not depend
        // on what the channel offers for sending.
        net.Offer(ReceivedText("hello", "", "", API_CHANNEL_TRUNKED));
        MessageView v = DecodeTextMessage(net.Get("text-msg/v0/messages/received?id=1").payload);
        EXPECT_EQ(v.from.display, "Out of fleet");
        // The address is the scheme name joined to the display text, even when that text is no
        // number.
        EXPECT_EQ(v.from.addresses, "analog-unit:Out of fleet");
        // A stored record with an empty text cannot be encoded: 5.00.
        net.Offer(ReceivedText("", "7", "", kAnalog));
        // The empty text still took id 2; otherwise the answer would be 4.04.
        EXPECT_EQ(net.Get("text-msg/v0/messages/received?id=2").code, k500);
    });
}

// Pins the stored layout byte by byte. Records written earlier are read back through it after a
// restart, so moving a field would misread them.
TEST(ApiText, RecordImageIsBigEndianAtItsOffsets) {
    API_TextRecord r{};
    r.id = 0x01020304;
    r.state = 5;
    // 14 characters fill the field: it runs from byte 8 to byte 22, with the last byte for the
    // terminator.
    std::strcpy(r.to, "12345678901234");
    std::strcpy(r.from, "42");
    std::strcpy(r.text, "Hi");
    r.encoding = 1;
    r.channel = 0xFFFE;
    r.scheme = 3;
    r.unit_word = 2;
    uint8_t image[API_TEXT_RECORD_BYTES];
    API_EncodeTextRecord(&r, image);
    EXPECT_EQ(be::Get32(image), 0x01020304u);
    EXPECT_EQ(be::Get32(image + 4), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 8)), "12345678901234");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 23)), "42");
    // The text field runs from byte 38 up to the word at 168, which leaves room for 128 characters
    // and a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image + 38)), "Hi");
    EXPECT_EQ(be::Get32(image + 168), 1u);
    EXPECT_EQ(be::Get16(image + 172), 0xFFFE);
    // The channel takes bytes 172 and 173; the next word starts at 176, so two bytes lie between
    // them.
    EXPECT_EQ(be::Get32(image + 176), 3u);
    EXPECT_EQ(be::Get32(image + 180), 2u);
    API_TextRecord back{};
    // Reads the same image back, so that a field written and read at different places is noticed.
    API_DecodeTextRecord(image, &back);
    EXPECT_EQ(back.id, r.id);
    EXPECT_STREQ(back.to, r.to);
    EXPECT_STREQ(back.text, r.text);
    EXPECT_EQ(back.channel, r.channel);
}

// Before the API has started its listeners take nothing (no call-message
// is left waiting for modules that are not there).
TEST(ApiText, NothingIsTakenBeforeTheApiStarts) {
    OnApi([](Net& net, Api& api) {
        // Both modules are reset, which leaves the listeners in place with nothing started behind
        // them.
        COAP_ResetForTest();
        API_ResetForTest();
        ASSERT_FALSE(API_IsActive());
        Bytes limits = Limits(100);
        // Offered directly and not through net.Offer, so that RunCalls below can count what the
        // listener itself left in the queue.
        API_OfferMessage(reinterpret_cast<OS_Message*>(limits.data()));
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 0u);
        EXPECT_EQ(API_GetTextMaxLength(), 0u);
        api.Restart();
        // The same report is taken once the API runs, which shows that the earlier one was ignored
        // for its timing and not its content.
        net.Offer(Limits(100));
        EXPECT_EQ(API_GetTextMaxLength(), 100u);
    });
}

}  // namespace

}  // namespace api_text_test
