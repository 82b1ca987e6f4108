// The launcher resources: creation and refresh by uid, the limits, expiry
// of launchers not refreshed (not while a list screen shows them), the
// list of kind 58 that the list service opens over them, and the user's
// selection with its confirmation or time-out reported to the list screen
// (0x1C58).
#include <gtest/gtest.h>

#include <pb_encode.h>

#include <string>
#include <vector>

#include "api/api_launchers.h"
#include "api/proto/launchers.pb.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "tests/api/api_client_support.h"
#include "tests/mmi_screens/lists/list_support.h"
#include "tests/trunked_app/trkapp_config_support.h"

namespace api_launchers_test {

namespace {

using namespace apiclient;
using msgtest::OnApi;

// Drives the launchers resource as a client would and checks both the responses and the messages
// posted as a consequence. Each test runs inside OnApi with its own Client: Create and Call send
// requests, Wait lets expiry and confirmation times pass, and ListedNames reads the stored names
// back through the list provider. Notices and Posted hand out just what arrived since their last
// call, so the order of the checks is part of each test. An open list provider freezes the
// launchers, so it must be destroyed before a create, rename or delete can succeed again.
class ApiLaunchers : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked("");
    }
};

// Encodes a launcher name as a request payload. The message holds only a pointer to the caller's
// string, which is enough because encoding ends before the return, so a temporary may be passed.
// The buffer starts at 64 bytes and is cut to the bytes written; a name that does not fit fails
// the expectation.
Bytes Name(const std::string& name) {
    API_LauncherName m = API_LauncherName_init_zero;
    m.name.funcs.encode = WriteText;
    m.name.arg = const_cast<std::string*>(&name);
    Bytes out(64);
    pb_ostream_t s = pb_ostream_from_buffer(out.data(), out.size());
    EXPECT_TRUE(pb_encode(&s, API_LauncherName_fields, &m));
    out.resize(s.bytes_written);
    return out;
}

cw::Message Create(Client& c, const std::string& uid, const std::string& name) {
    return c.Call(cw::kPost, "launchers/v0?uid=" + uid, Name(name));
}

// The names the list provider shows, in order (a cursor of its own).
std::vector<std::string> ListedNames() {
    // The provider is opened and destroyed within this call, so the freeze it causes ends before
    // the caller's next request.
    std::vector<std::string> out;
    ListProvider* p = API_OpenLauncherList();
    const UILIST_ProviderOps* ops = p->ops;
    // The loop below reads an item before it steps, so an empty list must be kept out of it.
    if (!ops->is_empty(p)) {
        ops->go_first(p);
        do {
            char text[40] = {};
            uint8_t length = 0, type = 0, first = 0, last = 0;
            // Preset to something other than 0, so the check for 0 below proves that get_item
            // wrote it.
            uint32_t value = 7;
            EXPECT_TRUE(ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value));
            EXPECT_EQ(length, std::string(text).size());
            EXPECT_EQ(value, 0u);
            // The vector is still empty on the first pass alone, so the first flag must be set
            // there and clear on later items.
            EXPECT_EQ(first != 0, out.empty());
            out.emplace_back(text);
        } while (ops->go_next(p));
    }
    ops->destroy(p);
    return out;
}

// The launcher notices 0x1C5C (kind 23) posted since the last call: their
// value words.
std::vector<uint32_t> Notices(Net& net) {
    // Value 0 reports that the first launcher appeared and 1 that the last one went; changes in
    // between post nothing.
    std::vector<uint32_t> out;
    for (const Bytes& m : net.Posted(API_MSG_LAUNCHER_NOTICE)) {
        EXPECT_EQ(be::Get32(m.data() + 12), API_LAUNCHER_NOTICE_KIND);
        out.push_back(be::Get32(m.data() + 16));
    }
    return out;
}

