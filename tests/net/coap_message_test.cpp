// CoAP messages: the parser against crafted datagrams, the serialiser
// against the host's independent codec and golden bytes, tokens echoed as
// received, option order and encodings, query values and decimals, and
// block-wise payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "tests/net/coap_support.h"

namespace coap_message_test {

namespace {

using namespace coaptest;

// Sizes the buffer from COAP_EstimateSize before writing, so tests that serialise through here
// also check that the estimate is exact. The check is non-fatal: the buffer is then cut to the
// returned count, and the caller still gets bytes to compare. The message is passed as non-const;
// for an empty message the tests expect payload_length to be 0 afterwards.
Bytes Serialize(COAP_Message* m) {
    Bytes b(COAP_EstimateSize(m));
    const uint32_t n = COAP_SerializeMessage(m, b.data());
    EXPECT_EQ(n, b.size()) << "estimate and serialised size differ";
    b.resize(n);
    return b;
}

// Builds a datagram from raw bytes without either codec, so malformed input can be expressed. b0
// packs version (2 bits), type (2 bits) and token length (4 bits): 0x40 is version 1, CON, no
// token, and 0x60 is the same as an ACK. The message id is fixed at 0x1234; token, options, marker
// and payload all go in rest, and nothing checks that they agree with b0.
Bytes Header(uint8_t b0, uint8_t code, std::initializer_list<uint8_t> rest = {}) {
    Bytes d;
    d.reserve(4 + rest.size());
    for (uint8_t b : {b0, code, uint8_t{0x12}, uint8_t{0x34}}) d.push_back(b);
    for (uint8_t b : rest) d.push_back(b);
    return d;
}

// One datagram and the exact parser result it must give. A result of COAP_OK also means that a
// message must come back; with another result the handle must stay null.
struct ParseCase {
    const char* name;
    Bytes datagram;
    int32_t result;
};

// Pairs each limit with a neighbour on its other side where it can: token length 8 and 9, payload
// 1024 and 1025, option length 1034 and 1035. The oversized inputs are complete datagrams, so they
// are refused for the limit and not for missing bytes. The code byte holds the class in its top
// three bits: 0x20 is class 1, 0xA3 class 5 and 0xC0 class 6.
TEST(CoapParse, ResultsOfCraftedDatagrams) {
    // Four header bytes and the 0xFF marker come first, so the resize adds exactly 1024 bytes of
    // payload behind them.
    Bytes payload1024 = Header(0x40, 0x45, {0xFF});
    payload1024.resize(payload1024.size() + 1024, 0xAB);
    Bytes payload1025 = payload1024;
    payload1025.push_back(0xAB);
    // Uri-Path with a two-byte extended length: 269 + 0x02FD = 1034, + 0x02FE = 1035.
    Bytes long1034 = Header(0x40, 0x01, {0xBE, 0x02, 0xFD});
    // The value really has the length its extension announces. Without these bytes the 1034 case
    // would fail as a value running past the end.
    long1034.resize(long1034.size() + 1034, 'a');
    Bytes long1035 = Header(0x40, 0x01, {0xBE, 0x02, 0xFE});
    long1035.resize(long1035.size() + 1035, 'a');
    const ParseCase cases[] = {
        {"4 bytes, no token", Header(0x40, 0x01), COAP_OK},
        {"3 bytes", {0x40, 0x01, 0x00}, COAP_PARSE_DATAGRAM_TOO_SHORT},
        {"version 2", Header(0x80, 0x01), COAP_PARSE_UNKOWN_COAP_VERSION},
        {"version 0", Header(0x00, 0x01), COAP_PARSE_UNKOWN_COAP_VERSION},
        {"token length 1 in 4 bytes", Header(0x41, 0x01), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"token length 9", Header(0x49, 0x01, {1, 2, 3, 4, 5, 6, 7, 8, 9}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"token length 8", Header(0x48, 0x01, {1, 2, 3, 4, 5, 6, 7, 8}), COAP_OK},
        {"code class 1", Header(0x40, 0x20), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"code class 6", Header(0x40, 0xC0), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"code class 7", Header(0x40, 0xFF), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"code class 5", Header(0x40, 0xA3), COAP_OK},
        {"empty message, header alone", Header(0x60, 0x00), COAP_OK},
        {"empty message with a token", Header(0x41, 0x00, {0x12}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"empty message with an option", Header(0x60, 0x00, {0xB1, 'a'}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"empty message with a payload", Header(0x50, 0x00, {0xFF, 0x01}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"delta nibble 15", Header(0x40, 0x01, {0xF0}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"length nibble 15", Header(0x40, 0x01, {0xBF}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"marker without payload", Header(0x40, 0x45, {0xFF}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"value past the end", Header(0x40, 0x01, {0xB4, 't', 'i'}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"extension past the end", Header(0x40, 0x01, {0xBE, 0x01}), COAP_PARSE_MESSAGE_FORMAT_ERROR},
        {"payload 1024", payload1024, COAP_OK},
        {"payload 1025", payload1025, COAP_PARSE_TOO_MUCH_PAYLOAD},
        {"option length 1034", long1034, COAP_OK},
        {"option length 1035", long1035, COAP_PARSE_MESSAGE_FORMAT_ERROR},
    };
    OnLayer([&] {
        for (const ParseCase& c : cases) {
            // Starts null for each case, so the check below can tell whether the parser handed out
            // a message.
            COAP_Message* m = nullptr;
            EXPECT_EQ(COAP_ParseDatagram(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()), &m), c.result)
                << c.name;
            EXPECT_EQ(m != nullptr, c.result == COAP_OK) << c.name;
            // Runs for failed parses too: freeing a null handle does nothing, and a real one is
            // cleared, so the handle is null either way.
            COAP_FreeMessage(&m);
            EXPECT_EQ(m, nullptr);
        }
    });
}

// Reads one datagram field by field, then serialises it back to the same bytes. 0x41 is version 1,
// CON, one token byte. 0xb4 is option delta 11 (Uri-Path) with 4 bytes, and 0x02 is delta 0 with 2
// bytes, a second Uri-Path segment. 0xFF ends the options, leaving "hi" as the payload.
TEST(CoapParse, FieldsOfAGoldenRequest) {
    OnLayer([] {
        // CON GET time/v0, id 0x2a32, token 01; then Observe 0 and a payload.
        const Bytes d = {0x41, 0x01, 0x2a, 0x32, 0x01, 0xb4, 't', 'i', 'm', 'e', 0x02, 'v', '0',
                         0xFF, 'h', 'i'};
        COAP_Message* m = nullptr;
        ASSERT_EQ(COAP_ParseDatagram(d.data(), static_cast<uint32_t>(d.size()), &m), COAP_OK);
        EXPECT_EQ(m->type, COAP_TYPE_CON);
        EXPECT_EQ(m->code, COAP_METHOD_GET);
        EXPECT_EQ(m->message_id, 0x2a32);
        EXPECT_EQ(m->token, 1u);
        EXPECT_EQ(m->token_length, 1);
        // Fatal, unlike the checks around it, because the memcmp below reads two bytes of the
        // payload.
        ASSERT_EQ(m->payload_length, 2);
        EXPECT_EQ(std::memcmp(m->payload, "hi", 2), 0);
        // A list built from a null head, separate from the message, so it needs its own free.
        // Comparing lists checks the segments without relying on how the options are stored.
        COAP_Option* want = nullptr;
        COAP_AddUriPath(&want, "time/v0");
        EXPECT_TRUE(COAP_UriPathEqual(m->options, want));
        COAP_FreeOptions(&want);
        EXPECT_TRUE(COAP_IsRequest(m));
        // Serialised again it is the same datagram.
        EXPECT_EQ(Serialize(m), d);
        COAP_FreeMessage(&m);
    });
}

// Both codecs are held to the same literal bytes, so an error they shared could not pass by mere
// agreement. The host codec takes the token as bytes, {0x01}, while COAP_NewMessage takes it as
// the number 1.
TEST(CoapSerialize, GoldenGetOfTimeFromBothCodecs) {
    const Bytes golden = {0x41, 0x01, 0x2a, 0x32, 0x01, 0xb4, 0x74, 0x69, 0x6d, 0x65, 0x02, 0x76, 0x30};
    EXPECT_EQ(cw::Encode(cw::Request(cw::kCon, cw::kGet, 0x2a32, {0x01}, "time/v0")), golden);
    OnLayer([&] {
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 0x2a32, nullptr, 0, 0, 1);
        ASSERT_EQ(COAP_AddUriPath(&m->options, "time/v0"), COAP_OK);
        EXPECT_EQ(Serialize(m), golden);
        COAP_FreeMessage(&m);
    });
}

// An option goes on the wire as its distance from the previous number, which cannot be negative,
// so the list has to be ascending. Equal numbers must keep their insertion order because repeated
// options form a sequence, such as the segments of a path. Here "b=2" was added before "a=1" and
// must stay first, so sorting by value would fail.
TEST(CoapSerialize, OptionsAscendingEqualNumbersInInsertionOrder) {
    OnLayer([] {
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_NON, COAP_CODE_205_CONTENT, 7, nullptr, 0, 0, 0);
        COAP_AddOption(&m->options, 15, "b=2", 3);
        COAP_AddOption(&m->options, 11, "x", 1);
        COAP_AddOption(&m->options, 15, "a=1", 3);
        COAP_AddOption(&m->options, 11, "y", 1);
        COAP_SetContentFormat(m, 42);
        Message read;
        ASSERT_TRUE(cw::Decode(Serialize(m), &read));
        ASSERT_EQ(read.options.size(), 5u);
        const std::vector<std::pair<uint16_t, std::string>> want = {
            {11, "x"}, {11, "y"}, {12, "*"}, {15, "b=2"}, {15, "a=1"}};
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(read.options[i].number, want[i].first) << i;
            // The content format is a number and is compared as a raw byte after the loop, so its
            // entry in want only holds the position.
            if (want[i].first != 12) {
                EXPECT_EQ(std::string(read.options[i].value.begin(), read.options[i].value.end()), want[i].second);
            }
        }
        EXPECT_EQ(read.options[2].value, Bytes{42});
        COAP_FreeMessage(&m);
    });
}

// Covers the three encodings of a nibble. Up to 12 the value stands in the nibble itself; 13 adds
// one byte holding value - 13; 14 adds two bytes holding value - 269. So length 268 gives 0xBD
// 0xFF (268 - 13 = 255), and 269 is the first to need two bytes, both 0. Numbers 60 and 300 put
// the delta through the same steps.
TEST(CoapSerialize, OptionLengthAndDeltaExtensions) {
    struct Case {
        uint16_t number;
        uint16_t length;
        Bytes head;  // the option's header bytes on the wire
    };
    const Case cases[] = {
        {11, 12, {0xBC}},
        {11, 13, {0xBD, 0x00}},
        {11, 268, {0xBD, 0xFF}},
        {11, 269, {0xBE, 0x00, 0x00}},
        {60, 1, {0xD1, 60 - 13}},
        {300, 0, {0xE0, 0x00, 300 - 269}},
    };
    OnLayer([&] {
        for (const Case& c : cases) {
            COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 1, nullptr, 0, 0, 0);
            const Bytes value(c.length, 'v');
            COAP_AddOption(&m->options, c.number, value.data(), c.length);
            const Bytes d = Serialize(m);
            // Offset 4 skips the fixed header. It is right only because the message has token 0,
            // which takes no bytes on the wire.
            EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 4 + static_cast<long>(c.head.size())), c.head)
                << c.number << "/" << c.length;
            Message read;
            ASSERT_TRUE(cw::Decode(d, &read));
            ASSERT_EQ(read.options.size(), 1u);
            EXPECT_EQ(read.options[0], (cw::Option{c.number, value}));
            COAP_FreeMessage(&m);
        }
    });
}

// Numbers are written big-endian in the fewest bytes, so 0 is an option with an empty value, not a
// missing option, and 300 becomes {1, 44} (256 + 44). Observe holds 24 bits: 0x1123456 loses its
// top byte and reads back as 0x123456.
TEST(CoapSerialize, ContentFormatAndObserveValueWidths) {
    struct Case {
        uint32_t value;
        Bytes wire;
    };
    const Case formats[] = {{0, {}}, {42, {42}}, {255, {255}}, {256, {1, 0}}, {65535, {0xFF, 0xFF}}};
    const Case observes[] = {{0, {}}, {1, {1}}, {300, {1, 44}}, {0x123456, {0x12, 0x34, 0x56}},
                             {0x1123456, {0x12, 0x34, 0x56}}};
    OnLayer([&] {
        for (const Case& c : formats) {
            COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 0, 0);
            // Set twice on purpose: the second call must replace the first value. If it added
            // another option, Values would return two entries and the comparison with one would
            // fail.
            COAP_SetContentFormat(m, 7);
            COAP_SetContentFormat(m, static_cast<uint16_t>(c.value));
            Message read;
            ASSERT_TRUE(cw::Decode(Serialize(m), &read));
            EXPECT_EQ(read.Values(cw::kContentFormat), std::vector<Bytes>{c.wire}) << c.value;
            COAP_FreeMessage(&m);
        }
        for (const Case& c : observes) {
            COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 0, 0);
            // The same replacement check for Observe, with 99 as the value that must disappear.
            COAP_ReplaceObserveOption(m, 99);
            COAP_ReplaceObserveOption(m, c.value);
            Message read;
            ASSERT_TRUE(cw::Decode(Serialize(m), &read));
            EXPECT_EQ(read.Values(cw::kObserve), std::vector<Bytes>{c.wire}) << c.value;
            uint32_t back = 0;
            EXPECT_EQ(COAP_GetObserveValue(m, &back), COAP_OK);
            EXPECT_EQ(back, c.value & 0xFFFFFF);
            COAP_FreeMessage(&m);
        }
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 0, 0);
        uint32_t v = 0;
        // A missing option gives 1, which differs from the error for a present but malformed one:
        // four bytes is more than the 24-bit value allows. Removal likewise returns 0 when it took
        // an option out and 1 when none was left.
        EXPECT_EQ(COAP_GetObserveValue(m, &v), 1);
        COAP_AddOption(&m->options, COAP_OPTION_OBSERVE, "\1\2\3\4", 4);
        EXPECT_EQ(COAP_GetObserveValue(m, &v), COAP_ERR_BAD_OBSERVE);
        EXPECT_EQ(COAP_RemoveObserveOption(m), 0);
        EXPECT_EQ(COAP_RemoveObserveOption(m), 1);
        COAP_FreeMessage(&m);
    });
}

