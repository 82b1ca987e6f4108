// The voice sessions on a conventional configuration: channel 0 is a DMR
// channel (linked kind 6, system kind 4), channel 1 an analog one (linked
// kind 2, system kind 1). Calls arrive as the indications the "PERS task"
// offers; connected equipment reads and joins them over CoAP.
#include "api/api_sessions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/api_voice_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace api_sessions_test {

namespace {

using namespace voicetest;

class ApiSessions : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        using codeplug::FieldSpec;
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        const uint32_t linked[] = {6, 2};
        auto& channels = b.AddTable(0x05, 2, dbtest::Fields({{0x18, FieldSpec{16, 1}}}));
        auto& records = b.AddTable(0x15, 2, dbtest::Fields({{0x26, FieldSpec{8, 1}}}));
        // Channel i links to record i, so linked[i] decides the kind of channel i.
        for (uint32_t i = 0; i < 2; ++i) {
            channels.Set(0x18, i, 0, i);
            records.Set(0x26, i, 0, linked[i]);
        }
        b.AddTable(0xEC, 1, dbtest::Fields({{0x03, FieldSpec{32, 1}}}));  // the API's address: any
        ASSERT_TRUE(Load(b));
    }
};

// An incoming group call (class 1) of unit 4711 "Alice" to group 12.
CallSpec GroupCall(uint8_t key) {
    // The key ties later status and end indications to this record; those with another key leave
    // the session alone. A group call counts as connected from its record on and starts with
    // status 200, while an incoming individual call starts ringing with 180.
    CallSpec c;
    c.key = key;
    c.flags = API_CALL_FLAG_GROUP;
    c.calling = {"Alice", 4711, "4711", ""};
    c.called = {"Team", 12, "12", ""};
    return c;
}
// An incoming individual call from 4711 to this radio (1001).
CallSpec IndividualCall(uint8_t key) {
    CallSpec c;
    c.key = key;
    c.calling = {"Alice", 4711, "4711", ""};
    // Only the id is given for the called party, with neither name nor number text.
    c.called = {"", 1001, "", ""};
    return c;
}

// The answer is 2.05 with an empty payload whether or not a session is active. Only the location
// tells: it holds the session's path, or is empty when there is none.
std::string ActiveLocation(Net& net) {
    cw::Message a = Get(net, "voice/v0/sessions/active");
    EXPECT_EQ(a.code, k205);
    EXPECT_TRUE(a.payload.empty());
    return Location(a);
}

// Returns the action codes in the order they were posted. Reading takes the messages away: after a
// second PUT the membership test sees {0}, not {0, 0}. Call it while the session is still the
// active one, because the key in each message is compared with the active key.
std::vector<uint32_t> Actions(Net& net) {
    std::vector<uint32_t> out;
    for (const Bytes& m : net.Posted(API_MSG_SESSION_ACTION)) {
        EXPECT_EQ(m.size(), API_SESSION_ACTION_BYTES);
        out.push_back(be::Get32(m.data() + 12));
        EXPECT_EQ(be::Get16(m.data() + 16), 0);
        EXPECT_EQ(m[18], API_GetActiveVoiceState()->key);
    }
    return out;
}