TEST_F(ApiLaunchers, CreateRefreshAndLimits) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        const cw::Message a = Create(c, "nav", "Navigation");
        EXPECT_EQ(a.code, k201);
        EXPECT_EQ(LocationOf(a), "launchers/v0/nav");
        EXPECT_EQ(Notices(net), (std::vector<uint32_t>{0})) << "the first launcher appeared";

        // The same uid again: 2.04 with its Location, the name unchanged.
        const cw::Message again = Create(c, "nav", "Other");
        EXPECT_EQ(again.code, k204);
        EXPECT_EQ(LocationOf(again), "launchers/v0/nav");
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Navigation"}));

        // PUT renames; a name over 14 characters or an unknown launcher is
        // refused.
        EXPECT_EQ(c.Call(cw::kPut, "launchers/v0/nav", Name("Map")).code, k204);
        // This name has 15 characters, one over the limit. The listing after it shows that the
        // refused PUT left "Map" in place.
        EXPECT_EQ(c.Call(cw::kPut, "launchers/v0/nav", Name("fifteen chars!!")).code, k400);
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Map"}));

        struct Bad {
            const char* what;
            std::vector<cw::Option> options;
        };
        // Builds the options by hand so that '/', '?' and '&' stay inside a single Uri-Query
        // option. An empty query adds no option, which keeps "no uid" distinct from "uid=", where
        // the option is sent with an empty value.
        auto path = [](const std::string& query) {
            std::vector<cw::Option> o = {{cw::kUriPath, {'l', 'a', 'u', 'n', 'c', 'h', 'e', 'r', 's'}},
                                         {cw::kUriPath, {'v', '0'}}};
            if (!query.empty()) o.push_back({cw::kUriQuery, Bytes(query.begin(), query.end())});
            return o;
        };
        for (const Bad& b : {Bad{"no uid", path("")}, Bad{"slash", path("uid=a/b")}, Bad{"question", path("uid=a?b")},
                             Bad{"ampersand", path("uid=a&b")}, Bad{"blank", path("uid=a b")},
                             Bad{"empty uid", path("uid=")}}) {
            const size_t x = c.SendOptions(cw::kPost, b.options, Name("x"));
            EXPECT_EQ(c.Code(x), k400) << b.what;
        }

        // "nav" already exists, so these 19 fill the list to its limit of 20.
        for (int i = 1; i < 20; ++i) ASSERT_EQ(Create(c, "l" + std::to_string(i), "L").code, k201) << i;
        EXPECT_EQ(Create(c, "l20", "L").code, k503) << "the 21st";
        // The uid lookup comes before the limit: a known uid gets 2.04 even with the list full.
        EXPECT_EQ(Create(c, "nav", "L").code, k204) << "an existing one still answers";
        EXPECT_EQ(API_LauncherCountForTest(), 20u);
        // The notice for "nav" was taken above, and the 19 later launchers joined a list that was
        // not empty, so nothing new was posted.
        EXPECT_TRUE(Notices(net).empty());
    });
}

// Not refreshed for 60 s: gone at the next expiry run; a POST of the same
// uid does not refresh; a PUT does; nothing goes while a list shows them.
TEST_F(ApiLaunchers, ExpiryOfLaunchersNotRefreshed) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        Create(c, "a", "A");
        Create(c, "b", "B");
        // Discards the "first launcher" notice, so that the check further down sees only the one
        // for the last launcher.
        Notices(net);
        c.Wait(40000);
        EXPECT_EQ(Create(c, "a", "A").code, k204);
        EXPECT_EQ(c.Call(cw::kPut, "launchers/v0/b", Name("B")).code, k204);
        // Now 70 s after creation: "a" is 70 s old because its POST did not count, while "b" was
        // refreshed by the PUT at 40 s and is 30 s old.
        c.Wait(30000);
        EXPECT_EQ(ListedNames(), (std::vector<std::string>{"B"})) << "a's age was kept";
        EXPECT_EQ(c.Call(cw::kPut, "launchers/v0/a", Name("A")).code, cw::Code(4, 4)) << "its resource went with it";

        ListProvider* shown = API_OpenLauncherList();
        // "b" reaches 70 s without a refresh, past the 60 s limit, and stays only because the list
        // is open.
        c.Wait(40000);
        EXPECT_EQ(API_LauncherCountForTest(), 1u) << "frozen while shown";
        // While a list is shown, creating, renaming and deleting are all refused with 4.12, so the
        // positions its cursor relies on cannot shift.
        EXPECT_EQ(Create(c, "c", "C").code, k412);
        EXPECT_EQ(c.Call(cw::kPut, "launchers/v0/b", Name("B")).code, k412);
        EXPECT_EQ(c.Call(cw::kDelete, "launchers/v0/b").code, k412);
        shown->ops->destroy(shown);
        // Long enough for the next expiry run, which removes the overdue "b" now that no list
        // holds it.
        c.Wait(10500);
        EXPECT_EQ(API_LauncherCountForTest(), 0u);
        EXPECT_EQ(Notices(net), (std::vector<uint32_t>{1})) << "the last launcher went";

        Create(c, "d", "D");
        // 2.02 means accepted: the DELETE leaves the removal to the expiry run, which has happened
        // by the time the count is read.
        EXPECT_EQ(c.Call(cw::kDelete, "launchers/v0/d").code, k202);
        EXPECT_EQ(API_LauncherCountForTest(), 0u) << "removed by the run after the DELETE";
        EXPECT_EQ(Notices(net), (std::vector<uint32_t>{0, 1}));
    });
}