// Received tokens go back with exactly their bytes, a trailing 0 included;
// the radio's own tokens are written in the fewest bytes.
TEST(CoapSerialize, TokensEchoedAsReceivedOwnTokensShortest) {
    // A token is kept as a number whose lowest byte is first on the wire, plus a length. {0x12,
    // 0x00} and {0x12} are both the number 0x12, so only the stored length can bring the trailing
    // 0 back. The empty token and the full 8 bytes are the two ends of the range.
    const std::vector<Bytes> received = {{0x12, 0x00}, {0x00}, {0x01, 0x00}, {}, {1, 2, 3, 4, 5, 6, 7, 0}};
    OnLayer([&] {
        for (const Bytes& token : received) {
            const Bytes d = cw::Encode(Get("a", 9, token));
            COAP_Message* rq = nullptr;
            ASSERT_EQ(COAP_ParseDatagram(d.data(), static_cast<uint32_t>(d.size()), &rq), COAP_OK);
            // The response takes its token, token length and message id from the request, and a
            // CON request is answered as an ACK.
            COAP_Message* rs = COAP_NewResponse(rq, COAP_CODE_205_CONTENT, 0);
            Message read;
            ASSERT_TRUE(cw::Decode(Serialize(rs), &read));
            EXPECT_EQ(read.token, token);
            EXPECT_EQ(read.type, cw::kAck);
            EXPECT_EQ(read.id, 9);
            EXPECT_TRUE(COAP_TokenEqual(rq, rs));
            COAP_FreeMessage(&rs);
            COAP_FreeMessage(&rq);
        }
        // These are absolute counter values, so a COAP_NextToken or COAP_NextMessageId call added
        // earlier in this body would shift them.
        EXPECT_EQ(COAP_NextToken(), 251u);
        EXPECT_EQ(COAP_NextToken(), 252u);
        EXPECT_EQ(COAP_NextMessageId(), 1);
        struct Own {
            uint64_t token;
            Bytes wire;
        };
        // Here the length is derived from the number: 0 gives no bytes, and 256 gives {0x00,
        // 0x01}, where the leading 0 is the low byte and has to stay.
        const Own own[] = {{0, {}}, {251, {251}}, {256, {0x00, 0x01}}, {0x0102030405060708ull, {8, 7, 6, 5, 4, 3, 2, 1}}};
        for (const Own& o : own) {
            COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 1, nullptr, 0, 0, o.token);
            Message read;
            ASSERT_TRUE(cw::Decode(Serialize(m), &read));
            EXPECT_EQ(read.token, o.wire) << o.token;
            COAP_FreeMessage(&m);
        }
        // Equal numbers of different lengths are different tokens.
        COAP_Message* a = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 1, nullptr, 0, 0, 0x12);
        COAP_Message* b = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 1, nullptr, 0, 0, 0x12);
        // Makes b the token {0x12, 0x00} while a stays {0x12}; the numbers still match, so the
        // comparison must look at the length as well.
        b->token_length = 2;
        EXPECT_FALSE(COAP_TokenEqual(a, b));
        COAP_FreeMessage(&a);
        COAP_FreeMessage(&b);
    });
}

