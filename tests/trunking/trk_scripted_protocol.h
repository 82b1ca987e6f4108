// A scripted trunking protocol for the hunting and acquisition tests: a
// TRK_ProtocolOps table installed in the MPT1327 registry variable (and, on
// request, a DMR Tier III one in T3_ProtocolOps) that answers from a script
// and records every call.
//
// - Sampling (slots 1-3) answers from a per-channel table {level, code heard,
//   signal flag, class, verdict}: looked up by the whole channel word first,
//   then by the channel number; a channel in neither answers `silent`. One-shot
//   answers queued in `next` (by channel word) come first. The report is
//   posted with TRK_PostChannelReport after `sample_delay_ms` of virtual time
//   by a timer (at once from inside the call when the delay is 0), as the
//   protocol's own task would.
// - Slot 15 (the control-channel check) answers result codes through the
//   callback it was given: each call takes the next list of `check_answers`
//   (when empty, `check_codes`), each code delivered as {code, 0}.
// - Slot 17 (registration) answers from `registrations` (when empty,
//   {registration_result, registration_detail}) through the done callback.
// - Callbacks run in the "CP task" (posted as call-messages, after their
//   delay), the way DMR Tier III delivers them.
// - ClassifyChannel from a per-code table (missing: not acceptable);
//   ChannelHasSlot 1 (0 for the codes in `no_slot`); ResponseTimeMs and
//   CompareChannels as MPT1327 computes them (108 ms base); ProtocolQuery and
//   Spare18 answer settable values.
//
// Use inside a kernel boot (drvtest::OnBoard): Install() after the boot's
// set-up, Drain()/Advance() to run what the protocol and the modules post,
// Uninstall() at the end (or let the next boot's Install() forget it).
#pragma once

#include <cyg/kernel/kapi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "dmr_tier3/procedures/t3_ops.h"
#include "mpt1327/stack/mpt_ops_var.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/hunting/trk_hunt.h"

namespace trkscript {

// The operation slots as numbered in the table.
enum Slot : uint32_t {
    kSampleLevel = 1,
    kSampleSync = 2,
    kSampleSystem = 3,
    kClassify = 4,
    kHasSlot = 5,
    kResponseTime = 6,
    kCompare = 7,
    kSpare8 = 8,
    kStopRequested = 9,
    kSuspendBackground = 10,
    kAbortRegistration = 11,
    kResumeBackground = 12,
    kEnableCc = 13,
    kDisableCc = 14,
    kCheck = 15,
    kQuery = 16,
    kRegistration = 17,
    kSpare18 = 18,
    kEnterService = 19,
};

// What a channel sounds like.
struct Answer {
    int16_t level = -1400;  // tenths of dBm
    uint16_t code = 0;      // system identity code heard
    uint8_t signal = 0;     // the protocol's signal found
    uint8_t cls = 0;        // class proposed (0: the core classifies)
    uint32_t verdict = 2;   // 1 the wanted system found, 2 not found
    uint32_t detail = 0;
};

// A system heard on a channel: signal found, verdict 1.
inline Answer Heard(uint16_t code, int16_t level, uint8_t cls = 0) { return Answer{level, code, 1, cls, 1, 0}; }

// One recorded call. Samples: a channel word, b candidate flag, c the pair's
// protocol id. Classify, has-slot: a code. Response time: a kind, b n.
// Compare: a, b. Check: a channel word, b mode, c the sixth argument.
// Registration: a kind, b value. Spare18: a flag.
struct Call {
    uint32_t slot;
    uint8_t table;  // protocol id of the table called
    uint32_t a = 0, b = 0, c = 0;
    uint32_t at_ms = 0;  // virtual milliseconds since Install()
    bool operator==(const Call& o) const {
        return slot == o.slot && table == o.table && a == o.a && b == o.b && c == o.c;
    }
};
inline std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << "{slot " << c.slot << ", table " << unsigned(c.table) << ", 0x" << std::hex << c.a << ", 0x" << c.b
             << ", 0x" << c.c << std::dec << " at " << c.at_ms << " ms}";
}

struct Registration {
    uint32_t result;
    uint32_t detail;
};

struct Script {
    std::map<uint16_t, Answer> channels;            // by channel word, then by channel number
    std::map<uint16_t, std::deque<Answer>> next;    // one-shot answers by channel word, first
    Answer silent{};                                // any other channel
    uint32_t sample_delay_ms = 50;                  // 0: posted from inside the call
    bool answer_samples = true;                     // false: recorded, never answered

