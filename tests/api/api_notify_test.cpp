// The notification resources: creation, the show message 0x1D57 and the
// display's reports (0x1D58), the answers a PUT waits for, withdrawal and
// removal of notifications not refreshed, the path ids and the status that
// observers hear.
#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <string>
#include <vector>

#include "api/api_notify.h"
#include "api/proto/notifications.pb.h"
#include "tests/api/api_client_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_notify_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

class ApiNotify : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked("");
    }
};

// The defaults form a request that is accepted, so a test changes only the field it is about. The
// flags differ between neighbours, which exposes a mix-up of the first or the third with the
// second.
struct Request {
    uint32_t priority = 0;
    std::string heading = "Job";
    std::string text = "Pick up at gate 4";
    std::string first = "Yes";
    std::string second = "No";
    bool flags[3] = {true, false, true};
};

// The encode callbacks keep pointers into r, which must outlive pb_encode; a temporary Request{}
// at the call does.
Bytes Body(const Request& r) {
    API_NotificationRequest m = API_NotificationRequest_init_zero;
    // nanopb leaves out an optional scalar whose has_ flag is unset. Setting it puts priority 0 on
    // the wire explicitly, and the same goes for the false flags below.
    m.has_priority = true;
    m.priority = r.priority;
    m.heading.funcs.encode = WriteText;
    m.heading.arg = const_cast<std::string*>(&r.heading);
    m.text.funcs.encode = WriteText;
    m.text.arg = const_cast<std::string*>(&r.text);
    m.first_choice.funcs.encode = WriteText;
    m.first_choice.arg = const_cast<std::string*>(&r.first);
    m.second_choice.funcs.encode = WriteText;
    m.second_choice.arg = const_cast<std::string*>(&r.second);
    m.has_flag1 = m.has_flag2 = m.has_flag3 = true;
    m.flag1 = r.flags[0];
    m.flag2 = r.flags[1];
    m.flag3 = r.flags[2];
    Bytes out(256);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, API_NotificationRequest_fields, &m));
    out.resize(s.bytes_written);
    return out;
}

// The has_ members tell a field that is absent from one that was sent as false or 0.
struct Status {
    bool decoded = false;
    bool has_shown = false, shown = false, has_choice = false;
    uint32_t choice = 0;
};
// The outcome of decoding is kept in decoded and not checked here.
Status StatusOf(const cw::Message& m) {
    API_NotificationStatus s = API_NotificationStatus_init_zero;
    pb_istream_t in = pb_istream_from_buffer(m.payload.data(), m.payload.size());
    Status out;
    out.decoded = pb_decode(&in, API_NotificationStatus_fields, &s);
    out.has_shown = s.has_shown;
    out.shown = s.shown;
    out.has_choice = s.has_choice;
    out.choice = s.choice;
    return out;
}

// The display's report on a notification id.
void Report(Net& net, uint32_t id, uint32_t event) {
    // Goes out with sub-address 1, the one the show message carries, and is offered straight to
    // the API. Everything that follows at once has run when this returns, but the answer to a
    // waiting PUT is read only after a Wait.
    Bytes m = msgtest::Indication(API_MSG_NOTIFY_REPORT, API_NOTIFY_REPORT_BYTES, 1);
    be::Put32(m.data() + 12, id);
    be::Put32(m.data() + 16, event);
    net.Offer(m);
}

// The show messages posted since the last call.
std::vector<Bytes> Shown(Net& net) { return net.Posted(API_MSG_NOTIFY_SHOW); }
// The display's id sits at the offset where Report writes it back. It is separate from the path
// id, so tests take it from the message and do not assume its value.
uint32_t IdOf(const Bytes& m) { return be::Get32(m.data() + 12); }

// The byte behind the characters holds the length in use: for "Job" in the heading, m[at + 15] is
// 3. A wrong length byte thus fails the comparison just as wrong characters do.
std::string Field(const Bytes& m, uint32_t at, uint32_t chars) {
    return std::string(reinterpret_cast<const char*>(m.data() + at), m[at + chars]);
}