// A message with code 0 is the bare four-byte header. The token 0x77 and the payload "xy" are
// given here to show that they are left out, and the message itself ends with payload_length 0.
// The parser refuses empty messages that carry more than the header.
TEST(CoapSerialize, EmptyMessageLeavesOutTokenAndPayload) {
    OnLayer([] {
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_EMPTY, 0x0102, "xy", 2, 2, 0x77);
        EXPECT_EQ(Serialize(m), (Bytes{0x60, 0x00, 0x01, 0x02}));
        EXPECT_EQ(m->payload_length, 0);
        COAP_FreeMessage(&m);
    });
}

// Takes one message through its payload storage: 3 bytes in the 4-byte buffer it was created with,
// a separate buffer for 600 bytes, a shorter text, then no payload at all. The order matters,
// since each step starts from the buffer the previous one left.
TEST(CoapMessage, PayloadBuffersGrowAndShrink) {
    OnLayer([] {
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_NON, COAP_CODE_205_CONTENT, 1, "abc", 3, 4, 0);
        EXPECT_EQ(m->separate_buffer, 0);
        // Creation does not enlarge the buffer to fit: 5 bytes for a buffer of 4 gives null. Only
        // setting a payload later can grow it.
        EXPECT_EQ(COAP_NewMessage(COAP_TYPE_NON, 0, 1, "abcde", 5, 4, 0), nullptr);
        const Bytes big(600, 'z');
        EXPECT_EQ(COAP_SetPayloadBytes(m, big.data(), 600), COAP_OK);
        EXPECT_EQ(m->separate_buffer, 1);
        EXPECT_EQ(m->payload_buffer_size, 600);
        EXPECT_EQ(COAP_SetPayloadText(m, "hello"), COAP_OK);
        EXPECT_EQ(m->payload_length, 5);
        EXPECT_EQ(std::memcmp(m->payload, "hello", 5), 0);
        const Bytes too_big(1025, 'z');
        // 1024 bytes is the limit for outgoing payloads, as it is for the parser, so one more is
        // refused even though no allocation has to fail.
        EXPECT_EQ(COAP_SetPayloadBytes(m, too_big.data(), 1025), COAP_ERR_OUT_OF_MEMORY);
        // A null payload of length 0 is the way to clear: it gives up the separate buffer. The
        // message must stay usable, which the next text shows.
        EXPECT_EQ(COAP_SetPayloadBytes(m, nullptr, 0), COAP_OK);
        EXPECT_EQ(m->separate_buffer, 0);
        EXPECT_EQ(m->payload_length, 0);
        EXPECT_EQ(COAP_SetPayloadText(m, "again"), COAP_OK);
        COAP_FreeMessage(&m);
        COAP_FreeMessage(&m);  // a cleared handle does nothing
        COAP_FreeMessage(nullptr);
    });
}

