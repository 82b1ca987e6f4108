// Talk and dialling: the press-to-talk intent of connected equipment
// followed through the radio's indications and the 5 s limit, and dial
// requests turned into the dial request 0x1C3C on the trunked channel of
// the trunked configuration (the DMR network of type 2) and on a
// conventional channel.
#include "api/api_talk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pb_encode.h>

#include "callproc/audio/cp_channel_hooks.h"
#include "storage/db_accessors.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/dial/trkapp_dial_lookups.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_netcache.h"
#include "tests/api/api_voice_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_talk_test {

namespace {

using namespace voicetest;

// The dialling modules keep state outside the fixture, so each test loads the type 2 configuration
// and then resets them one by one. The order matters: resetting before the load would let them
// pick up values from an earlier configuration.
class ApiTalk : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        trkapptest::TrunkedDbFixture::SetUp();
        LoadTrunked(trkapptest::Rows({{0x017300, {2}}}));
        // The trunked dial parser reads this configuration afresh.
        DB_ResetAccessors();
        TRKAPP_DialStringsResetForTest();
        TRKAPP_DialFrontResetForTest();
        TRKAPP_OpsDialResetForTest();
        TRKAPP_PlansResetForTest();
        TRKAPP_ResetBindingForTest();
        TRKAPP_NetCacheResetForTest();
    }
    void TearDown() override {
        // The accessors are reset again, so that nothing they hold from this configuration is
        // carried into the next test.
        DB_ResetAccessors();
        trkapptest::TrunkedDbFixture::TearDown();
    }
};

// Reads the state the way a client does, with a GET, and so checks the resource and its encoding
// too. Where a test must not add an exchange of its own, it calls API_GetTalkState instead.
uint32_t TalkState(Net& net) {
    cw::Message a = Get(net, "voice/v0/talk");
    EXPECT_EQ(a.code, k205);
    return DecodeTalkState(a.payload);
}

// Presses (0) and releases (1) sent since the last call; each follows its
// 0x1CE0 {3, 1}.
std::vector<uint32_t> Ptt(Net& net) {
    const auto prepare = net.Posted(API_MSG_PTT_PREPARE);
    const auto ptt = net.Posted(API_MSG_PTT);
    // The two kinds of message are fetched separately, so this compares how many there are: each
    // press or release needs one prepare message of its own.
    EXPECT_EQ(prepare.size(), ptt.size());
    for (const Bytes& m : prepare) {
        EXPECT_EQ(be::Get32(m.data() + 12), 3u);
        EXPECT_EQ(be::Get16(m.data() + 16), 1u);
    }
    std::vector<uint32_t> out;
    // The word at byte 12 tells a press (0) from a release (1), and the one at 16 names the
    // source. Just the first is returned, so a test can compare a list such as {0} or {1}.
    for (const Bytes& m : ptt) {
        EXPECT_EQ(be::Get32(m.data() + 16), 1u) << "the API as the source";
        out.push_back(be::Get32(m.data() + 12));
    }
    return out;
}

const std::string kIntent = "voice/v0/talk/intent";

TEST_F(ApiTalk, IntentPressesAndReleases) {
    OnApi([](Net& net, Api&) {
        EXPECT_EQ(TalkState(net), API_TALK_IDLE);
        // A DELETE sends a release without asking whether the intent is held, so equipment can
        // make sure the radio is not left pressed.
        EXPECT_EQ(Exchange(net, cw::kDelete, kIntent).code, k202);
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{1})) << "a release even while idle";
        EXPECT_EQ(Exchange(net, cw::kPut, kIntent).code, k201c);
        // The first PUT creates the intent and answers 2.01; the second finds it held and answers
        // 2.04 without pressing again.
        EXPECT_EQ(Exchange(net, cw::kPut, kIntent).code, k204);
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{0})) << "one press";
        EXPECT_EQ(TalkState(net), API_TALK_WAITING);
        Offer(net, TransmitState(1));
        EXPECT_EQ(TalkState(net), API_TALK_WAITING) << "radio state 3 keeps waiting while transmitting";
        // Talking needs both the transmit state and radio state 1. The transmit state came first
        // and was not enough, so this indication completes the pair.
        Offer(net, RadioState(1));
        EXPECT_EQ(TalkState(net), API_TALK_TALKING);
        EXPECT_EQ(Exchange(net, cw::kDelete, kIntent).code, k202);
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{1}));
        EXPECT_EQ(TalkState(net), API_TALK_IDLE);
    });
}