// The list provider over three launchers.
TEST_F(ApiLaunchers, ListProviderSlots) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        ListProvider* p = API_OpenLauncherList();
        const UILIST_ProviderOps* ops = p->ops;
        EXPECT_EQ(ops, &API_LauncherListProvider);
        EXPECT_EQ(ops->on_message, nullptr);
        EXPECT_EQ(ops->get_item_aux, nullptr);
        EXPECT_TRUE(ops->is_empty(p));
        // Positioning in an empty list must be harmless.
        ops->set_position(p, 0);
        // Has to come before the creates below, which would get 4.12 while this list is open. The
        // ops table outlives the provider and is used again for the next one.
        ops->destroy(p);
        for (const char* uid : {"x", "y", "z"}) Create(c, uid, std::string("N") + uid);

        p = API_OpenLauncherList();
        EXPECT_EQ(API_LauncherOpenListsForTest(), 1u);
        EXPECT_FALSE(ops->is_empty(p));
        EXPECT_EQ(ops->get_position(p), 0u);
        EXPECT_FALSE(ops->go_prev(p));
        // Three launchers occupy positions 0 to 2. Stepping past either end returns false.
        ops->go_last(p);
        EXPECT_EQ(ops->get_position(p), 2u);
        EXPECT_FALSE(ops->go_next(p));
        char text[40] = {};
        uint8_t length = 0, type = 0, first = 0, last = 0;
        uint32_t value = 1;
        ASSERT_TRUE(ops->get_item(p, text, sizeof text, &length, &type, &first, &last, &value));
        EXPECT_STREQ(text, "Nz");
        EXPECT_EQ(length, 2);
        EXPECT_EQ(type, 0xFF);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, 1);
        EXPECT_FALSE(ops->is_item_active(p)) << "nothing selected";
        // Shows that set_position moves the cursor go_prev works from: 1 steps back to 0.
        ops->set_position(p, 1);
        EXPECT_TRUE(ops->go_prev(p));
        EXPECT_EQ(ops->get_position(p), 0u);
        ops->destroy(p);
        EXPECT_EQ(API_LauncherOpenListsForTest(), 0u);
    });
}