// One string fills both path and query options. A slash or a space separates segments, and empty
// segments or query parts are skipped: "text-msg//v0 messages/send" gives four segments, and
// "id=17&x&&y=2" gives three queries.
TEST(CoapOptions, PathsQueriesAndLocations) {
    OnLayer([] {
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_POST, 1, nullptr, 0, 0, 0);
        EXPECT_EQ(COAP_AddUriPath(&m->options, "text-msg//v0 messages/send?id=17&x&&y=2"), COAP_OK);
        EXPECT_EQ(COAP_AddUriPath(&m->options, nullptr), COAP_ERR_ARGUMENT);
        Message read;
        ASSERT_TRUE(cw::Decode(Serialize(m), &read));
        EXPECT_EQ(read.Path(), "text-msg/v0/messages/send");
        EXPECT_EQ(read.Values(cw::kUriQuery), (std::vector<Bytes>{{'i', 'd', '=', '1', '7'}, {'x'}, {'y', '=', '2'}}));
        EXPECT_TRUE(COAP_HasUriQuery(m->options));
        EXPECT_FALSE(COAP_HasObserve(m->options));

        uint8_t length = 0;
        // The prefix includes the "=". The value comes back as a pointer with a length, and both
        // are needed to read it, here and in COAP_ParseDecimal.
        const uint8_t* v = COAP_GetQueryValue(m, "id=", &length);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), length), "17");
        EXPECT_EQ(COAP_ParseDecimal(reinterpret_cast<const char*>(v), length), 17u);
        EXPECT_EQ(COAP_GetQueryValue(m, "x", &length), nullptr);  // no value after the prefix
        EXPECT_EQ(COAP_GetQueryValue(m, "z=", &length), nullptr);

        // Location options are added next to the Uri options already present, under their own
        // numbers: four path segments and one query. The removal below takes out all four kinds,
        // which is why the list ends up null.
        COAP_AddLocationPath(m, "status-msg/v0/messages/send?id=3");
        ASSERT_TRUE(cw::Decode(Serialize(m), &read));
        EXPECT_EQ(read.Values(cw::kLocationPath).size(), 4u);
        EXPECT_EQ(read.Values(cw::kLocationQuery), (std::vector<Bytes>{{'i', 'd', '=', '3'}}));
        COAP_RemovePathOptions(m);
        EXPECT_EQ(m->options, nullptr);
        COAP_FreeMessage(&m);

        // "id=" with nothing behind it is no value.
        COAP_Message* q = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 1, nullptr, 0, 0, 0);
        COAP_AddUriPath(&q->options, "a?id=");
        EXPECT_EQ(COAP_GetQueryValue(q, "id=", &length), nullptr);
        COAP_FreeMessage(&q);

        COAP_Option* a = nullptr;
        COAP_Option* b = nullptr;
        // Two null lists count as the same, empty path. Below, the query "q=1" is ignored and only
        // the segments are compared, until "z" makes b one segment longer.
        EXPECT_TRUE(COAP_UriPathEqual(a, b));
        COAP_AddUriPath(&a, "x/y?q=1");
        COAP_AddUriPath(&b, "x/y");
        EXPECT_TRUE(COAP_UriPathEqual(a, b));
        COAP_AddUriPath(&b, "z");
        EXPECT_FALSE(COAP_UriPathEqual(a, b));
        COAP_FreeOptions(&a);
        COAP_FreeOptions(&b);
    });
}

