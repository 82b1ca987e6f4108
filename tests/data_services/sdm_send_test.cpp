// The message-send service: frames as they go to the "CP task" in 0x180A,
// the limits of a frame, the acknowledgement timer, the replies through
// the request slot, and received frames.
#include "data_services/sdm_send.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_services/rds_emergency.h"
#include "data_services/rds_requests.h"
#include "dmr/services/dmr_svc_data.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_services.h"
#include "pers/pers_slots.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "tests/drivers/driver_support.h"

namespace sdm_send_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The five callbacks write to one log as text, so a test that compares the whole log checks the
// order, the values and that no further outcome was reported.
struct Outcomes {
    std::vector<std::string> log;
};
Outcomes g_out;
void Accepted(uint32_t v) { g_out.log.push_back("accepted " + std::to_string(v)); }
void Refused(uint32_t v) { g_out.log.push_back("refused " + std::to_string(v)); }
void Sent(uint32_t v) { g_out.log.push_back("sent " + std::to_string(v)); }
void Failed(uint32_t v) { g_out.log.push_back("failed " + std::to_string(v)); }
void Ended(uint32_t v) { g_out.log.push_back("ended " + std::to_string(v)); }
// The callbacks are matched by position and share one signature, so the compiler would not notice
// two of them swapped.
constexpr RDS_ResultCallbacks kCallbacks{Accepted, Refused, Sent, Failed, Ended};

// The 0x180A messages posted to the "CP task" since the last look.
std::vector<Bytes> TakeCp() {
    // Each message is copied at its full length so that it can be read after the queue has been
    // emptied. The frame's words are not part of the copy: the message holds only their address,
    // which FrameOf follows.
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
        const auto* p = reinterpret_cast<const uint8_t*>(msg);
        out.emplace_back(p, p + msg->length);
    });
    return out;
}

// Reads the frame through the address in the message. The frame length sits in bits 1 to 8 of the
// flags word: 0x201E shifted right by one is 0x100F, and the mask leaves 15. The first payload
// byte shares word 6 with the last address digit, so n payload bytes take 7 + n / 2 words: 8 for 2
// bytes, 9 for 5.
std::vector<uint16_t> FrameOf(const Bytes& m) {
    const auto* words = OS_U32ToPtr<const uint16_t>(be::Get32(m.data() + FFSK_SEND_WORDS));
    const uint32_t length = (be::Get16(m.data() + FFSK_SEND_FLAGS) >> 1) & 0xFFu;
    const uint32_t payload = length - SDM_FRAME_OVERHEAD;
    return std::vector<uint16_t>(words, words + 7 + payload / 2);
}

// A reply of the "CP task" to the request in slot `slot`.
void Reply(uint16_t number, uint8_t slot, uint32_t word = 0) {
    // The reply has the slot at byte 8 and a big-endian word at byte 12, which carries the failure
    // flags in a failed reply. The slot must be the one named in the request, or the reply does
    // not belong to the send under test.
    uint8_t m[16] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    m[8] = slot;
    be::Put32(m + 12, word);
    // Done and failed replies have their own handlers; any other number goes to the result
    // handler.
    switch (number) {
        case PERS_MSG_SLOT_DONE: PERS_SlotReplyDone(reinterpret_cast<OS_Message*>(m)); break;
        case PERS_MSG_SLOT_FAILED: PERS_SlotReplyFailed(reinterpret_cast<OS_Message*>(m)); break;
        default: PERS_SlotReplyResult(reinterpret_cast<OS_Message*>(m)); break;
    }
}

// Brings slots, requests, service and log back to a known start. Enabling comes after the reset
// because a reset service is off and would refuse every send with 2.
void Fresh() {
    PERS_SlotsResetForTest();
    SDM_ResetSendService();
    RDS_InitCpRequests();
    SDM_SetEnabled(1);
    g_out = Outcomes{};
}