    std::map<uint16_t, TRK_ChannelClass> classes;  // missing: not acceptable
    std::set<uint16_t> no_slot;
    uint32_t base_ms = 108;

    std::deque<std::vector<uint32_t>> check_answers;  // one list per slot-15 call, first
    std::vector<uint32_t> check_codes{2};             // then this list for every call
    uint32_t check_delay_ms = 0;
    // Runs at each slot-15 call before its answers (the protocol tunes to
    // the channel it checks, e.g. as the new control channel).
    std::function<void(TRK_ChannelWord)> on_check;

    uint32_t query = 0;    // slot 16
    uint32_t spare18 = 0;  // slot 18

    std::deque<Registration> registrations;  // one per slot-17 call, first
    uint32_t registration_result = 1;
    uint32_t registration_detail = 0;
    bool answer_registration = true;
    uint32_t registration_delay_ms = 0;
};

// ---- state (one scripted protocol per test binary)

struct Pending {
    cyg_tick_count_t due;
    bool is_report;
    TRK_ChannelReport report;
    std::function<void()> callback;  // run in the "CP task"
};

struct State {
    Script script;
    std::vector<Call> calls;
    std::deque<Pending> pending;               // by due time
    std::deque<std::function<void()>> ready;   // callbacks posted to the "CP task"
    TRK_ChannelCheckCallback* last_check = nullptr;
    TRK_RegistrationDoneCallback* last_done = nullptr;
    OS_Timer* timer = nullptr;
    // The MPT1327 operations variable as it was before Install (the
    // stack's own table), put back by Uninstall and RestoreMptTable.
    bool installed = false;
    const TRK_ProtocolOps* previous_mpt = nullptr;
    cyg_tick_count_t start = 0;
    std::vector<uint16_t> pers;  // numbers of the non-call messages the "PERS task" got
};
inline State& S() {
    static State s;
    return s;
}
inline Script& script() { return S().script; }
inline std::vector<Call>& calls() { return S().calls; }

inline uint32_t NowMs() { return static_cast<uint32_t>((cyg_current_time() - S().start) * OS_TICK_MS); }

inline void Record(uint32_t slot, uint8_t table, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    S().calls.push_back(Call{slot, table, a, b, c, NowMs()});
}

// The calls of one slot (all tables), in order.
inline std::vector<Call> CallsOf(uint32_t slot) {
    std::vector<Call> out;
    for (const Call& c : S().calls) {
        if (c.slot == slot) out.push_back(c);
    }
    return out;
}
// The channel words of the samples (slots 1-3) in order, with their slot.
inline std::vector<std::pair<uint32_t, uint16_t>> Samples() {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (const Call& c : S().calls) {
        if (c.slot >= kSampleLevel && c.slot <= kSampleSystem) out.emplace_back(c.slot, static_cast<uint16_t>(c.a));
    }
    return out;
}

// ---- delivery

// "CP task": runs the callbacks whose time has come, in order.
inline void RunReady(void*) {
    while (!S().ready.empty()) {
        std::function<void()> fn = std::move(S().ready.front());
        S().ready.pop_front();
        fn();
    }
}

inline void Deliver(Pending p) {
    if (p.is_report) {
        TRK_PostChannelReport(&p.report);
    } else {
        S().ready.push_back(std::move(p.callback));
        OS_PostCall(OS_TASK_CP, RunReady);
    }
}

inline void ArmTimer() {
    if (S().timer == nullptr || S().pending.empty()) return;
    const cyg_tick_count_t now = cyg_current_time();
    const cyg_tick_count_t due = S().pending.front().due;
    OS_TimerStart(S().timer, due > now ? static_cast<uint32_t>((due - now) * OS_TICK_MS) : 1);
}

// Timer context (scheduler locked): hands out what is due, as the
// protocol's task would.
inline void Expired() {
    const cyg_tick_count_t now = cyg_current_time();
    while (!S().pending.empty() && S().pending.front().due <= now) {
        Pending p = std::move(S().pending.front());
        S().pending.pop_front();
        Deliver(std::move(p));
    }
    ArmTimer();
}

inline void Schedule(uint32_t delay_ms, Pending p) {
    if (delay_ms == 0) {
        Deliver(std::move(p));
        return;
    }
    p.due = cyg_current_time() + (delay_ms + OS_TICK_MS - 1) / OS_TICK_MS;
    auto it = S().pending.begin();
    while (it != S().pending.end() && it->due <= p.due) ++it;
    S().pending.insert(it, std::move(p));
    ArmTimer();
}