TEST_F(ApiSessions, PathsCountEightBitsAndTheArchiveKeepsFour) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        EXPECT_EQ(ActiveLocation(net), "") << "no session yet";
        Client client(net);
        Offer(net, CallRecord(GroupCall(1)));
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/00");
        // Both observations start while 00 is live, so they follow it through the archive until it
        // is dropped.
        const size_t first = client.Observe("voice/v0/sessions/00");
        const size_t first_talker = client.Observe("voice/v0/sessions/00/talker");
        ASSERT_EQ(client.Responses(first).size(), 1u);
        EXPECT_EQ(DecodeSession(client.Responses(first)[0].payload).status, 200u);
        Offer(net, CallEnded(1));
        // Sessions 01..04 push 00 to the front of a full archive.
        for (uint8_t key = 2; key <= 5; ++key) {
            Offer(net, CallRecord(GroupCall(key)));
            Offer(net, CallEnded(key));
        }
        // A session enters the archive when the next one starts, not when its call ends. After key
        // 5 the archive therefore holds 00 to 03, and the ended 04 is still outside it.
        EXPECT_EQ(API_GetArchivedSessionCount(), 4u);
        EXPECT_EQ(Get(net, "voice/v0/sessions/00").code, k205) << "still archived";
        client.Deliver();
        // Taken before the drop, so that the 404 checked below is known to be a new notification
        // and not an earlier one.
        const size_t before = client.Responses(first).size();
        Offer(net, CallRecord(GroupCall(6)));  // archives 04, drops 00
        client.Deliver();
        EXPECT_EQ(API_GetArchivedSessionCount(), 4u);
        EXPECT_EQ(Get(net, "voice/v0/sessions/00").code, k404);
        EXPECT_EQ(Get(net, "voice/v0/sessions/00/talker").code, k404);
        EXPECT_EQ(Exchange(net, cw::kPut, "voice/v0/sessions/00/membership").code, k404);
        ASSERT_GT(client.Responses(first).size(), before);
        EXPECT_EQ(client.Responses(first).back().code, k404) << "the observer is told";
        EXPECT_EQ(client.Responses(first_talker).back().code, k404);
        EXPECT_EQ(Get(net, "voice/v0/sessions/01").code, k205);
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/05");

        // The 257th session reuses counter value 00.
        for (uint32_t n = 7; n <= 257; ++n) Offer(net, CallRecord(GroupCall(static_cast<uint8_t>(n))));
        // Record n gets the path n - 1, so the 257th has 256, which is 00 in eight bits. These
        // calls never end: a record with another key is enough to replace the active session. The
        // key wraps too, with 257 becoming 1.
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/00");
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 200u);
        EXPECT_EQ(API_GetArchivedSessionCount(), 4u);
        // The archive now holds sessions 253 to 256, whose paths are fc to ff. The 252nd, fb, is
        // the newest one dropped.
        EXPECT_EQ(Get(net, "voice/v0/sessions/fc").code, k205);
        EXPECT_EQ(Get(net, "voice/v0/sessions/fb").code, k404);
    });
}

TEST_F(ApiSessions, RecordsOfTheActiveKeyAndOfANewKey) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        Offer(net, CallRecord(IndividualCall(7)));
        // A second record with the active key neither opens a session nor updates the running one,
        // so the changed name has no effect.
        CallSpec again = IndividualCall(7);
        again.calling.name = "Bob";
        Offer(net, CallRecord(again));
        EXPECT_EQ(API_GetArchivedSessionCount(), 0u);
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/00");
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).caller.display, "Alice") << "unchanged";
        // A new key archives the running session even though no end was offered for key 7.
        Offer(net, CallRecord(GroupCall(8)));
        EXPECT_EQ(API_GetArchivedSessionCount(), 1u);
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/01");
        // The archived session still answers, read-only.
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 180u);
        // An archived session answers 503 because it exists but can't be joined; a dropped one
        // answers 404. The refusal posts no action to the radio.
        EXPECT_EQ(Exchange(net, cw::kPut, "voice/v0/sessions/00/membership").code, k503);
        EXPECT_TRUE(net.Posted(API_MSG_SESSION_ACTION).empty());
    });
}

TEST_F(ApiSessions, OutgoingCallsOfSomeTypesGetNoSession) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        // For direction 0 only the types 0, 4 and 9 open a session. Types 1 and 8 are refused
        // there but accepted with direction 1, so type and direction have to be judged together.
        const struct {
            uint32_t type;
            uint32_t direction;
            bool session;
        } cases[] = {
            {1, 0, false}, {2, 0, false}, {3, 0, false}, {5, 0, false}, {6, 0, false}, {7, 0, false},
            {8, 0, false}, {0, 0, true},  {4, 0, true},  {9, 0, true},  {1, 1, true},  {8, 1, true},
        };
        uint8_t key = 1;
        for (const auto& c : cases) {
            const int32_t before = API_GetActiveVoiceState()->key;
            CallSpec call = GroupCall(key);
            call.type = c.type;
            call.direction = c.direction;
            Offer(net, CallRecord(call));
            EXPECT_EQ(API_GetActiveVoiceState()->key == key, c.session) << c.type << " " << c.direction;
            // A refused record must leave the active key as it was, not clear it.
            if (!c.session) {
                EXPECT_EQ(API_GetActiveVoiceState()->key, before);
            }
            Offer(net, CallEnded(key));
            ++key;
        }
        // A class outside the voice classes makes no session either.
        CallSpec data = GroupCall(99);
        data.cls = 8;
        Offer(net, CallRecord(data));
        EXPECT_NE(API_GetActiveVoiceState()->key, 99);
    });
}