// Starts a send with 3 time units, which show up in the high byte of frame word 2. The request
// only points at the payload and the address, so both must live through the call. With ack left at
// 0 the service still waits for an acknowledgement after the frame is sent, unless the address
// contains "*".
bool Start(const char* address, const std::string& payload, uint8_t kind, uint32_t timing_ms = 60,
           uint8_t ack = 0) {
    const SDM_SendRequest r{0, static_cast<uint32_t>(payload.size()),
                            reinterpret_cast<const uint8_t*>(payload.data()), address, 3, kind, 0, ack, 0};
    const SDM_Timing t{0, timing_ms};
    return SDM_StartSend(&r, &kCallbacks, &t);
}

TEST(SdmSend, TheGoldenFrameAndItsRequest) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        ASSERT_TRUE(Start("00000042", "Hi", SDM_KIND_TEXT, 60));
        const auto sent = TakeCp();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0];
        ASSERT_EQ(m.size(), RDS_SHORT_DATA_BYTES);
        RDS_CpRequestHeader h{};
        RDS_DecodeCpRequestHeader(m.data(), &h);
        EXPECT_EQ(h.number, RDS_MSG_SHORT_DATA);
        EXPECT_EQ(h.value, SDM_VALUE_SEND);
        EXPECT_EQ(h.kind, 2);  // the payload's first word is 0
        // Word by word for address 00000042 and "Hi": 0x73 with the kind 0x44, the length 15 in
        // the high byte, 3 time units with the first "0", three words with the next six digits,
        // then "2" with "H", and "i" with a zero low byte.
        EXPECT_EQ(FrameOf(m), (std::vector<uint16_t>{0x7344, 0x0F00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900}));
        SDM_LinkPayload lp{};
        SDM_DecodeLinkPayload(m.data() + RDS_CP_HEADER_BYTES, &lp);
        EXPECT_EQ(lp.frame_word, 0x2000 | 15 << 1);
        EXPECT_EQ(lp.time_ms, 60);
        EXPECT_EQ(lp.always_one, 1);
        EXPECT_EQ(SDM_GetSendView()->ack_timer_ms, 2003u);  // wait 0: the 2000 ms floor plus 3 units
        // The frame length is the payload plus 13, here 2 + 13.
        EXPECT_EQ(SDM_GetLastFrameLength(), 15);
        // No reply is played in this test, so the request's slot is given back by hand.
        PERS_SlotRelease(h.slot);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SdmSend, PayloadLimitsAndWordPacking) {
    const auto r = drvtest::OnBoard([] {
        // The lengths sit on both sides of two borders, 32 to 33 and 128 to 129, and the kind is
        // varied so that the result is seen to depend on the length alone.
        const struct {
            uint32_t length;
            uint8_t kind;
            bool sent;
        } cases[] = {
            // A direct start allows long frames (its length or kind says so);
            // above 128 bytes nothing is built.
            {32, 0x00, true}, {32, 0x44, true}, {33, 0x00, true}, {128, 0x44, true}, {129, 0x44, false}, {129, 0x00, false},
        };
        for (const auto& c : cases) {
            // Every case needs a fresh service: a send that went out gets no reply here, so the
            // service would still be busy and refuse the next one.
            Fresh();
            std::string payload(c.length, 'x');
            // The return value is left unchecked on purpose of the table: the case is judged by
            // the posted message, the failure flags and the log.
            Start("00000042", payload, c.kind);
            const auto sent = TakeCp();
            EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << c.length << " kind " << int{c.kind};
            if (!c.sent) {
                EXPECT_EQ(SDM_GetSendView()->last_failure_flags, SDM_FAIL_NOT_BUILDABLE);
                EXPECT_EQ(g_out.log, (std::vector<std::string>{"failed 1"}));  // one outcome
                EXPECT_TRUE(SDM_IsIdle());
            } else {
                // Byte 12 of the request is its slot number, the same value that
                // RDS_DecodeCpRequestHeader gives as slot.
                PERS_SlotRelease(sent[0][12]);
            }
        }
        // 5 bytes: frame length 18, words 7 and 8 hold bytes 2-3 and 4-5; 6
        // bytes: byte 6 alone in word 9's high byte.
        Fresh();
        // Five bytes make a frame length of 5 + 13 = 18. "A" goes into the low byte of word 6, and
        // the other four fill words 7 and 8 exactly.
        Start("00000042", "ABCDE", SDM_KIND_TEXT);
        auto sent = TakeCp();
        ASSERT_EQ(sent.size(), 1u);
        auto f = FrameOf(sent[0]);
        EXPECT_EQ(f[1], 18 << 8);
        EXPECT_EQ(f[6] & 0xFF, 'A');
        EXPECT_EQ(f[7], 'B' << 8 | 'C');
        EXPECT_EQ(f[8], 'D' << 8 | 'E');
        PERS_SlotRelease(sent[0][12]);
        Fresh();
        Start("00000042", "ABCDEF", SDM_KIND_TEXT);
        sent = TakeCp();
        ASSERT_EQ(sent.size(), 1u);
        const auto* words = OS_U32ToPtr<const uint16_t>(be::Get32(sent[0].data() + FFSK_SEND_WORDS));
        // Six bytes take 7 + 6 / 2 = 10 words, so word 9 is the last one. "F" has no partner, and
        // the low byte must be zero rather than something left over.
        EXPECT_EQ(words[9], 'F' << 8);
        PERS_SlotRelease(sent[0][12]);
    });
    EXPECT_FALSE(r.fatal);
}