// POST, PUT waits for the display; shown -> 2.04; the user's first choice
// reaches an observer; a PUT after the answer is refused.
TEST_F(ApiNotify, ShownThenAnsweredWithTheFirstChoice) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        const cw::Message created = c.Call(cw::kPost, "notifications/v0", Body(Request{}));
        EXPECT_EQ(created.code, k201);
        EXPECT_EQ(LocationOf(created), "notifications/v0/0");
        EXPECT_TRUE(Shown(net).empty()) << "not shown before the first PUT";

        // The last argument makes this GET an observation. Its handle collects the first answer
        // and each later notification, so back() is the newest status.
        const size_t observe = c.Send(cw::kGet, "notifications/v0/0", {}, true);
        // Has to be an ASSERT, as the next line reads the last response and needs one to exist.
        ASSERT_EQ(c.Code(observe), k205);
        EXPECT_FALSE(StatusOf(c.Responses(observe).back()).shown);

        const size_t put = c.Send(cw::kPut, "notifications/v0/0");
        // Code 0 stands for no response so far; the handle is asked again once the display has
        // reported.
        EXPECT_EQ(c.Code(put), 0) << "the answer waits for the display";
        const auto shown = Shown(net);
        ASSERT_EQ(shown.size(), 1u);
        const Bytes& m = shown[0];
        EXPECT_EQ(m.size(), API_NOTIFY_SHOW_BYTES);
        EXPECT_EQ(m[9], 1);
        EXPECT_EQ(m[11], 1);
        EXPECT_EQ(be::Get32(m.data() + API_NOTIFY_AT_PRIORITY), 5u) << "priority 0 is display priority 5";
        EXPECT_EQ(Field(m, API_NOTIFY_AT_HEADING, 15), "Job");
        EXPECT_EQ(Field(m, API_NOTIFY_AT_TEXT, 45), "Pick up at gate 4");
        EXPECT_EQ(Field(m, API_NOTIFY_AT_FIRST, 15), "Yes");
        EXPECT_EQ(Field(m, API_NOTIFY_AT_SECOND, 15), "No");
        // The three flags take a byte each, in the order of the request.
        EXPECT_EQ(m[API_NOTIFY_AT_FLAGS], 1);
        EXPECT_EQ(m[API_NOTIFY_AT_FLAGS + 1], 0);
        EXPECT_EQ(m[API_NOTIFY_AT_FLAGS + 2], 1);

        Report(net, IdOf(m), API_NOTIFY_EVENT_SHOWN);
        // Time has to pass before the waiting PUT is answered; the news of the choice further down
        // needs only Deliver.
        c.Wait(2500);
        EXPECT_EQ(c.Code(put), k204);
        EXPECT_TRUE(StatusOf(c.Responses(observe).back()).shown) << "the observer heard it shown";
        EXPECT_FALSE(StatusOf(c.Responses(observe).back()).has_choice);

        Report(net, IdOf(m), API_NOTIFY_EVENT_FIRST);
        c.Deliver();
        const Status answered = StatusOf(c.Responses(observe).back());
        // The choice ends the showing: shown falls back to false in the same status that brings
        // choice 1.
        EXPECT_FALSE(answered.shown);
        EXPECT_TRUE(answered.has_choice);
        EXPECT_EQ(answered.choice, 1u);
        // The notification still exists at this point, so the refusal is 4.00 and not 4.04; only
        // the DELETE below removes it.
        EXPECT_EQ(c.Call(cw::kPut, "notifications/v0/0").code, k400) << "answered";

        EXPECT_EQ(c.Call(cw::kDelete, "notifications/v0/0").code, k202);
        EXPECT_EQ(API_NotificationCountForTest(), 0u);
        EXPECT_EQ(c.Code(observe), cw::Code(4, 4)) << "the observer hears it go";
    });
}

// A priority above 5, a heading over 14 characters or a text over 44 is
// refused; the request priorities map to display priorities; the sixth
// notification finds no room.
TEST_F(ApiNotify, PrioritiesLimitsAndRoom) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        struct Bad {
            const char* what;
            Request r;
        };
        Request high;
        high.priority = 6;
        Request long_heading;
        // Exactly 15 characters, one above the limit.
        long_heading.heading = "fifteen chars!!";
        Request long_text;
        // One above the limit of 44.
        long_text.text = std::string(45, 'x');
        for (const Bad& b : {Bad{"priority 6", high}, Bad{"heading", long_heading}, Bad{"text", long_text}}) {
            EXPECT_EQ(c.Call(cw::kPost, "notifications/v0", Body(b.r)).code, k400) << b.what;
        }
        // A refused request must not leave an entry behind, or the loop below would run out of
        // room early.
        EXPECT_EQ(API_NotificationCountForTest(), 0u);

        // Indexed by the request's priority: 0 becomes 5, 1 becomes 2, 3 becomes 1 and so on. The
        // order is not monotonic, so it cannot be replaced by a formula.
        const uint32_t display[] = {5, 2, 3, 1, 0, 4};
        for (uint32_t p = 0; p <= 5; ++p) {
            Request r;
            r.priority = p;
            const cw::Message created = c.Call(cw::kPost, "notifications/v0", Body(r));
            // Priorities 0 to 4 fill the five places, and the request with priority 5 is the
            // sixth, answered with 5.03.
            ASSERT_EQ(created.code, p < 5 ? k201 : k503) << p;
            if (p == 5) break;
            // None of these PUTs gets a report from the display, yet each one posts its own show
            // message; several may wait side by side.
            c.Send(cw::kPut, LocationOf(created));
            const auto shown = Shown(net);
            ASSERT_EQ(shown.size(), 1u) << p;
            EXPECT_EQ(be::Get32(shown[0].data() + API_NOTIFY_AT_PRIORITY), display[p]) << p;
        }
        // Priority 5 found no room above and was never shown, so its mapping is checked by a
        // direct call.
        EXPECT_EQ(API_NotificationDisplayPriority(5), 4u);
        EXPECT_EQ(API_NotificationCountForTest(), 5u);
    });
}

