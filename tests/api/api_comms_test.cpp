// The comms resources against a scripted list service: the session opened
// with the comms mode, the selection and last-index queries, entry windows
// fetched on demand (their items written with the list service's page-item
// codec), selections by index with their pacing, and the session's end on a
// new zone.
#include <gtest/gtest.h>

#include <pb_decode.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_comms.h"
#include "api/proto/comms.pb.h"
#include "mmi_screens/lists/uilist_context.h"
#include "sim/coap_endpoint.h"
#include "tests/api/api_msg_support.h"

namespace api_comms_test {

namespace {

using namespace msgtest;

const uint8_t k204 = cw::Code(2, 4);

// One row of the scripted list. For zone lists aux carries the zone in its high 16 bits and the
// workgroup in its low 16 bits, so 0x00020001 is zone 2, workgroup 1.
struct Item {
    uint8_t type;
    std::string text;
    uint32_t aux;
};

// The list service as the API meets it: opens with handle 3, answers the
// selection query with its selected index, the last-index query with the
// last index, and entry windows from its items (starts relative to the
// position its last answer left).
struct ListService {
    std::vector<Item> items;
    int16_t selected = 0;
    // Index of the first entry of the last window. Reads move it by a signed offset, so it has to
    // stay in step with the API's own window_start or the wrong entries are served.
    int32_t position = 0;
    uint8_t handle = 3;
    // When false, opens are answered with a refusal.
    bool accept = true;
    std::vector<Bytes> reads;  // every 0x1C52 taken

    // Builds the header shared by all three kinds of answer; for an entry window the caller adds
    // the items from offset 32 on. The value is signed and travels as its 16-bit two's complement.
    static Bytes Reply(uint8_t handle, uint32_t kind, uint16_t start, int16_t value, uint16_t count) {
        Bytes m = Indication(UILIST_MSG_PAGE, UILIST_PAGE_BYTES);
        m[12] = handle;
        be::Put32(m.data() + 16, kind);
        be::Put16(m.data() + 20, start);
        be::Put16(m.data() + 22, static_cast<uint16_t>(value));
        be::Put16(m.data() + 30, count);
        return m;
    }