// A list screen opens kind 58 through the list service and picks the
// second launcher: observers of the selection hear its path; a DELETE with
// another uid is refused and the screen hears result 0 after 5 s; a
// confirmed pick answers result 1.
TEST_F(ApiLaunchers, SelectionFromAListScreen) {
    OnApi([](Net& net, msgtest::Api&) {
        Client c(net);
        listtest::Begin();
        Create(c, "mail", "Mail");
        Create(c, "maps", "Maps");

        Bytes open = listtest::Open(API_LAUNCHER_LIST_KIND);
        UILIST_HandleListMessage(listtest::Msg(open));
        c.Deliver();
        const auto opened = net.Posted(UILIST_MSG_OPENED);
        ASSERT_EQ(opened.size(), 1u);
        ASSERT_EQ(opened[0][12], 1) << "opened";
        // The list service names the open list by this byte; later select and close requests must
        // carry it.
        const uint8_t context = opened[0][13];
        EXPECT_EQ(API_LauncherOpenListsForTest(), 1u);

        // The last argument registers an observer, so later selection changes arrive as further
        // responses to this same request.
        const size_t observe = c.Send(cw::kGet, "launchers/v0/selection", {}, true);
        ASSERT_EQ(c.Code(observe), k205);
        EXPECT_EQ(LocationOf(c.Responses(observe).back()), "") << "nothing selected";

        // Sends a pick relative to the cursor. The signed step travels as a big-endian 16-bit
        // word, so -1 goes out as 0xFFFF.
        auto select = [&](int16_t steps) {
            Bytes m = listtest::Request(UILIST_MSG_SELECT, 24);
            m[12] = context;
            be::Put16(m.data() + 14, static_cast<uint16_t>(steps));
            UILIST_HandleListMessage(listtest::Msg(m));
            c.Deliver();
        };
        select(1);
        EXPECT_EQ(API_LauncherSelectedForTest(), 1u);
        EXPECT_EQ(LocationOf(c.Responses(observe).back()), "launchers/v0/maps") << "observers told";
        EXPECT_TRUE(net.Posted(UILIST_MSG_RESULT).empty()) << "waits for the confirmation";

        // Only a DELETE naming the selected launcher confirms the pick. Another uid gets 4.00 and
        // neither ends the pick nor restarts its time.
        EXPECT_EQ(c.Call(cw::kDelete, "launchers/v0/selection?uid=mail").code, k400);
        EXPECT_EQ(API_LauncherSelectedForTest(), 1u) << "still pending";
        // Just past the 5 s allowed for the confirmation, so exactly one result must have been
        // posted.
        c.Wait(5500);
        auto results = net.Posted(UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        const Bytes& timed_out = results[0];
        EXPECT_EQ(timed_out.size(), API_LAUNCHER_REPLY_BYTES);
        EXPECT_EQ(timed_out[8], 1) << "to the screen's node";
        EXPECT_EQ(timed_out[11], 1);
        EXPECT_EQ(timed_out[12], context);
        EXPECT_EQ(timed_out[13], 0) << "not confirmed";
        EXPECT_EQ(be::Get32(timed_out.data() + 16), API_LAUNCHER_LIST_KIND);
        // This word is 1 after a time-out and 0 after the confirmed pick below.
        EXPECT_EQ(be::Get32(timed_out.data() + 24), 1u);
        EXPECT_EQ(API_LauncherSelectedForTest(), API_LAUNCHER_NO_INDEX);
        EXPECT_EQ(LocationOf(c.Responses(observe).back()), "") << "observers told of the end";

        select(0);  // the cursor still stands on the second launcher
        EXPECT_EQ(LocationOf(c.Responses(observe).back()), "launchers/v0/maps");
        // The matching uid confirms the pick, and the result is posted without any wait.
        EXPECT_EQ(c.Call(cw::kDelete, "launchers/v0/selection?uid=maps").code, k202);
        results = net.Posted(UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0][13], 1) << "confirmed";
        EXPECT_EQ(be::Get32(results[0].data() + 24), 0u);

        // A step beyond the list answers 0 at once; closing the list ends a
        // pending pick with result 0 and unfreezes the list.
        select(5);
        // The cursor stands at 1, so a step of 5 asks for position 6 in a list of two.
        results = net.Posted(UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0][13], 0);
        // Lands on position 0, which also shows that the refused step left the cursor at 1.
        select(-1);
        EXPECT_EQ(API_LauncherSelectedForTest(), 0u);
        // Closing with the pick still pending must both answer the screen and release the
        // provider; otherwise the launchers would stay frozen.
        Bytes close = listtest::Request(UILIST_MSG_CLOSE, 16);
        close[12] = context;
        UILIST_HandleListMessage(listtest::Msg(close));
        c.Deliver();
        results = net.Posted(UILIST_MSG_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0][13], 0);
        EXPECT_EQ(API_LauncherSelectedForTest(), API_LAUNCHER_NO_INDEX);
        EXPECT_EQ(API_LauncherOpenListsForTest(), 0u);
    });
}

}  // namespace

}  // namespace api_launchers_test