// A refused notification answers its waiting PUT with 4.12 once; the next
// PUT posts it again.
TEST_F(ApiNotify, PutAfterARefusalShowsItAgain) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        c.Call(cw::kPost, "notifications/v0", Body(Request{}));
        const size_t first = c.Send(cw::kPut, "notifications/v0/0");
        const auto shown = Shown(net);
        ASSERT_EQ(shown.size(), 1u);
        Report(net, IdOf(shown[0]), API_NOTIFY_EVENT_REFUSED);
        c.Wait(2500);
        EXPECT_EQ(c.Code(first), k412);
        // After the refusal has been answered the notification is back at its starting state,
        // which is what allows the next PUT to post it.
        EXPECT_EQ(API_NotificationStateForTest(0), API_NOTIFY_CREATED);

        const size_t second = c.Send(cw::kPut, "notifications/v0/0");
        // The first message was already taken out, so one message here is a new one.
        const auto again = Shown(net);
        ASSERT_EQ(again.size(), 1u) << "posted again";
        // The report uses the id of the second message, whether or not it equals the first.
        Report(net, IdOf(again[0]), API_NOTIFY_EVENT_SHOWN);
        c.Wait(2500);
        EXPECT_EQ(c.Code(second), k204);
    });
}

// The display's state check (0x1D5A) for a known id: a non-zero second word,
// or the flag while the notification is created or shown, is a fatal stop;
// anything else (an unknown id too) changes nothing.
TEST_F(ApiNotify, StateCheckStopsOnAContradiction) {
    // state is the one to reach before the check; word and flag are the second and third words of
    // the check message. fatal says whether the check must stop the radio.
    struct Case {
        uint32_t state;
        uint32_t word;
        uint32_t flag;
        bool fatal;
    };
    // The flag alone decides for created and shown, while a non-zero word stops even a posted
    // notification with the flag clear. The last three rows are the harmless counterparts.
    const Case cases[] = {
        {API_NOTIFY_CREATED, 0, 1, true},  {API_NOTIFY_SHOWN, 0, 1, true},  {API_NOTIFY_POSTED, 7, 0, true},
        {API_NOTIFY_POSTED, 0, 1, false},  {API_NOTIFY_ANSWERED, 0, 1, false}, {API_NOTIFY_SHOWN, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << ", word " << c.word << ", flag " << c.flag);
        // The body captures nothing and reads its row from here; it is set anew before each boot.
        static Case now;
        now = c;
        OnApi(
            [](Net& net, msgtest::Api&) {
                Client client(net);
                client.Call(cw::kPost, "notifications/v0", Body(Request{}));
                client.Send(cw::kPut, "notifications/v0/0");
                const auto shown = Shown(net);
                ASSERT_EQ(shown.size(), 1u);
                const uint32_t id = IdOf(shown[0]);
                // The PUT above has already led to the posted state, so that case needs no step of
                // its own. Created is reached again by way of a refusal and the PUT that collects
                // it.
                if (now.state == API_NOTIFY_CREATED) {
                    Report(net, id, API_NOTIFY_EVENT_REFUSED);
                    client.Send(cw::kPut, "notifications/v0/0");  // 4.12, created again
                } else if (now.state != API_NOTIFY_POSTED) {
                    Report(net, id, API_NOTIFY_EVENT_SHOWN);
                    // A choice is reported only after the prompt was shown, so the answered state
                    // passes through shown.
                    if (now.state == API_NOTIFY_ANSWERED) Report(net, id, API_NOTIFY_EVENT_FIRST);
                }
                // Guards against testing the wrong state: in a fatal row the early return ends the
                // boot without a stop, and OnApi reports it.
                ASSERT_EQ(API_NotificationStateForTest(0), now.state);
                auto check = [&](uint32_t which) {
                    Bytes m = msgtest::Indication(API_MSG_NOTIFY_CHECK, API_NOTIFY_CHECK_BYTES, 1);
                    be::Put32(m.data() + 12, which);
                    be::Put32(m.data() + 16, now.word);
                    be::Put32(m.data() + 20, now.flag);
                    net.Offer(m);
                };
                // Comes first because nothing after the check of the real id runs in a fatal row.
                check(id + 1);  // no such notification
                check(id);
                // Reached only when both checks returned, which is right for the rows that are not
                // fatal.
                EXPECT_FALSE(now.fatal) << "went on";
                EXPECT_EQ(API_NotificationStateForTest(0), now.state);
            },
            c.fatal);
    }
}