TEST_F(ApiSessions, MembershipOfAnIncomingIndividualCall) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        Offer(net, CallRecord(IndividualCall(7)));
        SessionView v = DecodeSession(Get(net, "voice/v0/sessions/00").payload);
        EXPECT_EQ(v.status, 180u);
        EXPECT_FALSE(v.outgoing);
        EXPECT_EQ(API_GetActiveVoiceState()->membership_state, 0u);
        const std::string membership = "voice/v0/sessions/00/membership";
        // While the call rings, the first PUT creates the membership and a repeated one answers
        // 2.04, yet both post action 0.
        EXPECT_EQ(Exchange(net, cw::kPut, membership).code, k201c);
        EXPECT_EQ(Actions(net), (std::vector<uint32_t>{0}));
        EXPECT_EQ(Exchange(net, cw::kPut, membership).code, k204);
        EXPECT_EQ(Actions(net), (std::vector<uint32_t>{0}));
        EXPECT_EQ(Exchange(net, cw::kDelete, membership).code, k202);
        // Leaving posts two actions, 3 before 1, and the comparison fixes that order.
        EXPECT_EQ(Actions(net), (std::vector<uint32_t>{3, 1}));
        EXPECT_EQ(Exchange(net, cw::kPut, membership).code, k201c) << "still ringing: joined again";
        EXPECT_EQ(Actions(net), (std::vector<uint32_t>{0}));
        Offer(net, SessionStatus(2, 0, 7));  // connected
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 200u);
        // Once the call is connected, a PUT still succeeds but posts nothing.
        EXPECT_EQ(Exchange(net, cw::kPut, membership).code, k204);
        EXPECT_TRUE(Actions(net).empty());
        Offer(net, CallEnded(7));
        // After the end the session can still be read at its path, but joining and leaving both
        // answer 503 and post nothing.
        EXPECT_EQ(Exchange(net, cw::kPut, membership).code, k503) << "ended";
        EXPECT_EQ(Exchange(net, cw::kDelete, membership).code, k503);
        EXPECT_TRUE(Actions(net).empty());
    });
}

TEST_F(ApiSessions, StatusCodesOfTheCallEvents) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        // A call starts at 100 when outgoing and at 180 when incoming, and the indication then
        // changes that. Kind 4 depends on the direction: 183 outgoing, 180 incoming. For kind 1
        // the sub-code picks the status, so 24 gives 404. An unlisted sub-code such as 99 leaves
        // the status alone under kind 1 but gives 500 under kind 7.
        const struct {
            uint32_t direction, kind, sub, expect;
        } cases[] = {
            {0, 0, 0, 100}, {0, 4, 0, 183}, {1, 4, 0, 180}, {1, 3, 0, 180}, {0, 5, 0, 180}, {0, 6, 0, 486},
            {0, 1, 3, 181}, {0, 1, 9, 182}, {0, 1, 20, 600}, {0, 1, 24, 404}, {0, 1, 28, 480}, {0, 7, 99, 500},
            {0, 1, 99, 100} /* code 0: unchanged */, {0, 8, 30, 405},
        };
        uint8_t key = 1;
        for (const auto& c : cases) {
            CallSpec call = IndividualCall(key);
            call.direction = c.direction;
            Offer(net, CallRecord(call));
            // The keys run from 1 to 14, so key + 100 never meets the key of a call in this test.
            Offer(net, SessionStatus(c.kind, c.sub, static_cast<uint8_t>(key + 100)));  // another key: ignored
            Offer(net, SessionStatus(c.kind, c.sub, key));
            EXPECT_EQ(API_GetActiveVoiceState()->status, c.expect) << c.kind << "/" << c.sub;
            ++key;
        }
    });
}