// A Block2 option asking for a block past the talk state's few bytes is
// answered 4.02 by the message layer; the radio goes on answering.
TEST_F(ApiTalk, BlockPastTheStateIsRefused) {
    OnApi([](Net& net, Api&) {
        // The low bits give the block size and the rest the block number. 0x10 asks for block 1 of
        // 16 bytes, 0x16 for block 1 of 1024 bytes and 0xFFF0 for block 4095 of 16 bytes. The
        // state fits in block 0, so all three lie past its end.
        const struct {
            uint32_t block2;  // block number << 4 | size exponent (16 << szx bytes)
            uint8_t code;
        } cases[] = {{0x00, k205}, {0x10, cw::Code(4, 2)}, {0x16, cw::Code(4, 2)}, {0xFFF0, cw::Code(4, 2)}};
        for (const auto& c : cases) {
            // The message id and the token both come from next_id, which is raised afterwards, so
            // the answers of different rounds cannot be mixed up.
            cw::Message m =
                cw::Request(cw::kCon, cw::kGet, net.next_id, {static_cast<uint8_t>(net.next_id)}, "voice/v0/talk");
            ++net.next_id;
            m.options.push_back({cw::kBlock2, cw::UintValue(c.block2)});
            // The request is put on the wire as a UDP packet, so it passes through the same
            // message layer as a real client's and the answer is made there.
            net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
            Pump(net);
            const auto answers = TakeFor(net, kPeerPort);
            ASSERT_EQ(answers.size(), 1u) << c.block2;
            EXPECT_EQ(answers[0].code, c.code) << c.block2;
        }
        // An ordinary GET follows, to show that the refused blocks did not upset the resource.
        EXPECT_EQ(TalkState(net), API_TALK_IDLE);
    });
}

TEST_F(ApiTalk, HeldWithoutTransmissionEndsAfterFiveSeconds) {
    OnApi([](Net& net, Api&) {
        Client client(net);
        // The observation starts before the PUT, so the change at the end of the time limit
        // reaches the client without a request.
        const size_t talk = client.Observe("voice/v0/talk");
        client.Send(cw::kPut, kIntent);
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{0}));
        // The limit is approached from both sides: at 4.9 s the intent is still waiting and
        // nothing was released, and at 5.1 s it has ended and one release was sent.
        client.Advance(4900);
        EXPECT_EQ(API_GetTalkState(), API_TALK_WAITING);
        EXPECT_TRUE(Ptt(net).empty());
        client.Advance(200);
        EXPECT_EQ(API_GetTalkState(), API_TALK_ENDED);
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{1}));
        EXPECT_EQ(DecodeTalkState(client.Responses(talk).back().payload), API_TALK_ENDED) << "observer told";
        // The ended state does not fall back to idle by itself. A new PUT counts as a new intent,
        // 2.01, with no DELETE needed in between.
        client.Advance(6000);
        EXPECT_EQ(TalkState(net), API_TALK_ENDED) << "until the next PUT or DELETE";
        EXPECT_EQ(Exchange(net, cw::kPut, kIntent).code, k201c);
        EXPECT_EQ(TalkState(net), API_TALK_WAITING);
    });
}