    // Answers what the API sent until it sends nothing more.
    void Serve(Net& net) {
        // An answer can make the API post its next query, so the queues are read again until both
        // are empty. The limit of 20 rounds ends an exchange that would not settle.
        for (int round = 0; round < 20; ++round) {
            // Posted takes the messages it returns out of the queue. A test that inspects an open
            // first has to put it back before calling Serve.
            const auto opens = net.Posted(UILIST_MSG_OPEN);
            const auto pages = net.Posted(UILIST_MSG_GET_PAGE);
            if (opens.empty() && pages.empty()) return;
            for (size_t i = 0; i < opens.size(); ++i) {
                Bytes m = Indication(UILIST_MSG_OPENED, UILIST_OPENED_BYTES);
                m[12] = accept ? 1 : 0;
                m[13] = handle;
                net.Offer(m);
            }
            for (const Bytes& r : pages) {
                reads.push_back(r);
                EXPECT_EQ(r.size(), UILIST_GET_PAGE_BYTES);
                EXPECT_EQ(r[12], handle);
                const uint32_t kind = be::Get32(r.data() + 16);
                const uint16_t start = be::Get16(r.data() + 20);
                const uint16_t count = be::Get16(r.data() + 28);
                if (start == API_COMMS_START_SELECTION) {
                    // The selected index is reported negated: with selected = 1 the value is -1,
                    // and the API is expected to show 1.
                    net.Offer(Reply(handle, 0, start, static_cast<int16_t>(-selected), 1));
                } else if (start == API_COMMS_START_LAST) {
                    EXPECT_EQ(kind, 1u);
                    // This query also moves the list: with four items the position becomes 3, and
                    // the next window's start counts from there.
                    position = static_cast<int32_t>(items.size()) - 1;
                    net.Offer(Reply(handle, 1, start, static_cast<int16_t>(position), 1));
                } else {
                    // The start is a signed offset. From position 3, 0xFFFD is -3 and leads to
                    // entry 0.
                    position += static_cast<int16_t>(start);
                    Bytes m = Reply(handle, 0, start, static_cast<int16_t>(start), count);
                    for (uint16_t k = 0; k < count; ++k) {
                        // at() throws for a window that reaches outside the items, so a wrong
                        // offset or count from the API fails the test instead of reading stray
                        // memory.
                        const Item& it = items.at(static_cast<size_t>(position) + k);
                        UILIST_PageItem p{};
                        p.type = it.type;
                        p.length = static_cast<uint8_t>(it.text.size());
                        // Nothing limits this copy, so the texts in the script have to fit the
                        // page item's text field.
                        std::memcpy(p.text, it.text.data(), it.text.size());
                        p.aux = it.aux;
                        UILIST_PutPageItem(m.data() + 32 + k * UILIST_PAGE_ITEM_BYTES, &p);
                    }
                    net.Offer(m);
                }
            }
        }
    }
};

Bytes Mode(uint32_t code) {
    Bytes m = Indication(API_MSG_COMMS_MODE, 36);
    be::Put32(m.data() + 12, code);
    return m;
}

// The name starts at offset 17 and the zone number at 64, which leaves 47 bytes for the name.
Bytes Zone(uint32_t zone, const char* name) {
    Bytes m = Indication(API_MSG_COMMS_ZONE, 104);
    std::memcpy(m.data() + 17, name, std::strlen(name));
    be::Put32(m.data() + 64, zone);
    return m;
}

// Reports the zone and workgroup the radio is now on. The name has the 16 bytes from offset 82 up
// to the zone number at 98.
Bytes ZoneGroup(uint16_t zone, uint16_t workgroup, const char* name) {
    Bytes m = Indication(API_MSG_COMMS_ZONE_GROUP, 156);
    std::memcpy(m.data() + 82, name, std::strlen(name));
    be::Put16(m.data() + 98, zone);
    be::Put16(m.data() + 100, workgroup);
    return m;
}

struct StateView {
    std::string name;
    // -1 stands for a field absent from the payload, which keeps it apart from a real index or
    // count of 0.
    int64_t selected = -1, count = -1;
};
StateView DecodeState(const Bytes& payload) {
    StateView v;
    CommsState m = CommsState_init_zero;
    m.name.funcs.decode = ReadText;
    m.name.arg = &v.name;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, CommsState_fields, &m));
    if (m.has_selected) v.selected = m.selected;
    if (m.has_count) v.count = m.count;
    return v;
}

// "kind name targets" of each entry, joined by ";".
std::string EntryText(const CommsEntry& e, const std::string& name, const std::string& targets) {
    // Empty parts keep their separators: an unnamed entry gives two spaces in a row, and one
    // without targets ends in a space. Expected strings have to contain them.
    return std::to_string(e.kind) + " " + name + " " + targets;
}
std::string DecodeBlock(const Bytes& payload) {
    std::string name, targets;
    CommsEntryBlock m = CommsEntryBlock_init_zero;
    m.entry.name.funcs.decode = ReadText;
    m.entry.name.arg = &name;
    m.entry.targets.funcs.decode = ReadText;
    m.entry.targets.arg = &targets;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, CommsEntryBlock_fields, &m));
    return EntryText(m.entry, name, targets);
}
// nanopb calls this once for each repeated block, with the stream limited to that block. The
// nested string callbacks are set up afresh each time, and the finished text is appended to the
// string behind arg. Returning false makes the outer pb_decode fail.
bool ReadBlock(pb_istream_t* s, const pb_field_t*, void** arg) {
    std::string name, targets;
    CommsEntryBlock m = CommsEntryBlock_init_zero;
    m.entry.name.funcs.decode = ReadText;
    m.entry.name.arg = &name;
    m.entry.targets.funcs.decode = ReadText;
    m.entry.targets.arg = &targets;
    if (!pb_decode(s, CommsEntryBlock_fields, &m)) return false;
    auto* out = static_cast<std::string*>(*arg);
    // An entry's text holds at least its kind and two spaces, so an empty string here means that
    // no block has been read yet.
    if (!out->empty()) *out += ";";
    *out += EntryText(m.entry, name, targets);
    return true;
}
std::string DecodeList(const Bytes& payload) {
    std::string out;
    CommsEntryList m = CommsEntryList_init_zero;
    m.blocks.funcs.decode = ReadBlock;
    m.blocks.arg = &out;
    pb_istream_t s = pb_istream_from_buffer(payload.data(), payload.size());
    EXPECT_TRUE(pb_decode(&s, CommsEntryList_fields, &m));
    return out;
}