TEST_F(ApiSessions, CallEndGivesTheFinalCode) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        Client client(net);
        Offer(net, CallRecord(GroupCall(1)));
        const size_t active = client.Observe("voice/v0/sessions/active");
        ASSERT_EQ(Location(client.Responses(active)[0]), "voice/v0/sessions/00");
        // An end for a key that isn't active must not close the running session.
        Offer(net, CallEnded(2));  // another key
        EXPECT_EQ(API_GetActiveVoiceState()->key, 1);
        Offer(net, CallEnded(1));
        client.Deliver();
        // The ended session is no longer the active one but keeps its path, where the final code
        // can be read. A call that was at 200 ends with 487.
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 487u) << "connected -> 487";
        EXPECT_EQ(ActiveLocation(net), "");
        ASSERT_GE(client.Responses(active).size(), 2u);
        EXPECT_EQ(Location(client.Responses(active).back()), "") << "observers told";

        CallSpec busy = IndividualCall(2);
        busy.direction = 0;
        Offer(net, CallRecord(busy));
        // Kind 6 sets 486, which is already a final code, so the end that follows does not replace
        // it with 487.
        Offer(net, SessionStatus(6, 0, 2));
        Offer(net, CallEnded(2));
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/01").payload).status, 486u) << "486 is kept";
    });
}

TEST_F(ApiSessions, SessionPayloadOfCallsOnADmrChannel) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        CallSpec group = GroupCall(1);
        // The priority sits above the lowest flag bit: 5 << 1 is binary 1010, which sets bits 1
        // and 3. The shift binds tighter than the OR, so no brackets are needed.
        group.flags = API_CALL_FLAG_GROUP | 5u << 1;  // priority 5 (bit 3 set: emergency)
        Offer(net, CallRecord(group));
        SessionView g = DecodeSession(Get(net, "voice/v0/sessions/00").payload);
        EXPECT_EQ(g.caller.kind, 1);
        EXPECT_EQ(g.caller.display, "Alice");
        // The prefix follows the kind of the current channel: the same sort of party reads
        // analog-unit on channel 1. The party kinds seen in these tests are 1 for a unit, 2 for a
        // group and 3 for all.
        EXPECT_EQ(g.caller.addresses, "dmr-unit:4711");
        EXPECT_EQ(g.callee.kind, 2);
        EXPECT_EQ(g.callee.display, "Team");
        EXPECT_EQ(g.callee.addresses, "dmr-group:12");
        EXPECT_EQ(g.priority, 5u);
        EXPECT_TRUE(g.has_emergency);
        EXPECT_TRUE(g.emergency);

        // Outgoing individual call to 2002 without texts: the number from
        // the id, the name from the number; bit 14 does not hide the
        // emergency flag of an outgoing call.
        CallSpec out;
        out.key = 2;
        out.direction = 0;
        out.flags = API_CALL_FLAG_TALKER;
        out.calling = {"Me", 1001, "1001", ""};
        out.called = {"", 2002, "", ""};
        // This field alone marks the radio as talking: no transmit indication is offered in this
        // test, yet the session and its talker both report local speech.
        out.local_transmit = 1;
        Offer(net, CallRecord(out));
        SessionView o = DecodeSession(Get(net, "voice/v0/sessions/01").payload);
        EXPECT_EQ(o.status, 100u);
        EXPECT_TRUE(o.outgoing);
        EXPECT_EQ(o.callee.kind, 1);
        EXPECT_EQ(o.callee.display, "2002");
        EXPECT_EQ(o.callee.addresses, "dmr-unit:2002");
        EXPECT_TRUE(o.has_emergency);
        // The field is present but false, because the flags do not have bit 3 set.
        EXPECT_FALSE(o.emergency);
        EXPECT_TRUE(o.local_talking);
        // The radio talks (the record's local transmission): the local
        // talker is the calling party.
        TalkerView t = DecodeTalker(Get(net, "voice/v0/sessions/01/talker").payload);
        EXPECT_TRUE(t.local);
        EXPECT_EQ(t.party.display, "Me");
        EXPECT_EQ(t.party.addresses, "dmr-unit:1001");

        // An incoming telephone call (PSTN) with bit 14: no emergency field.
        CallSpec phone = IndividualCall(3);
        // Address type 2 makes it a telephone call. The caller then shows as "pstn" although the
        // record names Alice, and her number is left out as well.
        phone.address_type = 2;
        phone.flags = API_CALL_FLAG_TALKER;
        Offer(net, CallRecord(phone));
        SessionView p = DecodeSession(Get(net, "voice/v0/sessions/02").payload);
        EXPECT_EQ(p.caller.display, "pstn");
        EXPECT_EQ(p.caller.addresses, "") << "no caller address for a telephone call in";
        EXPECT_FALSE(p.has_emergency);
    });
}