TEST_F(ApiTalk, RadioEventsEndTheIntent) {
    OnApi([](Net& net, Api&) {
        const struct {
            const char* what;
            Bytes message;
        } cases[] = {
            {"0x1C17 non-zero", Word12(API_MSG_INTENT_END, API_INTENT_END_BYTES, 1)},
            {"0x1C72 state 2", TransmitState(2)},
            {"0x1C70 fourth word 1",
             [] {
                 // The words start at byte 12, so the fourth is at 12 + 3 * 4 = 24.
                 Bytes m = Indication(API_MSG_CALL_STATE, API_CALL_STATE_BYTES);
                 be::Put32(m.data() + 24, 1);
                 return m;
             }()},
        };
        // Each round begins in the ended state left by the one before, from which a PUT starts a
        // new intent.
        for (const auto& c : cases) {
            ASSERT_EQ(Exchange(net, cw::kPut, kIntent).code, k201c) << c.what;
            // Takes the press out of the list, so that the later check sees the release alone.
            Ptt(net);
            Offer(net, c.message);
            EXPECT_EQ(TalkState(net), API_TALK_ENDED) << c.what;
            EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{1})) << c.what;
        }
        // 0x1C17 with a zero word leaves the intent held.
        ASSERT_EQ(Exchange(net, cw::kPut, kIntent).code, k201c);
        Offer(net, Word12(API_MSG_INTENT_END, API_INTENT_END_BYTES, 0));
        EXPECT_EQ(TalkState(net), API_TALK_WAITING);
    });
}

// Radio state 1 and transmit state 1 are enough for talking in IntentPressesAndReleases. Here the
// radio has said that a call must be set up first, so the same two leave the intent waiting until
// the call is connected.
TEST_F(ApiTalk, SetupNeededWaitsForTheConnection) {
    OnApi([](Net& net, Api&) {
        Offer(net, Word12(API_MSG_SETUP_NEEDED, 36, 1));
        Offer(net, RadioState(3));  // not held: not taken
        ASSERT_EQ(Exchange(net, cw::kPut, kIntent).code, k201c);
        Offer(net, RadioState(1));
        Offer(net, TransmitState(1));
        EXPECT_EQ(TalkState(net), API_TALK_WAITING) << "setup needed, not connected";
        // An outgoing call is set up and connects.
        Offer(net, CurrentChannel(API_CHANNEL_TRUNKED));
        CallSpec call;
        // Key 3 ties the messages together: the call record, the session status that connects the
        // call and the indication that ends it all name this call.
        call.key = 3;
        call.direction = 0;
        call.called = {"", 2002, "", ""};
        Offer(net, CallRecord(call));
        EXPECT_EQ(TalkState(net), API_TALK_WAITING);
        // The connection completes the conditions; radio and transmit state were given earlier and
        // need not be repeated.
        Offer(net, SessionStatus(2, 0, 3));
        EXPECT_EQ(TalkState(net), API_TALK_TALKING);
        Ptt(net);
        // Losing the call ends the intent as the other radio events do, with a release, even
        // though the client still holds it.
        Offer(net, CallEnded(3));
        EXPECT_EQ(TalkState(net), API_TALK_ENDED) << "the call is gone";
        EXPECT_EQ(Ptt(net), (std::vector<uint32_t>{1}));
    });
}

// ---- dialler

bool WriteString(pb_ostream_t* s, const pb_field_t* f, void* const* arg) {
    const auto* text = static_cast<const std::string*>(*arg);
    return pb_encode_tag_for_field(s, f) &&
           pb_encode_string(s, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

// Priority 0 and a false emergency leave their fields out of the message, so the plain cases test
// a request that does not mention them. The address is read while pb_encode runs, and the buffer
// is then cut to the bytes written.
Bytes Dial(const std::string& address, uint32_t priority = 0, bool emergency = false) {
    DialRequest r = DialRequest_init_zero;
    r.address.funcs.encode = WriteString;
    r.address.arg = const_cast<std::string*>(&address);
    r.has_priority = priority != 0;
    r.priority = priority;
    r.has_emergency = emergency;
    r.emergency = emergency;
    Bytes out(256);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, DialRequest_fields, &r));
    out.resize(s.bytes_written);
    return out;
}