// ---- the operations

inline Answer AnswerFor(uint16_t word) {
    Script& s = S().script;
    auto q = s.next.find(word);
    if (q != s.next.end() && !q->second.empty()) {
        const Answer a = q->second.front();
        q->second.pop_front();
        return a;
    }
    auto it = s.channels.find(word);
    if (it == s.channels.end()) it = s.channels.find(word & TRK_CHANNEL_NUMBER_MASK);
    return it != s.channels.end() ? it->second : s.silent;
}

inline void Sample(uint32_t slot, uint8_t table, const TRK_ChannelPair* pair) {
    Record(slot, table, pair->channel, pair->flag, pair->protocol);
    if (!S().script.answer_samples) return;
    const Answer a = AnswerFor(pair->channel);
    Pending p{};
    p.is_report = true;
    p.report.reported = a.code;
    p.report.signal = a.signal;
    p.report.cls = a.cls;
    p.report.verdict = a.verdict;
    p.report.detail = a.detail;
    p.report.level = a.level;
    Schedule(S().script.sample_delay_ms, std::move(p));
}

template <uint8_t P>
struct Ops {
    static void Level(const TRK_ChannelPair* pair) { Sample(kSampleLevel, P, pair); }
    static void Sync(const TRK_ChannelPair* pair) { Sample(kSampleSync, P, pair); }
    static void System(const TRK_ChannelPair* pair) { Sample(kSampleSystem, P, pair); }
    static TRK_ChannelClass Classify(uint16_t code) {
        Record(kClassify, P, code);
        const auto it = S().script.classes.find(code);
        if (it != S().script.classes.end()) return it->second;
        return TRK_ChannelClass{TRK_CLASS_NOT_ACCEPTABLE, 0, 0, 0, 0};
    }
    static uint32_t HasSlot(uint16_t code) {
        Record(kHasSlot, P, code);
        return S().script.no_slot.count(code) != 0 ? 0 : 1;
    }
    static uint32_t ResponseTime(uint32_t kind, uint32_t n) {
        Record(kResponseTime, P, kind, n);
        const uint32_t base = S().script.base_ms;
        if (kind == 0) return base;
        if (kind == 1) return base * (TRK_GetNetRepeatCount(n) + 1u);
        return 0;
    }
    static uint32_t Compare(uint32_t a, uint32_t b) {
        Record(kCompare, P, a, b);
        return a == b ? 2 : 0;
    }
    static uint32_t Spare8() {
        Record(kSpare8, P);
        return 1;
    }
    static void StopRequested() { Record(kStopRequested, P); }
    static void SuspendBackground() { Record(kSuspendBackground, P); }
    static void AbortRegistration() { Record(kAbortRegistration, P); }
    static void ResumeBackground() { Record(kResumeBackground, P); }
    static void EnableCc() { Record(kEnableCc, P); }
    static void DisableCc() { Record(kDisableCc, P); }
    static void Check(TRK_ChannelWord channel, uint32_t, uint32_t, uint32_t, uint32_t mode, uint32_t arg6,
                      TRK_ChannelCheckCallback* callback) {
        Record(kCheck, P, channel, mode, arg6);
        S().last_check = callback;
        Script& s = S().script;
        if (s.on_check) s.on_check(channel);
        std::vector<uint32_t> codes = s.check_codes;
        if (!s.check_answers.empty()) {
            codes = std::move(s.check_answers.front());
            s.check_answers.pop_front();
        }
        if (callback == nullptr) return;
        for (uint32_t code : codes) {
            Pending p{};
            p.callback = [callback, code] {
                const TRK_ChannelCheckRecord r{code, 0};
                callback(&r);
            };
            Schedule(s.check_delay_ms, std::move(p));
        }
    }
    static uint32_t Query() {
        Record(kQuery, P);
        return S().script.query;
    }
    static void StartRegistration(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done) {
        Record(kRegistration, P, kind, value);
        S().last_done = done;
        Script& s = S().script;
        if (!s.answer_registration || done == nullptr) return;
        Registration r{s.registration_result, s.registration_detail};
        if (!s.registrations.empty()) {
            r = s.registrations.front();
            s.registrations.pop_front();
        }
        Pending p{};
        p.callback = [done, r] { done(r.result, r.detail); };
        Schedule(s.registration_delay_ms, std::move(p));
    }
    static uint32_t Spare18(uint32_t flag) {
        Record(kSpare18, P, flag);
        return S().script.spare18;
    }
    static void EnterService() { Record(kEnterService, P); }