// A client on the network with the datagrams of the radio delivered.
struct Client {
    Net& net;
    int64_t now = 0;
    sim::CoapEndpoint endpoint;
    // The send callback captures this, so a Client must stay where it was built; a copy's endpoint
    // would still send through the first object.
    explicit Client(Net& n)
        : net(n), endpoint([this](const Bytes& d) {
              net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, d));
          }) {}
    // Hands the radio's UDP payloads to the endpoint, then pumps once more so that the radio takes
    // in whatever the endpoint sent back, such as acknowledgements. Anything the radio sends
    // during that second pump waits for the next Deliver.
    void Deliver() {
        net.Pump();
        for (const auto& p : net.wire.sent) {
            // Byte 9 of the IPv4 header is the protocol; the 8 added below skips the UDP header.
            if (p.at(9) != nettest::kProtoUdp) continue;
            const size_t at = nettest::HeaderLength(p) + 8;
            endpoint.OnDatagram(now, Bytes(p.begin() + static_cast<long>(at), p.end()));
        }
        net.wire.sent.clear();
        net.Pump();
    }
    // Lets the postponed answers run again (their retry is a second away).
    void Wait(ListService& list) {
        // The order inside a step matters: the pump lets timers post list queries, Serve answers
        // them, and Deliver carries the resulting response to the client. Three virtual seconds
        // pass in all, which also outlasts the pacing of selections.
        for (int i = 0; i < 3; ++i) {
            OS_SleepMs(1000);
            now += 1000;
            net.Pump();
            list.Serve(net);
            Deliver();
        }
    }
    size_t Request(uint8_t code, const std::string& path, bool observe = false) {
        sim::CoapEndpoint::RequestOptions o;
        // An Observe option with an empty value is 0, which registers the client as an observer.
        if (observe) o.extra.push_back({cw::kObserve, {}});
        const size_t x = endpoint.Request(now, code, path, {}, o);
        Deliver();
        return x;
    }
    // The last response of an exchange (null when none came).
    const cw::Message* Last(size_t x) const {
        const auto& r = endpoint.exchange(x).responses;
        return r.empty() ? nullptr : &r.back();
    }
};

// Zone and workgroup entries (mode 46): zone 2 "North" holds four entries.
void ZoneList(ListService& list) {
    // The rows cover the special cases: the third entry has no name, and the fourth has type 7,
    // expected back as kind 0, and belongs to zone 5.
    list.items = {{1, "North A", 0x00020001}, {2, "North B", 0x00020002}, {1, "", 0x00020003}, {7, "Other", 0x00050009}};
    list.selected = 1;
}