struct Posted {
    uint32_t kind = 0;
    uint8_t sequence = 0;
    std::string dial;
};
// Takes the dial requests posted so far and checks what they have in common: size, both
// sub-addresses and the current channel. What differs between tests is returned, including the
// sequence number, which the radio's answer has to repeat.
std::vector<Posted> Dials(Net& net) {
    std::vector<Posted> out;
    for (const Bytes& m : net.Posted(API_MSG_VOICE_DIAL)) {
        EXPECT_EQ(m.size(), API_VOICE_DIAL_BYTES);
        EXPECT_EQ(m[9], API_VOICE_SUB_ADDRESS);
        EXPECT_EQ(m[11], API_VOICE_SUB_ADDRESS);
        EXPECT_EQ(be::Get16(m.data() + 12), CP_GetCurrentChannel());
        Posted p;
        p.kind = be::Get32(m.data() + 16);
        p.sequence = m[20];
        // The text is read up to its terminating zero and then compared with the length in byte
        // 21, so the two ways of marking its end must agree.
        p.dial = std::string(reinterpret_cast<const char*>(m.data() + 31));
        EXPECT_EQ(m[21], p.dial.size());
        out.push_back(p);
    }
    return out;
}

// An answer for one dial: the sequence number at byte 12 picks the dial and the result is at 16.
// Another sub-address makes it an answer for some other requester.
Bytes DialAnswerFor(uint8_t sequence, uint32_t result, uint8_t sub = API_VOICE_SUB_ADDRESS) {
    Bytes m = Indication(API_MSG_VOICE_DIAL_ANSWER, API_VOICE_DIAL_ANSWER_BYTES, sub);
    m[8] = OS_GetLocalNodeId();
    m[12] = sequence;
    be::Put32(m.data() + 16, result);
    return m;
}

const std::string kDialler = "voice/v0/dialler";

// The current channel call processing reports (no hook left by other boots).
void UseChannel(uint16_t channel) {
    CP_InitChannelHooks();
    CP_SetDefaultChannel(channel);
}

TEST_F(ApiTalk, TrunkedDialStrings) {
    OnApi([](Net& net, Api&) {
        UseChannel(API_CHANNEL_TRUNKED);
        Client client(net);
        // The parts go in front of the number: "*85*" for priority 5 and "1*" for a group, giving
        // "*85*1*123", or "*1*123" without a priority. An emergency puts "*9*" there instead of
        // the priority, so the last case shows nothing of its priority 9. A unit without either is
        // dialled as its bare number.
        const struct {
            std::string address;
            uint32_t priority;
            bool emergency;
            std::string dial;
        } cases[] = {
            {"dmr-group:123", 0, false, "*1*123"},   {"dmr-group:123", 5, false, "*85*1*123"},
            {"dmr-group:123", 0, true, "*9*1*123"},  {"dmr-unit:123", 5, false, "*85*123"},
            {"dmr-unit:123", 0, false, "123"},       {"dmr-unit:123", 9, true, "*9*123"},
        };
        for (const auto& c : cases) {
            const Bytes body = Dial(c.address, c.priority, c.emergency);
            const size_t x = client.Send(cw::kPost, kDialler, body);
            // The POST is held back until the radio has answered, because its code depends on the
            // result.
            EXPECT_TRUE(client.Responses(x).empty())
                << "waits for the radio's answer: " << (client.Responses(x).empty() ? 0 : client.Responses(x)[0].code);
            const auto dials = Dials(net);
            ASSERT_EQ(dials.size(), 1u) << c.address;
            EXPECT_EQ(dials[0].kind, 10u);
            EXPECT_EQ(dials[0].dial, c.dial) << c.address << " " << c.priority;
            Offer(net, DialAnswerFor(dials[0].sequence, 11));
            // The held request is tried again about once a second, so the answer offered above
            // reaches the client within this time.
            client.Advance(3000);
            ASSERT_EQ(client.Responses(x).size(), 1u) << c.address;
            EXPECT_EQ(client.Responses(x)[0].code, k201c);
            // The dial must be given up once its answer is taken, or the next case, with another
            // payload, would get 5.03.
            EXPECT_EQ(API_GetPendingDialSequence(), API_DIAL_NONE_PENDING);
        }
        // In turn: a letter in the number, a scheme of conventional channels, an address without a
        // number and a scheme of another system.
        for (const char* refused : {"dmr-unit:12a", "dtmf:123", "dmr-group", "p25-unit:123"}) {
            EXPECT_EQ(Post(net, kDialler, Dial(refused)).code, k400) << refused;
        }
        // One above the highest priority; 9 itself is accepted in the table above.
        EXPECT_EQ(Post(net, kDialler, Dial("dmr-unit:123", 10)).code, k400) << "priority above 9";
        EXPECT_EQ(Post(net, kDialler, Bytes{0xFF, 0x01}).code, k400) << "undecodable";
        EXPECT_TRUE(Dials(net).empty());
    });
}