TEST_F(ApiSessions, PseudoSessionsFromAudioWithoutACallRecord) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(1));  // analog
        Client client(net);
        const size_t active = client.Observe("voice/v0/sessions/active");
        // Path 1 with a nonzero value means audio is heard. With no call record, the analog
        // channel opens a session of its own, connected at once and addressed to all.
        voicetest::AudioOutput(net, 1, 0x0001);
        client.Deliver();
        ASSERT_EQ(ActiveLocation(net), "voice/v0/sessions/00");
        EXPECT_EQ(Location(client.Responses(active).back()), "voice/v0/sessions/00");
        EXPECT_EQ(API_GetActiveVoiceState()->pseudo, 1);
        SessionView v = DecodeSession(Get(net, "voice/v0/sessions/00").payload);
        EXPECT_EQ(v.status, 200u);
        EXPECT_EQ(v.callee.kind, 3);
        EXPECT_EQ(v.callee.display, "all");
        EXPECT_EQ(v.callee.addresses, "analog-all");
        EXPECT_FALSE(v.has_emergency) << "reception: bit 14";
        EXPECT_EQ(Exchange(net, cw::kPut, "voice/v0/sessions/00/membership").code, k503) << "pseudo-session";
        // The talker tells who speaks once the talker information arrives.
        Offer(net, TalkerInfo({"Carol", 77, "77", ""}));
        TalkerView t = DecodeTalker(Get(net, "voice/v0/sessions/00/talker").payload);
        EXPECT_TRUE(t.remote);
        EXPECT_EQ(t.party.display, "Carol");
        EXPECT_EQ(t.party.addresses, "analog-unit:77");
        // The talker information also fills in the caller of the pseudo-session, which has no
        // record to take one from.
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).caller.display, "Carol");

        voicetest::AudioOutput(net, 0, 0, 0x80);  // path 0 with bit 7 of the mask: no change
        // Reception must still be on here, otherwise the next indication would not be what ends
        // the session.
        EXPECT_TRUE(API_IsReceiving());
        voicetest::AudioOutput(net, 1, 0);
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 487u);
        EXPECT_EQ(ActiveLocation(net), "");
        EXPECT_TRUE(Get(net, "voice/v0/sessions/00/talker").payload.empty()) << "nobody talks";

        // Audio again, then the call record of that call: the same session
        // becomes real (no new resource).
        voicetest::AudioOutput(net, 1, 0x0001);
        // The ended pseudo-session keeps path 00, so the new audio gets 01.
        ASSERT_EQ(ActiveLocation(net), "voice/v0/sessions/01");
        Offer(net, CallRecord(GroupCall(9)));
        EXPECT_EQ(ActiveLocation(net), "voice/v0/sessions/01");
        // The record takes over the running pseudo-session: its key becomes 9 and the callee
        // changes from "all" to the called group, while the path stays the same for clients that
        // already hold it.
        EXPECT_EQ(API_GetActiveVoiceState()->pseudo, 0);
        EXPECT_EQ(API_GetActiveVoiceState()->key, 9);
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/01").payload).callee.display, "Team");
        voicetest::AudioOutput(net, 1, 0);
        EXPECT_EQ(API_GetActiveVoiceState()->key, 9) << "a real session does not end with the audio";
        // No third path exists, which confirms that the record opened no session of its own.
        EXPECT_EQ(Get(net, "voice/v0/sessions/02").code, k404);
    });
}

