// The key tests' board: the key modules as at start, the "PERS task" and
// "UIMMI_ENGINE task" queues open, and a small peer that plays both tasks:
// what the keys send to the "PERS task" comes back to the engine as the
// PERS task's copy (its own copy function), and the engine's queue is served
// as the engine would for keys (key events, slot timers, injected keys and
// the guard's call), recording the key actions 0x8401 with their times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/panel_head.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_keytiming.h"
#include "pers/pers_models.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/drivers/pers_pump.h"

namespace keystest {

using Bytes = std::vector<uint8_t>;

struct Action {
    uint32_t key;
    uint32_t action;  // 0 press, 1 release, 2 short, 3 long, 4 hold
    uint8_t source;
    uint64_t at_ms;  // after the peer's start
    bool operator==(const Action& o) const { return key == o.key && action == o.action; }
};

inline std::string Name(const Action& a) {
    static const char* const names[] = {"press", "release", "short", "long", "hold"};
    return std::to_string(a.key) + " " + (a.action < 5 ? names[a.action] : "?") + "@" + std::to_string(a.at_ms);
}

inline std::string Names(const std::vector<Action>& v) {
    std::string s;
    for (const Action& a : v) s += Name(a) + "; ";
    return s;
}

inline void OpenQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

class Peer {
public:
    Peer() : start_(OS_GetTimeMs()) {}

    // Serves both queues until neither has anything left.
    void Serve() {
        for (unsigned round = 0; round < 16; ++round) {
            const unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [this](OS_Message* m) { ToPers(m); }) +
                               drvtest::TakeMessages(OS_TASK_UIMMI_ENGINE, [this](OS_Message* m) { ToEngine(m); });
            if (n == 0) return;
        }
    }

    // Virtual time in 10 ms steps, serving after each.
    void RunFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            OS_SleepMs(10);
            Serve();
        }
    }

    uint64_t Now() const { return OS_GetTimeMs() - start_; }

    std::vector<Action> TakeActions() { return std::exchange(actions_, {}); }
    std::vector<uint16_t> TakeEvents() { return std::exchange(events_, {}); }
    // Every group-0x1C message the keys sent to the "PERS task", as bytes.
    std::vector<Bytes> TakeSent() { return std::exchange(sent_, {}); }

    // Off: messages to the "PERS task" are only recorded, not copied back.
    bool copy_back = true;
    // On: they go through the PERS task's own router (which copies group
    // 0x1C to the engine and serves the head's link) instead of the copy alone.
    bool route = false;

private:
    void ToPers(OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        sent_.emplace_back(b, b + m->length);
        if (route) {
            drvtest::RoutePers(m);
        } else if (m->number >= 0x2401 && m->number <= HEAD_MSG_REGISTER) {  // the head's link
            HEAD_HandleMessage(m);
        } else if (copy_back && (m->number & 0xFC00) == 0x1C00) {
            PERS_CopyToMmiEngine(m);
        }
    }

    void ToEngine(OS_Message* m) {
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        switch (m->number) {
            case UIMMI_MSG_KEY_EVENT: UIMMI_HandleKeyEventSignal(m); break;
            case UIMMI_MSG_KEY_ILLUM: UIMMI_HandleKeyIllumRequest(m); break;
            case UIMMI_MSG_KEY_TIMER:
            case UIMMI_MSG_PANEL_KEY:
            case UIMMI_MSG_PROG_KEY: UIMMI_KeyService(m->number, m); break;
            case UIMMI_MSG_HEAD_KEY:
            case UIMMI_MSG_HEAD_LINK: UIMMI_HandleHeadEvent(m); break;
            case UIMMI_MSG_INPUT_SIGNAL:
                actions_.push_back(Action{be::Get32(b + UIMMI_INPUT_KEY_AT), be::Get32(b + UIMMI_INPUT_KIND_AT),
                                          b[UIMMI_INPUT_SOURCE_AT], Now()});
                break;
            default: events_.push_back(m->number); break;
        }
    }

    uint64_t start_;
    std::vector<Action> actions_;
    std::vector<uint16_t> events_;
    std::vector<Bytes> sent_;
};

// A board with the key modules as at start (the key timing initialised, so
// the panel's fitted keys are known) and both queues open.
inline drvtest::Result OnKeys(std::function<void()> body) {
    return drvtest::OnBoard([&body] {
        OpenQueue(OS_TASK_PERS);
        OpenQueue(OS_TASK_UIMMI_ENGINE);
        SYSERR_ResetForTest();
        UIMMI_EngineResetForTest();
        UIMMI_KeyTimingResetForTest();
        UIMMI_KeyTimingInit();
        body();
    });
}

// A received key event as the "PERS task" hands it on (0x1CA5).
inline Bytes KeyEvent(uint32_t key, bool pressed, uint8_t source, uint8_t extra = 0) {
    Bytes m(UIMMI_KEY_EVENT_SIZE, 0);
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = UIMMI_KEY_EVENT_SIZE;
    h->number = UIMMI_MSG_KEY_EVENT;
    h->kind = OS_MSG_KIND_QUEUED;
    m[8] = OS_GetLocalNodeId();
    m[10] = source;
    uint32_t group = 0, bit = 0;
    UIMMI_KeyToGroupBit(key, &group, &bit);
    m[UIMMI_KEY_EVENT_PRESSED_AT] = pressed ? 1 : 0;
    be::Put32(m.data() + UIMMI_KEY_EVENT_GROUP_AT, group);
    be::Put16(m.data() + UIMMI_KEY_EVENT_BIT_AT, static_cast<uint16_t>(bit));
    m[UIMMI_KEY_EVENT_EXTRA_AT] = extra;
    return m;
}

inline const OS_Message* AsMsg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// The key and pressed flag of a sent key event.
struct SentKey {
    uint32_t key;
    bool pressed;
    bool operator==(const SentKey& o) const { return key == o.key && pressed == o.pressed; }
};

inline std::vector<SentKey> SentKeys(const std::vector<Bytes>& sent) {
    std::vector<SentKey> out;
    for (const Bytes& m : sent) {
        if (reinterpret_cast<const OS_Message*>(m.data())->number != UIMMI_MSG_KEY_EVENT) continue;
        out.push_back(SentKey{UIMMI_GroupBitToKey(be::Get16(m.data() + UIMMI_KEY_EVENT_BIT_AT),
                                                  be::Get32(m.data() + UIMMI_KEY_EVENT_GROUP_AT)),
                              m[UIMMI_KEY_EVENT_PRESSED_AT] != 0});
    }
    return out;
}

}  // namespace keystest