// The wait is given in seconds and the result in milliseconds, with 2000 used for a wait of 0. A
// wait of 66 is the telling case: 66000 does not fit 16 bits and would wrap to 464. The largest
// wait, 0xFFFF, gives 65535000, which still fits 32 bits.
TEST(SdmSend, AcknowledgementTimerIsComputedIn32Bits) {
    const struct {
        uint32_t wait;
        uint32_t expected;
    } cases[] = {{0, 2000 + 3}, {5, 5000 + 3}, {66, 66000 + 3}, {0xFFFF, 65535000u + 3}};
    for (const auto& c : cases) EXPECT_EQ(SDM_AckTimerMs(c.wait, 3), c.expected) << c.wait;
}

TEST(SdmSend, RepliesAcknowledgementAndTimeout) {
    const auto r = drvtest::OnBoard([] {
        // Sent, then acknowledged: sent 1 (awaited), then ended 1.
        Fresh();
        Start("00000042", "Hi", SDM_KIND_TEXT, 60, 1);
        auto sent = TakeCp();
        ASSERT_EQ(sent.size(), 1u);
        // The done reply only says that the frame went out. The send itself stays open in the
        // waiting state until an acknowledgement, a timeout or a cancel ends it.
        Reply(PERS_MSG_SLOT_DONE, sent[0][12]);
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_WAITING);
        // The refused start reports to the same callbacks, which is why "refused 2" stands between
        // "sent 1" and "ended 1" in the log below.
        EXPECT_FALSE(Start("00000042", "Hi", SDM_KIND_TEXT));  // busy while waiting
        SDM_OnAckReceived();
        EXPECT_EQ(g_out.log, (std::vector<std::string>{"sent 1", "refused 2", "ended 1"}));
        EXPECT_TRUE(SDM_IsIdle());

        // No acknowledgement: the timer's event ends it with 0.
        Fresh();
        Start("00000042", "Hi", SDM_KIND_TEXT);
        sent = TakeCp();
        Reply(PERS_MSG_SLOT_DONE, sent[0][12]);
        // The timeout handler is called directly, so the test does not have to wait out the 2003
        // ms timer.
        SDM_OnAckTimeout();
        EXPECT_EQ(g_out.log, (std::vector<std::string>{"sent 1", "ended 0"}));
        EXPECT_TRUE(SDM_IsIdle());

        // "*" in the address: no timer, the send is done when sent.
        Fresh();
        Start("0000004*", "Hi", SDM_KIND_TEXT);
        EXPECT_FALSE(SDM_IsAckTimerRunning());
        sent = TakeCp();
        Reply(PERS_MSG_SLOT_DONE, sent[0][12]);
        // The value after "sent" tells whether an acknowledgement is awaited: 0 here, 1 in the
        // cases above. With 0 no "ended" follows, so a sender must take this as the final outcome.
        EXPECT_EQ(g_out.log, (std::vector<std::string>{"sent 0"}));
        EXPECT_TRUE(SDM_IsIdle());

        // Failure replies by their flags.
        const struct {
            uint32_t flags;
            const char* outcome;
        } failures[] = {{0, "failed 5"}, {0x20000, "failed 7"}, {0x200000, "failed 6"}};
        // The flags of the failed reply pick the value reported: no flag gives 5, 0x20000 gives 7
        // and 0x200000 gives 6. The whole log is compared, so a failure followed by a second
        // outcome would be caught.
        for (const auto& c : failures) {
            Fresh();
            Start("00000042", "Hi", SDM_KIND_TEXT);
            sent = TakeCp();
            Reply(PERS_MSG_SLOT_FAILED, sent[0][12], c.flags);
            EXPECT_EQ(g_out.log, (std::vector<std::string>{c.outcome})) << c.flags;
            EXPECT_TRUE(SDM_IsIdle());
            EXPECT_FALSE(SDM_IsFrameInFlight());
            // Every failure gives the link its receive back.
            EXPECT_FALSE(SCI_IsLinkSending()) << c.flags;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The channel's data off and on (a modem data link borrowing the
// signalling channel) switch the service off and back on; the configured
// flag stays.
TEST(SdmSend, ChannelDataOffAndOnBringTheServiceBack) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        // Switching the channel's data back on restores the service only if this flag is set, so
        // it has to be set before the off and on below.
        SDM_SetConfiguredEnabledForTest(1);
        EXPECT_EQ(SDM_OnChannelDataOff(), 0u);
        // The state and the enabled flag part here: the service is disabled for now while
        // SDM_IsEnabled still says yes, and that is what lets the switch back on restore it.
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_DISABLED);
        EXPECT_TRUE(SDM_IsEnabled());
        EXPECT_EQ(SDM_OnChannelDataOn(), 1u);
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_IDLE);
        EXPECT_TRUE(Start("00000042", "Hi", SDM_KIND_TEXT));
        EXPECT_EQ(TakeCp().size(), 1u);

        // A service the configuration leaves off stays off.
        Fresh();
        // Both the configured flag and the running service are switched off, since Fresh has just
        // enabled the service.
        SDM_SetConfiguredEnabledForTest(0);
        SDM_SetEnabled(0);
        SDM_OnChannelDataOn();
        EXPECT_EQ(SDM_GetSendState(), SDM_STATE_DISABLED);
        SDM_ResetSendService();
    });
    EXPECT_FALSE(r.fatal);
}