TEST(ApiComms, RootAnswerWaitsForTheSessionAndPointsToIt) {
    OnApi([](Net& net, Api&) {
        ListService list;
        ZoneList(list);
        Client client(net);
        const size_t before = client.Request(cw::kGet, "comms/v0");
        ASSERT_NE(client.Last(before), nullptr);
        EXPECT_EQ(client.Last(before)->code, k205);
        EXPECT_TRUE(client.Last(before)->Values(cw::kLocationPath).empty()) << "no session, no mode yet";

        net.Offer(Mode(1));  // zones and workgroups
        ASSERT_EQ(API_CommsViewForTest().state, API_COMMS_OPENING);
        const size_t x = client.Request(cw::kGet, "comms/v0");
        EXPECT_EQ(client.Last(x), nullptr) << "postponed while opening";
        const auto open = net.Posted(UILIST_MSG_OPEN);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(be::Get32(open[0].data() + 12), API_COMMS_MODE_ZONES);
        EXPECT_EQ(be::Get32(open[0].data() + 20), 256u);
        EXPECT_EQ(open[0][9], API_COMMS_SUB_ADDRESS);
        // Without this, Serve would find no open to answer and the session would stay in its
        // opening state.
        net.posted.push_back(open[0]);  // back for the list service
        list.Serve(net);
        // The postponed answer is only tried again by a timer, so the open session alone does not
        // bring it out.
        client.Wait(list);
        ASSERT_NE(client.Last(x), nullptr);
        EXPECT_EQ(client.Last(x)->code, k205);
        EXPECT_EQ(Location(*client.Last(x)), API_CommsSessionPath());
        EXPECT_EQ(std::string(API_CommsSessionPath()).rfind("comms/v0/", 0), 0u);

        const API_CommsView v = API_CommsViewForTest();
        // The last index 3 gives a count of 4.
        EXPECT_EQ(v.count, 4);
        EXPECT_EQ(v.selected, 1);
        EXPECT_EQ(v.window_start, 3) << "the last-index answer leaves the list at the last entry";
        // Opening costs exactly two queries, the selection and then the last index; no entries are
        // read until a client asks for them.
        ASSERT_EQ(list.reads.size(), 2u);
        EXPECT_EQ(be::Get16(list.reads[0].data() + 20), API_COMMS_START_SELECTION);
        EXPECT_EQ(be::Get32(list.reads[1].data() + 16), 1u);
        EXPECT_EQ(be::Get16(list.reads[1].data() + 20), API_COMMS_START_LAST);
    });
}

// Opens the zone list and answers the state.
void OpenZones(Net& net, ListService& list, Client& client) {
    ZoneList(list);
    net.Offer(Zone(2, "North"));
    net.Offer(Mode(1));
    list.Serve(net);
    client.Wait(list);
    ASSERT_TRUE(API_CommsViewForTest().session_resource);
}

TEST(ApiComms, EntriesComeInWindowsFetchedOnDemand) {
    OnApi([](Net& net, Api&) {
        ListService list;
        Client client(net);
        OpenZones(net, list, client);
        const std::string session = API_CommsSessionPath();
        const StateView s = DecodeState(net.Get(session).payload);
        EXPECT_EQ(s.name, "North");
        EXPECT_EQ(s.selected, 1);
        EXPECT_EQ(s.count, 4);

        struct Case {
            std::string query;
            uint8_t code;
            std::string entries;  // a list when blocks= is given
            int16_t relative;     // the window's start as asked, 0 when none asked
        };
        // The rows depend on their order, as each window starts from the one before. From 3, index
        // 0 is -3; asking again needs no read; index 2 is +2, and its five blocks are cut to the
        // two entries left. Index 3 is read with +1 although the previous window reached it. Index
        // 4 is past the end, and 0 and 6 blocks are outside the accepted range.
        const Case cases[] = {
            {"?index=0&blocks=2", k205, "1 North A zone-workgroup:2/1;2 North B zone-workgroup:2/2", -3},
            {"?index=0&blocks=2", k205, "1 North A zone-workgroup:2/1;2 North B zone-workgroup:2/2", 0},
            {"?index=2&blocks=5", k205, "1  zone-workgroup:2/3;0 Other zone-workgroup:5/9", 2},
            {"?index=3", k205, "0 Other zone-workgroup:5/9", 1},
            {"?index=4", k400, "", 0},
            {"?index=0&blocks=6", k400, "", 0},
            {"?index=0&blocks=0", k400, "", 0},
        };
        for (const Case& c : cases) {
            // Cleared for each row, so that the count below covers this request alone.
            list.reads.clear();
            const size_t x = client.Request(cw::kGet, session + c.query);
            // The request has just posted its read; Serve supplies the entries, and Wait lets the
            // postponed answer run with them.
            list.Serve(net);
            client.Wait(list);
            ASSERT_NE(client.Last(x), nullptr) << c.query;
            EXPECT_EQ(client.Last(x)->code, c.code) << c.query;
            if (c.code != k205) continue;
            // The payload's form follows the query: with blocks= it is a list, even for a single
            // entry, and otherwise one bare block.
            const bool listed = c.query.find("blocks=") != std::string::npos;
            EXPECT_EQ(listed ? DecodeList(client.Last(x)->payload) : DecodeBlock(client.Last(x)->payload), c.entries)
                << c.query;
            ASSERT_EQ(list.reads.size(), c.relative != 0 ? 1u : 0u) << c.query;
            if (c.relative != 0) {
                EXPECT_EQ(static_cast<int16_t>(be::Get16(list.reads[0].data() + 20)), c.relative) << c.query;
            }
        }
    });
}