TEST_F(ApiSessions, NoPseudoSessionOnTheTrunkedOrADmrChannel) {
    OnApi([](Net& net, Api&) {
        // The braces give 0 the type uint16_t, since all elements of such a list must have one
        // type.
        for (uint16_t channel : {API_CHANNEL_TRUNKED, uint16_t{0}}) {
            Offer(net, CurrentChannel(channel));
            voicetest::AudioOutput(net, 1, 0x0001);
            EXPECT_EQ(ActiveLocation(net), "") << channel;
            // Audio is stopped first, so that the transmission is then tried on its own.
            voicetest::AudioOutput(net, 1, 0);
            // Radio state 1 is what lets a transmission count, as the next test shows. With it
            // set, the missing session can only come from the kind of channel.
            Offer(net, RadioState(1));
            Offer(net, TransmitState(1));
            EXPECT_EQ(ActiveLocation(net), "") << channel;
            Offer(net, TransmitState(0));
        }
    });
}

TEST_F(ApiSessions, TransmitPseudoSessionWaitsForTheRadioState) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(1));
        Offer(net, TransmitState(1));
        EXPECT_EQ(ActiveLocation(net), "") << "radio state 3: the transmission is not taken";
        // The refused transmission is ended first, and a fresh transmit indication after radio
        // state 1 then opens the session.
        Offer(net, TransmitState(0));
        Offer(net, RadioState(1));
        Offer(net, TransmitState(1));
        // Path 00 shows that the refused transmission used up no counter value.
        ASSERT_EQ(ActiveLocation(net), "voice/v0/sessions/00");
        SessionView v = DecodeSession(Get(net, "voice/v0/sessions/00").payload);
        EXPECT_TRUE(v.outgoing);
        EXPECT_EQ(v.callee.kind, 3);
        TalkerView t = DecodeTalker(Get(net, "voice/v0/sessions/00/talker").payload);
        EXPECT_TRUE(t.local);
        EXPECT_FALSE(t.remote);
        // State 5 ends a transmission as well, and the pseudo-session closes with 487 just as it
        // does when received audio stops.
        Offer(net, TransmitState(5));
        EXPECT_EQ(ActiveLocation(net), "");
        EXPECT_EQ(DecodeSession(Get(net, "voice/v0/sessions/00").payload).status, 487u);
    });
}

TEST_F(ApiSessions, TalkerOfAnArchivedSessionOrWhileNobodyTalks) {
    OnApi([](Net& net, Api&) {
        Offer(net, CurrentChannel(0));
        Offer(net, CallRecord(IndividualCall(1)));
        // Silence is no error: the talker resource answers 2.05 with an empty payload, where a
        // dropped session would answer 404.
        cw::Message quiet = Get(net, "voice/v0/sessions/00/talker");
        EXPECT_EQ(quiet.code, k205);
        EXPECT_TRUE(quiet.payload.empty());
        // Audio during a real session opens no new one. It only makes the remote side the talker,
        // and the calling party stands in until talker information arrives.
        voicetest::AudioOutput(net, 1, 0x0001);
        TalkerView t = DecodeTalker(Get(net, "voice/v0/sessions/00/talker").payload);
        EXPECT_TRUE(t.remote);
        EXPECT_EQ(t.party.display, "Alice") << "seeded from the call record";
        EXPECT_EQ(t.party.addresses, "dmr-unit:4711");
        // The audio is still on when the new key archives session 00, so its empty talker below
        // comes from being archived and not from silence.
        Offer(net, CallRecord(GroupCall(2)));
        cw::Message archived = Get(net, "voice/v0/sessions/00/talker");
        EXPECT_EQ(archived.code, k205);
        EXPECT_TRUE(archived.payload.empty());
    });
}

}  // namespace

}  // namespace api_sessions_test