// Failure is reported as 0, so a caller cannot tell "0" from bad input. The largest 32-bit value,
// 4294967295, is accepted and one more gives 0 instead of wrapping. Length is limited as well: ten
// digits with leading zeros give 1, while eleven give 0 although the number would fit. Signs,
// letters and empty input also give 0.
TEST(CoapOptions, ParseDecimal) {
    struct Case {
        const char* digits;
        uint32_t value;
    };
    const Case cases[] = {{"0", 0},          {"17", 17},         {"4294967295", 4294967295u},
                          {"4294967296", 0}, {"9999999999", 0},  {"00000000001", 0},
                          {"0000000001", 1}, {"12a", 0},         {"", 0},
                          {"-1", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(COAP_ParseDecimal(c.digits, static_cast<uint32_t>(std::strlen(c.digits))), c.value) << c.digits;
}

// Fields are option number, block size, more flag and block number. The wire value is block << 4 |
// more << 3 | szx, with size = 16 << szx, in the fewest bytes. Block 2 of 512 is 0x20 | 5 = 0x25,
// and block 0 of 16 is 0, so no bytes at all. Block 16 needs a second byte and block 4096 a third:
// 0x10000 | 8 | 4 = 0x01000C.
TEST(CoapOptions, BlockValuesRoundTrip) {
    struct Case {
        COAP_Block block;
        Bytes wire;
    };
    const Case cases[] = {
        {{23, 16, 0, 0}, {}},
        {{23, 1024, 1, 0}, {0x0E}},
        {{23, 512, 0, 2}, {0x25}},
        {{27, 64, 1, 15}, {0xFA}},
        {{23, 32, 0, 16}, {0x01, 0x01}},
        {{23, 256, 1, 4096}, {0x01, 0x00, 0x0C}},
    };
    OnLayer([&] {
        for (const Case& c : cases) {
            COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 0, 0);
            ASSERT_EQ(COAP_SetBlockOption(m, &c.block), COAP_OK);
            Message read;
            ASSERT_TRUE(cw::Decode(Serialize(m), &read));
            EXPECT_EQ(read.Values(c.block.number), std::vector<Bytes>{c.wire}) << c.block.block;
            // Read back from the same message, so the getter is checked against the fields that
            // were set and not only against the host codec.
            COAP_Block back{};
            ASSERT_EQ(COAP_GetBlockOption(m, c.block.number, &back), COAP_OK);
            EXPECT_EQ(back.size, c.block.size);
            EXPECT_EQ(back.more, c.block.more);
            EXPECT_EQ(back.block, c.block.block);
            COAP_FreeMessage(&m);
        }
        COAP_Message* m = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 0, 0);
        COAP_Block b{};
        EXPECT_EQ(COAP_GetBlockOption(m, 23, &b), COAP_ERR_NOT_FOUND);
        // 24 is not one of the block option numbers, so it is refused even though size and block
        // number are valid.
        COAP_Block wrong{24, 16, 0, 0};
        EXPECT_EQ(COAP_SetBlockOption(m, &wrong), COAP_ERR_BAD_OPTION);
        COAP_AddOption(&m->options, 23, "\x07", 1);  // szx 7 is reserved
        EXPECT_EQ(COAP_GetBlockOption(m, 23, &b), COAP_PARSE_MESSAGE_FORMAT_ERROR);
        COAP_FreeMessage(&m);
    });
}