TEST_F(ApiTalk, ConventionalDialSchemes) {
    OnApi([](Net& net, Api&) {
        UseChannel(0);
        Client client(net);
        // DTMF digits include star and hash, and they are passed on as they stand, with no prefix.
        const size_t x = client.Send(cw::kPost, kDialler, Dial("dtmf:12*#"));
        auto dials = Dials(net);
        ASSERT_EQ(dials.size(), 1u);
        EXPECT_EQ(dials[0].kind, 1u);
        EXPECT_EQ(dials[0].dial, "12*#");
        // Result 3 ends the dial as a failure. It also frees the place, so the P25 dial further
        // down is accepted.
        Offer(net, DialAnswerFor(dials[0].sequence, 3));
        client.Advance(3000);
        ASSERT_EQ(client.Responses(x).size(), 1u);
        EXPECT_EQ(client.Responses(x)[0].code, k503) << "only result 11 is taken";
        // A letter is no DTMF digit here, and the other two schemes do not fit this channel,
        // although groups could be dialled on the trunked one.
        for (const char* refused : {"dtmf:12a", "mpt-1327:123", "dmr-group:123"}) {
            EXPECT_EQ(Post(net, kDialler, Dial(refused)).code, k400) << refused;
        }
        // The request goes out at once, so its plan 3 and bare number can be checked without
        // waiting for an answer.
        const size_t unit = client.Send(cw::kPost, kDialler, Dial("p25-unit:4711"));
        dials = Dials(net);
        ASSERT_EQ(dials.size(), 1u);
        EXPECT_EQ(dials[0].kind, 3u);
        EXPECT_EQ(dials[0].dial, "4711");
        (void)unit;
    });
}