    static const TRK_ProtocolOps& Table() {
        static const TRK_ProtocolOps ops = [] {
            TRK_ProtocolOps t{};
            t.protocol_word = TRK_ProtocolWord(P);
            t.sample_channel_level = Level;
            t.sample_channel_sync = Sync;
            t.sample_channel_system = System;
            t.classify_channel = Classify;
            t.channel_has_slot = HasSlot;
            t.response_time_ms = ResponseTime;
            t.compare_channels = Compare;
            t.spare8 = Spare8;
            t.on_stop_requested = StopRequested;
            t.suspend_background_hunt = SuspendBackground;
            t.abort_registration = AbortRegistration;
            t.resume_background_hunt = ResumeBackground;
            t.enable_cc_procedures = EnableCc;
            t.disable_cc_procedures = DisableCc;
            t.spare15 = Check;
            t.protocol_query = Query;
            t.start_registration = StartRegistration;
            t.spare18 = Spare18;
            t.enter_service = EnterService;
            return t;
        }();
        return ops;
    }
};

// ---- set-up, running, tear-down

// Inside a boot: a fresh script, no calls, the MPT1327 table installed (and
// the DMR Tier III one with `with_tier3`), the "BUSY_BEE task"'s queue ready
// for deferred work. Whatever the previous boot left is forgotten.
inline void Install(bool with_tier3 = false) {
    State& s = S();
    s.script = Script{};
    s.calls.clear();
    s.pending.clear();
    s.ready.clear();
    s.pers.clear();
    s.last_check = nullptr;
    s.last_done = nullptr;
    s.start = cyg_current_time();
    s.timer = OS_TimerCreate(Expired);
    boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
    if (!s.installed) s.previous_mpt = MPT_ProtocolOps;
    s.installed = true;
    MPT_ProtocolOps = &Ops<TRK_PROTOCOL_MPT1327>::Table();
    T3_ProtocolOps = with_tier3 ? &Ops<TRK_PROTOCOL_DMR_TIER3>::Table() : nullptr;
}

// Puts back the MPT1327 operations variable Install replaced (nothing when
// the scripted table is not installed): also after a boot that ended in a
// fatal stop before its Uninstall.
inline void RestoreMptTable() {
    State& s = S();
    if (s.installed) MPT_ProtocolOps = s.previous_mpt;
    s.installed = false;
}

inline void Uninstall() {
    State& s = S();
    if (s.timer != nullptr) OS_TimerDelete(&s.timer);
    s.pending.clear();
    s.ready.clear();
    RestoreMptTable();
    T3_ProtocolOps = nullptr;
}

// The callbacks given to the last slot-15 and slot-17 calls (a test may
// answer them itself, e.g. the continuation code 1 after a ProtocolQuery).
inline TRK_ChannelCheckCallback* LastCheckCallback() { return S().last_check; }
inline TRK_RegistrationDoneCallback* LastDoneCallback() { return S().last_done; }

// Nothing more will be answered: what is still due is dropped.
inline void DropPending() {
    S().pending.clear();
    if (S().timer != nullptr) OS_TimerStop(S().timer);
}

// Runs what is queued for the "CP task", the work deferred through the
// "BUSY_BEE task" (handed straight back, as that task does once the system is
// idle) and the "PERS task"'s messages (call-messages run, others counted in
// S().pers), until all three queues are empty. Answers how many it ran.
inline unsigned Drain() {
    unsigned total = 0;
    for (;;) {
        unsigned n = drvtest::RunCalls(OS_TASK_CP);
        OS_Queue* bee = OS_GetTaskQueue(OS_TASK_BUSY_BEE);
        while (OS_MessageBlock* b = OS_QueueTake(bee)) {
            auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
            const OS_BusyBeePayload p = *static_cast<const OS_BusyBeePayload*>(call->payload.get());
            OS_MsgDone(bee, call->function);
            OS_U32ToPtr<OS_DeferFunction>(p.fn)(p.arg);
            ++n;
        }
        n += drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) { S().pers.push_back(m->number); });
        if (n == 0) return total;
        total += n;
    }
}

// Lets ms of virtual time pass tick by tick, draining the queues at each.
inline void Advance(uint32_t ms) {
    Drain();
    for (uint32_t t = 0; t < ms; t += OS_TICK_MS) {
        cyg_thread_delay(1);
        Drain();
    }
}

}  // namespace trkscript