// The serial command interface hears how a send's acknowledgement ended
// (its event 0x1D): 0 not acknowledged, 2 no answer to its own send; and
// the request carries the emergency in flag B.
TEST(SdmSend, AcknowledgementEventsAndTheEmergencyFlag) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            const char* what;
            // Chooses how the send is started: by the serial command in its raw form, or by Start.
            bool serial;
            uint16_t reply;
            uint32_t flags;
            // Set only together with a done reply, because the service waits for an
            // acknowledgement only after the frame has gone out.
            bool timeout;
            bool event;
            uint32_t value;
        } cases[] = {
            {"text send, acknowledgement timed out", false, PERS_MSG_SLOT_DONE, 0, true, true, 0},
            {"serial send, no answer", true, PERS_MSG_SLOT_FAILED, SDM_FAIL_NO_ANSWER, false, true, 2},
            {"text send, no answer", false, PERS_MSG_SLOT_FAILED, SDM_FAIL_NO_ANSWER, false, false, 0},
            {"text send, the air side failed", false, PERS_MSG_SLOT_FAILED, 0, false, false, 0},
        };
        for (const auto& c : cases) {
            Fresh();
            if (c.serial) {
                const std::string bytes = "00000042Hello";
                ASSERT_TRUE(SDM_SendFromSerialCommand(0, 3, static_cast<uint32_t>(bytes.size()),
                                                      reinterpret_cast<const uint8_t*>(bytes.data()), &kCallbacks));
            } else {
                ASSERT_TRUE(Start("00000042", "Hi", SDM_KIND_TEXT));
            }
            auto sent = TakeCp();
            ASSERT_EQ(sent.size(), 1u) << c.what;
            // Calls posted by the start itself are run first, so that any frame they cause is
            // already in the count taken next.
            drvtest::RunCalls(OS_TASK_PERS);
            const uint32_t before = SCI_GetLinkLog()->frames;
            Reply(c.reply, sent[0][12], c.flags);
            if (c.timeout) SDM_OnAckTimeout();
            // The event is sent by a call posted to the PERS task, so the link log shows it only
            // after this.
            drvtest::RunCalls(OS_TASK_PERS);
            const SCI_LinkLog* log = SCI_GetLinkLog();
            // The frame counter is compared with its value before the reply because Fresh does not
            // reset the link log.
            EXPECT_EQ(log->frames - before, c.event ? 1u : 0u) << c.what;
            if (c.event) {
                EXPECT_EQ(log->last_letter, 0x1D) << c.what;
                EXPECT_EQ(log->last_a, c.value) << c.what;
                EXPECT_EQ(log->last_b, SCI_ABSENT) << c.what;
            }
        }

        for (const bool emergency : {false, true}) {
            Fresh();
            // The flag is set before the start because the request is built and posted during the
            // start.
            RDS_SetEmergencyActiveForTest(emergency);
            ASSERT_TRUE(Start("00000042", "Hi", SDM_KIND_TEXT));
            const auto sent = TakeCp();
            ASSERT_EQ(sent.size(), 1u);
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(sent[0].data(), &h);
            EXPECT_EQ(h.flag_b, emergency ? 1 : 0);
            // Fresh does not touch the emergency flag, so it is cleared here or the tests that
            // follow would send with it set.
            RDS_SetEmergencyActiveForTest(false);
        }
    });
    EXPECT_FALSE(r.fatal);
}