// There is one place for a pending dial, held by its payload. The test runs through what does not
// free it: another payload, foreign answers and the client's own time limit.
TEST_F(ApiTalk, OnePendingDialAndItsAnswer) {
    OnApi([](Net& net, Api&) {
        UseChannel(API_CHANNEL_TRUNKED);
        Client client(net);
        const Bytes body = Dial("dmr-unit:123");
        const size_t x = client.Send(cw::kPost, kDialler, body);
        const uint8_t sequence = Dials(net).at(0).sequence;
        EXPECT_EQ(Post(net, kDialler, Dial("dmr-unit:124")).code, k503) << "another payload while pending";
        Offer(net, DialAnswerFor(static_cast<uint8_t>(sequence + 1), 11));  // another sequence number
        Offer(net, DialAnswerFor(sequence, 11, 6));                            // another sub-address
        client.Advance(1000);
        EXPECT_TRUE(client.Responses(x).empty());
        // The client gives up: the CoAP layer answers 5.03 after 30 s; the
        // dial stays pending until the same payload is posted again.
        client.Advance(31000);
        ASSERT_EQ(client.Responses(x).size(), 1u);
        EXPECT_EQ(client.Responses(x)[0].code, k503);
        // The 5.03 was made by the message layer on time-out, so the dialler still holds the dial,
        // and another payload is refused as before.
        EXPECT_EQ(API_GetPendingDialSequence(), sequence);
        EXPECT_EQ(Post(net, kDialler, Dial("dmr-unit:124")).code, k503);
        // No request is waiting when this answer arrives. The result is kept until the same
        // payload is posted again, which then gets 2.01 and clears the pending dial.
        Offer(net, DialAnswerFor(sequence, 11));
        EXPECT_EQ(Post(net, kDialler, body).code, k201c) << "the same payload takes the answer";
        EXPECT_EQ(API_GetPendingDialSequence(), API_DIAL_NONE_PENDING);
    });
}

TEST_F(ApiTalk, SequenceNumbersWrapAfter254) {
    OnApi([](Net& net, Api&) {
        UseChannel(API_CHANNEL_TRUNKED);
        std::vector<uint8_t> seen;
        Client client(net);
        // 257 rounds reach two numbers past the wrap: rounds 0 to 254 use their own number, round
        // 255 uses 0 again and round 256 uses 1.
        for (uint32_t n = 0; n < 257; ++n) {
            const size_t x = client.Send(cw::kPost, kDialler, Dial("dmr-unit:123"));
            const uint8_t sequence = Dials(net).at(0).sequence;
            seen.push_back(sequence);
            // Each dial has to be answered and its answer taken before the next round. The payload
            // is the same every time, so a POST made while one is pending would count as a repeat
            // and get no new number.
            Offer(net, DialAnswerFor(sequence, 11));
            client.Advance(2000);  // the postponed request runs again about each second
            ASSERT_EQ(client.Responses(x).size(), 1u) << n;
            EXPECT_EQ(client.Responses(x)[0].code, k201c);
        }
        EXPECT_EQ(seen[0], 0);
        EXPECT_EQ(seen[254], 254);
        EXPECT_EQ(seen[255], 0) << "255 means none pending";
        EXPECT_EQ(seen[256], 1);
    });
}

TEST_F(ApiTalk, DialSchemesOfTheRadio) {
    OnApi([](Net& net, Api&) {
        // The list comes from the radio, so there is nothing to offer until its indication has
        // arrived.
        EXPECT_EQ(Get(net, kDialler).code, k503) << "no schemes yet";
        Bytes m = Indication(API_MSG_DIAL_SCHEMES, API_DIAL_SCHEMES_BYTES);
        const uint32_t codes[] = {1, 2, 10, 8, 9};
        // The count is at byte 12 and the entries follow from 16, 8 bytes apart with the code in
        // the first four, so the fifth code is at 48.
        m[12] = 5;
        for (uint32_t i = 0; i < 5; ++i) be::Put32(m.data() + 16 + i * 8, codes[i]);
        Offer(net, m);
        cw::Message a = Get(net, kDialler);
        ASSERT_EQ(a.code, k205);
        std::string listed;
        DialSchemes s = DialSchemes_init_zero;
        s.schemes.funcs.decode = ReadText;
        s.schemes.arg = &listed;
        pb_istream_t in = pb_istream_from_buffer(a.payload.data(), a.payload.size());
        EXPECT_TRUE(pb_decode(&in, DialSchemes_fields, &s));
        // One code can stand for several names or none: 1 gives "dtmf", 10 gives both DMR schemes
        // and 8 gives "dmr-tier3", while 2 and 9 add nothing. The names keep the order of the
        // codes.
        EXPECT_EQ(listed, "dtmf|dmr-unit|dmr-group|dmr-tier3");
    });
}

}  // namespace

}  // namespace api_talk_test