TEST(ApiComms, SelectionsAreSentAndPacedAndTakenWhenTheRadioFollows) {
    OnApi([](Net& net, Api&) {
        ListService list;
        Client client(net);
        OpenZones(net, list, client);
        const std::string session = API_CommsSessionPath();
        // The window stands at 3, so the entry at index 1 has to be fetched before its zone and
        // workgroup can be sent. That is why a PUT needs Serve and Wait here.
        const size_t x = client.Request(cw::kPut, session + "?index=1");
        list.Serve(net);
        client.Wait(list);
        ASSERT_NE(client.Last(x), nullptr);
        EXPECT_EQ(client.Last(x)->code, k204);
        const auto sent = net.Posted(API_MSG_COMMS_SELECT_ZONE);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 40u);
        EXPECT_EQ(be::Get32(sent[0].data() + 12), 7u);
        EXPECT_EQ(be::Get32(sent[0].data() + 16), 2u);
        // Both numbers come from the entry's aux, 0x00020002.
        EXPECT_EQ(be::Get16(sent[0].data() + 22), 2u) << "zone";
        EXPECT_EQ(be::Get16(sent[0].data() + 24), 2u) << "workgroup";
        EXPECT_EQ(be::Get32(sent[0].data() + 28), 1u);
        EXPECT_EQ(be::Get32(sent[0].data() + 36), 1u);
        // The index is only pending: sending the request does not change the selection until the
        // radio reports its new place.
        EXPECT_EQ(API_CommsViewForTest().pending_select, 1);

        // Seconds passed in Wait: a new selection is taken again, but not a
        // second one within 999 ms of it.
        const size_t y = client.Request(cw::kPut, session + "?index=0");
        list.Serve(net);
        // Stops at the step that brings the answer, so no virtual time passes between this
        // selection and the next request. Client::Wait would let three seconds go by and the
        // pacing would be over.
        for (int i = 0; i < 5 && client.Last(y) == nullptr; ++i) {
            OS_SleepMs(500);  // until the postponed answer runs again
            client.now += 500;
            client.Deliver();
        }
        ASSERT_NE(client.Last(y), nullptr);
        EXPECT_EQ(client.Last(y)->code, k204);
        const size_t z = client.Request(cw::kPut, session + "?index=1");
        ASSERT_NE(client.Last(z), nullptr);
        // The refusal comes at once, without a postponed answer or a read of the list.
        EXPECT_EQ(client.Last(z)->code, k503);
        const auto second = net.Posted(API_MSG_COMMS_SELECT_ZONE);
        ASSERT_EQ(second.size(), 1u) << "only the selection of index 0";
        // Workgroup 1 is from the aux of index 0, 0x00020001.
        EXPECT_EQ(be::Get16(second[0].data() + 24), 1u);

        // The radio moves to zone 2, workgroup 1: the pending index is the
        // selection, and the session is opened again.
        net.Offer(ZoneGroup(2, 1, "North"));
        // Zone 2, workgroup 1 matches the entry at index 0, so the pending index becomes the
        // selected one.
        EXPECT_EQ(API_CommsViewForTest().selected, 0);
        const auto closes = net.Posted(UILIST_MSG_CLOSE);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0][12], list.handle);
        // The new open is only queued, as Serve is not called again in this test.
        EXPECT_EQ(net.Posted(UILIST_MSG_OPEN).size(), 1u);
    });
}