TEST(SdmSend, DisabledServiceRefusesAndReceivedFramesAreFormatted) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        SDM_SetEnabled(0);
        EXPECT_FALSE(Start("00000042", "Hi", SDM_KIND_TEXT));
        // A disabled service refuses with 2, the same value a busy one gives, so the sender cannot
        // tell the two apart by it.
        EXPECT_EQ(g_out.log, (std::vector<std::string>{"refused 2"}));
        EXPECT_TRUE(TakeCp().empty());

        // Frame length 12 (frame length - 8): a 4-byte payload.
        const uint16_t words[] = {0x7344, 0x0C00, 0x0331, 0x3233, 0x3435, 0x3637, 0x3841, 0x4243, 0x4400, 0};
        // The formatted message has the text at the start and the sender's eight address digits at
        // byte 134, so the buffer must reach at least to byte 142.
        uint8_t buffer[146] = {};
        ASSERT_TRUE(SDM_FormatReceivedFrame(10, words, buffer, 0, 0));
        // The text is "s", the payload length as two decimal digits, then the payload with a
        // closing zero: 4 bytes "ABCD" become "s04ABCD".
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "s04ABCD");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + 134, 8), "12345678");
        // A frame whose word 1 low byte is set is no message.
        const uint16_t bad[] = {0x7344, 0x0C01, 0x0331, 0x3233, 0x3435, 0x3637, 0x3841, 0x4243, 0x4400, 0};
        // This frame differs from the one accepted above only in word 1, 0x0C01 instead of 0x0C00,
        // so the refusal can come from nothing else.
        EXPECT_FALSE(SDM_FormatReceivedFrame(10, bad, buffer, 0, 0));
    });
    EXPECT_FALSE(r.fatal);
}