// Shown but not refreshed for 10 s: withdrawn (0x1D59 with its id); once
// the display has closed it and another 10 s went by it is removed.
TEST_F(ApiNotify, UnrefreshedIsWithdrawnThenRemoved) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        c.Call(cw::kPost, "notifications/v0", Body(Request{}));
        c.Send(cw::kPut, "notifications/v0/0");
        const auto shown = Shown(net);
        ASSERT_EQ(shown.size(), 1u);
        const uint32_t id = IdOf(shown[0]);
        Report(net, id, API_NOTIFY_EVENT_SHOWN);
        // The PUT counts as the refresh; 8 s later the 10 s are not yet over.
        c.Wait(8000);
        EXPECT_TRUE(net.Posted(API_MSG_NOTIFY_WITHDRAW).empty()) << "refreshed 8 s ago";
        // Now 17 s have gone by since the PUT, well past the limit.
        c.Wait(9000);
        const auto withdrawn = net.Posted(API_MSG_NOTIFY_WITHDRAW);
        // Asks for at least one message, not exactly one, so a repeated withdrawal is accepted;
        // the first is examined.
        ASSERT_FALSE(withdrawn.empty());
        EXPECT_EQ(be::Get32(withdrawn[0].data() + 12), id);
        EXPECT_EQ(be::Get32(withdrawn[0].data() + 16), 0u);

        // The display closes a shown prompt it is asked to withdraw and
        // reports it refused.
        Report(net, id, API_NOTIFY_EVENT_REFUSED);
        // A refusal after the prompt was shown ends as an answer with choice 0. Before it was
        // shown, as in PutAfterARefusalShowsItAgain, the same event leads back to created.
        const Status closed = StatusOf(c.Call(cw::kGet, "notifications/v0/0"));
        EXPECT_FALSE(closed.shown);
        EXPECT_TRUE(closed.has_choice);
        EXPECT_EQ(closed.choice, 0u);
        // The entry is kept for a further 10 s so that the client can still read the outcome; 11 s
        // are enough to see it gone.
        c.Wait(11000);
        EXPECT_EQ(API_NotificationCountForTest(), 0u);
        EXPECT_EQ(c.Call(cw::kGet, "notifications/v0/0").code, cw::Code(4, 4));
    });
}

// Path ids run 0..ff and then 0 again; a DELETE removes at once.
TEST_F(ApiNotify, PathIdsWrapAfterFf) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        std::vector<std::string> paths;
        // All 256 ids and one more. Each notification is deleted in the same round, or the five
        // places would be full after the fifth.
        for (int i = 0; i < 257; ++i) {
            const cw::Message created = c.Call(cw::kPost, "notifications/v0", Body(Request{}));
            ASSERT_EQ(created.code, k201) << i;
            paths.push_back(LocationOf(created));
            ASSERT_EQ(c.Call(cw::kDelete, paths.back()).code, k202);
            ASSERT_EQ(API_NotificationCountForTest(), 0u) << i;
        }
        EXPECT_EQ(paths[9], "notifications/v0/9");
        // The path shows the id in lower-case hex without leading zeros, so 10 reads as "a" and
        // 255 as "ff".
        EXPECT_EQ(paths[10], "notifications/v0/a");
        EXPECT_EQ(paths[255], "notifications/v0/ff");
        EXPECT_EQ(paths[256], "notifications/v0/0");
    });
}

// A path id still held by a live notification is passed over when the ids
// come round.
TEST_F(ApiNotify, WrappedIdSkipsALivePath) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        // This one stays alive and keeps id 0 taken for the rest of the test.
        ASSERT_EQ(LocationOf(c.Call(cw::kPost, "notifications/v0", Body(Request{}))), "notifications/v0/0");
        // Uses up ids 1 to 255, freeing each again, so that the next id in turn is 0.
        for (int i = 1; i < 256; ++i) {
            const cw::Message created = c.Call(cw::kPost, "notifications/v0", Body(Request{}));
            ASSERT_EQ(c.Call(cw::kDelete, LocationOf(created)).code, k202);
        }
        // Id 0 is held by the first notification, so the search moves on to 1, which was freed
        // long ago.
        EXPECT_EQ(LocationOf(c.Call(cw::kPost, "notifications/v0", Body(Request{}))), "notifications/v0/1");
        EXPECT_EQ(API_NotificationCountForTest(), 2u);
    });
}

}  // namespace

}  // namespace api_notify_test