// Block-wise answers of 1500 bytes of data.
TEST(CoapBlock2, BlocksOfALongPayload) {
    Bytes data(1500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // offset and length name the slice of data that the answer must carry. With 512-byte blocks,
    // block 2 starts at 1024 and holds the remaining 1500 - 1024 = 476 bytes with the more flag
    // clear, 0x25. Block 3 would start at 1536, past the end, so it gives code 130 (4.02) in place
    // of 69 (2.05).
    struct Case {
        std::optional<COAP_Block> asked;
        int32_t result;
        uint32_t code;
        size_t offset, length;
        std::optional<Bytes> block2;  // the answer's Block2 on the wire
    };
    const Case cases[] = {
        {std::nullopt, COAP_OK, 69, 0, 1024, Bytes{0x0E}},
        {COAP_Block{23, 512, 0, 0}, COAP_OK, 69, 0, 512, Bytes{0x0D}},
        {COAP_Block{23, 512, 0, 1}, COAP_OK, 69, 512, 512, Bytes{0x1D}},
        {COAP_Block{23, 512, 0, 2}, COAP_OK, 69, 1024, 476, Bytes{0x25}},
        {COAP_Block{23, 1024, 0, 1}, COAP_OK, 69, 1024, 476, Bytes{0x16}},
        {COAP_Block{23, 512, 0, 3}, COAP_ERR_BAD_OPTION, 130, 0, 0, std::nullopt},
    };
    OnLayer([&] {
        // Both modes must give the same bytes. data is declared outside the loops and outlives
        // each response, which matters if the payload is not copied.
        for (bool copy : {true, false}) {
            for (const Case& c : cases) {
                COAP_Message* rq = COAP_NewMessage(COAP_TYPE_CON, COAP_METHOD_GET, 5, nullptr, 0, 0, 3);
                // With no block asked for, the long payload must still be split: the answer is
                // block 0 at 1024 bytes with more set, 0x0E.
                if (c.asked) COAP_SetBlockOption(rq, &*c.asked);
                COAP_Message* rs = COAP_NewResponse(rq, COAP_CODE_205_CONTENT, 64);
                EXPECT_EQ(COAP_SetPayload(rq, rs, data.data(), 1500, copy), c.result);
                // The response was created as 2.05, so COAP_SetPayload itself has to change the
                // code when the block does not exist. It also supplies the error text, and the
                // response can still be serialised and sent.
                EXPECT_EQ(rs->code, c.code);
                Message read;
                ASSERT_TRUE(cw::Decode(Serialize(rs), &read));
                if (c.result == COAP_OK) {
                    EXPECT_EQ(read.payload, Bytes(data.begin() + static_cast<long>(c.offset),
                                                  data.begin() + static_cast<long>(c.offset + c.length)));
                    EXPECT_EQ(read.Values(cw::kBlock2), std::vector<Bytes>{*c.block2});
                } else {
                    EXPECT_EQ(read.PayloadText(), "block not existing");
                    EXPECT_FALSE(read.Has(cw::kBlock2));
                }
                COAP_FreeMessage(&rs);
                COAP_FreeMessage(&rq);
            }
        }
        // Short data without Block2: no option, the payload as it is; empty data: none.
        COAP_Message* rs = COAP_NewMessage(COAP_TYPE_ACK, COAP_CODE_205_CONTENT, 1, nullptr, 0, 8, 0);
        // The request may be null, which counts as no block asked for. The 100 bytes exceed the
        // 8-byte buffer the message was created with, so this also relies on the buffer growing.
        EXPECT_EQ(COAP_SetPayload(nullptr, rs, data.data(), 100, true), COAP_OK);
        EXPECT_EQ(rs->payload_length, 100);
        EXPECT_EQ(rs->options, nullptr);
        EXPECT_EQ(COAP_SetPayload(nullptr, rs, nullptr, 0, true), COAP_OK);
        EXPECT_EQ(rs->payload_length, 0);
        COAP_FreeMessage(&rs);
    });
}

}  // namespace

}  // namespace coap_message_test