// The serial command interface's sends: the text form's type, subtype
// and group flag, the raw form's kind by the link mode and the first
// payload byte, and the refusals.
TEST(SdmSend, SerialCommandSendsInBothForms) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            const char* what;
            uint32_t form;
            // The text form starts with three digits: type, group flag and subtype. The kind is
            // the type times 32 plus the subtype: "204" gives 0x40 + 4 = 0x44 and "106" gives 0x20
            // + 6 = 0x26. The group flag leaves the kind alone, as "014" gives 0x04, but it
            // narrows the subtypes: 4 is taken and 1 is refused. The raw form has no such digits
            // and starts with the address.
            std::string bytes;
            uint32_t link_mode;
            bool sent;
            // Compared only for sends that go out; the 0 in the refused rows means nothing.
            uint8_t kind;
        } cases[] = {
            {"text form", 1, "204" "00000042" "Hi", 0, true, 0x44},
            {"text form, group subtype 4", 1, "014" "00000042" "Hi", 0, true, 0x04},
            {"text form, type 1 subtype 6", 1, "106" "00000042" "Hi", 0, true, 0x26},
            {"text form, subtype 7", 1, "007" "00000042" "Hi", 0, false, 0},
            {"text form, group subtype 1", 1, "011" "00000042" "Hi", 0, false, 0},
            {"text form, type 3", 1, "300" "00000042" "Hi", 0, false, 0},
            {"text form, no address", 1, "044" "0042", 0, false, 0},
            {"text form, an answer asked for on link mode 0", 1, "044" "00000042" "\x05", 0, false, 0},
            {"raw, link mode 0", 0, "00000042" "Hello", 0, true, 0x00},
            {"raw, link mode 2", 0, "00000042" "Hello", 2, true, 0x42},
            {"raw, link mode 1 takes only answered sends", 0, "00000042" "Hello", 1, false, 0},
            {"raw, an answer asked for on link mode 0", 0, "00000042" "\x05", 0, false, 0},
            {"raw, an answer asked for on link mode 3", 0, "00000042" "\x05", 3, true, 0x21},
            {"raw, no address", 0, "0042", 0, false, 0},
        };
        for (const auto& c : cases) {
            Fresh();
            // The link mode decides both the raw kind and whether a send that asks for an answer
            // is allowed, so it must be set before the send.
            FMSG_SetLinkModeForTest(c.link_mode);
            const bool sent = SDM_SendFromSerialCommand(c.form, 3, static_cast<uint32_t>(c.bytes.size()),
                                                        reinterpret_cast<const uint8_t*>(c.bytes.data()), &kCallbacks);
            const auto cp = TakeCp();
            EXPECT_EQ(sent, c.sent) << c.what;
            ASSERT_EQ(cp.size(), c.sent ? 1u : 0u) << c.what;
            if (!c.sent) {
                // A refusal must leave the service idle, or one bad command would block the sends
                // after it.
                EXPECT_TRUE(SDM_IsIdle()) << c.what;
                continue;
            }
            RDS_CpRequestHeader h{};
            RDS_DecodeCpRequestHeader(cp[0].data(), &h);
            // Serial sends carry their own value in the request, where those made through
            // SDM_StartSend carry SDM_VALUE_SEND.
            EXPECT_EQ(h.value, SDM_VALUE_SERIAL) << c.what;
            const auto w = FrameOf(cp[0]);
            EXPECT_EQ(w[0], 0x7300 | c.kind) << c.what;
            EXPECT_EQ(w[2], 0x0330) << c.what;  // 3 time units, "0"
            // An answered raw send asks for no acknowledgement.
            SDM_LinkPayload lp{};
            SDM_DecodeLinkPayload(cp[0].data() + RDS_CP_HEADER_BYTES, &lp);
            if (c.kind == 0x21) {
                EXPECT_EQ(lp.ack_requested, 0) << c.what;
            }
            EXPECT_EQ(SDM_GetSendState(), SDM_STATE_SENDING) << c.what;
            // A second send while the frame is in flight is refused.
            EXPECT_FALSE(SDM_SendFromSerialCommand(c.form, 3, static_cast<uint32_t>(c.bytes.size()),
                                                   reinterpret_cast<const uint8_t*>(c.bytes.data()), &kCallbacks))
                << c.what;
            Reply(PERS_MSG_SLOT_DONE, h.slot);
            EXPECT_FALSE(SDM_IsFrameInFlight()) << c.what;
            // The first log entry has to be a "sent", so neither the start nor the refused second
            // send may have called back before the reply. This differs from SDM_StartSend, which
            // reports its refusal as "refused 2". The number after "sent" is left open.
            EXPECT_EQ(g_out.log.front().rfind("sent ", 0), 0u) << c.what;
        }
        // The link mode is not part of what Fresh resets, so it is put back to 0 for the tests
        // that follow.
        FMSG_SetLinkModeForTest(0);
    });
    EXPECT_FALSE(r.fatal);
}