TEST(ApiComms, NamedEntriesSelectWithTheSessionHandle) {
    OnApi([](Net& net, Api&) {
        ListService list;
        // These entries carry no zone or workgroup. A selection therefore goes to the list service
        // itself, by the session's handle, and not out as a zone selection.
        list.items = {{0, "Alpha", 0}, {0, "Beta", 0}};
        Client client(net);
        net.Offer(Mode(0));
        list.Serve(net);
        client.Wait(list);
        const std::string session = API_CommsSessionPath();
        const size_t g = client.Request(cw::kGet, session + "?index=1");
        list.Serve(net);
        client.Wait(list);
        ASSERT_NE(client.Last(g), nullptr);
        EXPECT_EQ(DecodeBlock(client.Last(g)->payload), "2 Beta ") << "kind 2, no targets";
        const size_t x = client.Request(cw::kPut, session + "?index=1");
        // No Serve or Wait is needed: the GET before left the window at this entry, so the PUT is
        // answered within the request.
        ASSERT_NE(client.Last(x), nullptr);
        EXPECT_EQ(client.Last(x)->code, k204) << "the window is already at 1";
        const auto sent = net.Posted(UILIST_MSG_SELECT);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), 24u);
        EXPECT_EQ(sent[0][12], list.handle);
    });
}

TEST(ApiComms, NewZoneEndsTheSessionAndTellsTheRootObservers) {
    OnApi([](Net& net, Api&) {
        ListService list;
        Client client(net);
        OpenZones(net, list, client);
        // Both registrations are answered at once, which makes one response each; any later
        // response is a notification.
        const size_t root = client.Request(cw::kGet, "comms/v0", true);
        const size_t session = client.Request(cw::kGet, API_CommsSessionPath(), true);
        ASSERT_EQ(client.endpoint.exchange(root).responses.size(), 1u);
        ASSERT_EQ(client.endpoint.exchange(session).responses.size(), 1u);

        net.Offer(Zone(2, "North"));  // the same zone: nothing
        client.Deliver();
        EXPECT_EQ(client.endpoint.exchange(root).responses.size(), 1u);

        // A different zone number ends the session. A single Deliver is enough for both observers
        // to hear of it, with no list service involved.
        net.Offer(Zone(5, "South"));
        client.Deliver();
        EXPECT_FALSE(API_CommsViewForTest().session_resource) << "removed";
        ASSERT_EQ(client.endpoint.exchange(root).responses.size(), 2u);
        EXPECT_TRUE(client.Last(root)->Values(cw::kLocationPath).empty()) << "no session now";
        // Only a minimum is asked for here; what matters is that the last notification carries
        // 4.04.
        ASSERT_GE(client.endpoint.exchange(session).responses.size(), 2u);
        EXPECT_EQ(client.Last(session)->code, k404) << "the session resource's observers are told it is gone";

        // The session opens again, under the same path.
        list.Serve(net);
        client.Wait(list);
        EXPECT_TRUE(API_CommsViewForTest().session_resource);
        EXPECT_EQ(DecodeState(net.Get(API_CommsSessionPath()).payload).name, "South");
    });
}

TEST(ApiComms, RefusedOpenEndsTheSession) {
    OnApi([](Net& net, Api&) {
        ListService list;
        // The open is answered with 0 in its accept byte. The API goes back to idle without a
        // session resource, while the root resource still answers 2.05.
        list.accept = false;
        Client client(net);
        net.Offer(Mode(2));
        list.Serve(net);
        EXPECT_EQ(API_CommsViewForTest().state, API_COMMS_IDLE);
        EXPECT_FALSE(API_CommsViewForTest().session_resource);
        EXPECT_EQ(net.Get("comms/v0").code, k205);
    });
}

}  // namespace

}  // namespace api_comms_test