// A received message formatted into receive slot `slot` (the frame with
// its two trailing words, as the link hands it up).
void Receive(uint32_t slot, const std::string& payload) {
    // The array is zeroed, so the two trailing words counted by n + 2 read as 0. 80 words are
    // enough for the longest payload: 7 + 128 / 2 = 71 words, plus 2.
    uint16_t w[80] = {};
    const uint32_t n = SDM_FillFrame(w, SDM_KIND_TEXT, 0, "00000042", reinterpret_cast<const uint8_t*>(payload.data()),
                                     static_cast<uint32_t>(payload.size()));
    ASSERT_TRUE(SDM_FormatReceivedFrame(n + 2, w, SDM_GetReceiveSlot(slot), 0, 0));
}

TEST(SdmSend, CancelledWaitEndsTheSendAndReleasesTheSecondSlot) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        EXPECT_TRUE(SDM_IsLinkFree());
        Receive(0, "one");
        Receive(1, "two");
        // "two" is held as "s03two", hence a fill of 6. Both slots are filled first so that the
        // cancel can be seen to empty the second one only.
        EXPECT_EQ(SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(1)), 6);
        Start("00000042", "Hi", SDM_KIND_TEXT);
        auto sent = TakeCp();
        ASSERT_EQ(sent.size(), 1u);
        // The link counts as taken from the start of the send, through the wait, until the wait
        // ends.
        EXPECT_FALSE(SDM_IsLinkFree());
        Reply(PERS_MSG_SLOT_DONE, sent[0][12]);
        ASSERT_EQ(SDM_GetSendState(), SDM_STATE_WAITING);
        SDM_CancelWait();
        // The sender hears the wait end, and the service takes a new send.
        EXPECT_EQ(g_out.log, (std::vector<std::string>{"sent 1", "ended 0"}));
        EXPECT_FALSE(SDM_IsAckTimerRunning());
        EXPECT_TRUE(SDM_IsLinkFree());
        // The cancel empties slot 1 but leaves the message in slot 0, which stays until
        // SDM_ReleaseFirstSlot is called.
        EXPECT_EQ(SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(1)), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(SDM_GetReceiveSlot(0)), "s03one");
        SDM_ReleaseFirstSlot();
        EXPECT_EQ(SDM_GetReceiveSlotFill(SDM_GetReceiveSlot(0)), 0);
        // There are two receive slots, 0 and 1. Any code that takes a slot by number must be ready
        // for the null pointer given here for 2.
        EXPECT_EQ(SDM_GetReceiveSlot(2), nullptr);
        // Without a wait nothing is reported.
        g_out = Outcomes{};
        // The service is already idle, so a repeated cancel must not report a second "ended" to
        // the sender.
        SDM_CancelWait();
        EXPECT_TRUE(g_out.log.empty());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace sdm_send_test
