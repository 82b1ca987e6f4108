// State triggers. "UIMMI_ENGINE task"; the start timer's expiry comes back
// to it as a call-message.
#include "mmi/uimmi_triggers.h"

#include "gui/gui_widgets.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"

namespace {

constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
// Gap between UIMMI_ArmStartupTriggers and the startup run, in milliseconds.
constexpr uint32_t kStartDelayMs = 2000;
constexpr uint32_t kSlotTriggers = 28;
constexpr uint32_t kFeatureCode = 49;
// As lastBars this means no earlier level to compare with, so the first report after a reset never
// counts as a fall.
constexpr uint32_t kBarsNone = 5;

constexpr uint32_t kFieldAvailable = 0x2261D;

// The options, each read once.
enum Option : uint32_t {
    kZoneForcesParty,   // 0x2261E
    kIdentityAtStart,   // 0x2261F
    kPartyChanges,      // 0x22620
    kPartyAtStart,      // 0x22621
    kBatteryAtStart,    // 0x22623
    kBatteryFalling,    // 0x22624
    kDefaultOn,         // 0x22625
    kUseStoredOn,       // 0x22626
    kStartupTrigger,    // 0x2262F
    kCurPartyAfter4,    // 0x22630
    kCurPartyAtStart,   // 0x22631
    kZoneOnRequest,     // 0x22632
    kZoneAtStart,       // 0x22633
    kValueAOnStatus,    // 0x22634
    kValueAAtStart,     // 0x22635
    kValueBOnStatus,    // 0x22636
    kValueBAtStart,     // 0x22637
    kFeatureAtStart,    // 0x2F800
    kOptionCount
};
// Opt uses the enum value as the index here, so both lists must keep the same order. For example
// kBatteryAtStart is 4 and picks 0x22623; 0x22622 is not in the list. A new option needs an entry
// at the same position in both.
constexpr uint32_t kOptionIds[kOptionCount] = {0x2261E, 0x2261F, 0x22620, 0x22621, 0x22623, 0x22624,
                                               0x22625, 0x22626, 0x2262F, 0x22630, 0x22631, 0x22632,
                                               0x22633, 0x22634, 0x22635, 0x22636, 0x22637, 0x2F800};

// The last... fields hold what was last sent or taken over as the baseline, and the change
// triggers compare against them. The flags gate the hooks: available comes from the database, on
// is the user's switch, started opens the status and zone hooks, and done marks the end of the
// startup sequence.
struct State {
    uint8_t available = 0;
    uint8_t on = 0;
    uint8_t done = 0;
    uint8_t started = 0;
    // 1 while the last reported mode state is 4; the late start clears it once it has sent the
    // current party itself.
    uint8_t after4 = 0;
    OS_Timer* startTimer = nullptr;
    uint8_t optionRead[kOptionCount] = {};
    uint8_t optionValue[kOptionCount] = {};
    uint16_t lastParty = UIMMI_TRIGGER_NONE;
    uint16_t lastIdentity = 0;
    uint16_t lastCurParty = 0;
    uint16_t lastA = 0;
    uint16_t lastB = 0;
    uint32_t lastBars = kBarsNone;
};
State g;
// Kept outside State, so UIMMI_TriggersResetForTest leaves the observer in place.
UIMMI_TriggerObserver* g_observer = nullptr;

// Reads an option from the database on first use and answers from the cache afterwards, so a later
// change in the database is not seen until the state is reset. An option not read yet needs the UI
// database loaded, else this is a fatal error; that is why callers mostly test g.available first.
bool Opt(Option o) {
    if (g.optionRead[o] == 0) {
        if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kOptionIds[o], SYSERR_HERE());
        g.optionValue[o] = DB_ReadParam(nullptr, kOptionIds[o], 0, 0, 1, 0, 0) != 0 ? 1 : 0;
        g.optionRead[o] = 1;
    }
    return g.optionValue[o] != 0;
}

bool Live() { return g.available != 0 && g.on != 0; }
uint8_t Cur() { return UIMMI_GetCurrentRecordIndex(); }

// An active call whose word B is 0 supplies the party number, otherwise the current record
// supplies the party id. Only the low 16 bits are kept, and 0xFFFF there means no party to the
// callers.
uint16_t PartyValue() {
    if (UIMMI_IsCurCallActive() && UIMMI_GetCurCallWordB() == 0) return static_cast<uint16_t>(UIMMI_GetPartyNumber(Cur()));
    return static_cast<uint16_t>(UIMMI_GetPartyId(Cur()));
}
// Shifted up by one so that 0 can mean no identity: a low byte of 0 gives 1, and 255 gives 256.
uint16_t IdentityValue() {
    uint8_t low = 0;
    return UIMMI_GetIdentityLow(Cur(), &low) ? static_cast<uint16_t>(low + 1u) : 0;
}
uint16_t CurPartyValue() { return UIMMI_GetCurPartyIdLow(); }
uint16_t ZoneValue() { return static_cast<uint16_t>(UIMMI_GetZoneHalf(Cur())); }

// Sends an "on" record with qualifier 0; the off records of UIMMI_PostStatusRowElements use on 0
// and qualifier 1 instead.
void Post(uint32_t first, uint32_t second, uint32_t sub_kind) { UIMMI_PostStatusElement(1, first, second, sub_kind, 0); }

void WriteOn(uint8_t on) {
    // If the store cannot be opened, the switch changes in memory only and the stored value stays
    // as it was.
    if (!NV_Begin()) return;
    NV_WriteItem(UIMMI_ITEM_STATE_TRIGGERS, &on, 1);
    NV_Commit(nullptr);
}

void RunStartupCall(void*) { UIMMI_RunStartupTriggers(); }
void StartTimerExpired(void) {
    // The timer callback only queues a call-message, so the startup run and its use of g happen in
    // the engine task.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RunStartupCall, sizeof(uint32_t));
    *static_cast<uint32_t*>(p) = 0;
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

}  // namespace

extern "C" {

void UIMMI_InitStateTriggers(void) {
    // The && is evaluated before the ?:, so the parameter is read only when the database is
    // loaded; without it the feature counts as unavailable.
    g.available = DB_IsLoaded(kUiDb) && DB_ReadParam(nullptr, kFieldAvailable, 0, 0, 1, 0, 0) != 0 ? 1 : 0;
    if (g.available == 0) return;
    uint8_t stored = 0;
    NV_ReadItem(UIMMI_ITEM_STATE_TRIGGERS, &stored, 1);
    // Reduced to 0 or 1 so the comparison with g.on below is exact: a stored 7 becomes 1 and does
    // not cause a write when the default is on.
    stored = stored != 0 ? 1 : 0;
    // With the mode-zero flag set the stored switch is used whatever the option says; otherwise
    // the option chooses between the stored switch and the configured default.
    if (UIMMI_IsModeZeroFlagSet() != 0 || Opt(kUseStoredOn)) {
        g.on = stored;
    } else {
        g.on = Opt(kDefaultOn) ? 1 : 0;
    }
    // Written only on a difference. With 1 stored and a default of off, 0 replaces the stored
    // value.
    if (g.on != stored) WriteOn(g.on);
}

void UIMMI_SetStateTriggersOn(uint32_t on) {
    if (g.available == 0) return;
    if (on != 0) {
        g.on = 1;
        // Takes the present values as the baseline, so switching on does not make the next
        // change-only check send something that has not changed.
        UIMMI_RefreshLastParty();
        UIMMI_RefreshLastValues();
        UIMMI_SetSlotIndicationOn(kSlotTriggers);
        UIMMI_RequestIndication(1, 133, 0);
        GUI_PopupText(506);
    } else {
        // Must run before g.on is cleared: most of the off records are sent only while Live()
        // holds.
        UIMMI_PostStatusRowElements();
        g.on = 0;
        UIMMI_SetSlotIndicationOff(kSlotTriggers);
        UIMMI_RequestIndication(1, 132, 0);
        GUI_PopupText(507);
    }
    WriteOn(g.on);
}

void UIMMI_ToggleStateTriggers(void) {
    if (g.available != 0) UIMMI_SetStateTriggersOn(g.on == 0 ? 1 : 0);
}
uint8_t UIMMI_StateTriggersOn(void) { return g.on; }
uint8_t UIMMI_StateTriggersAvailable(void) { return g.available; }

void UIMMI_PostStatusElement(uint32_t on, uint32_t first, uint32_t second, uint32_t sub_kind, uint32_t qualifier) {
    // While the engine state is 0 the record is dropped and the caller is not told.
    if (UIMMI_GetEngineState() == 0) return;
    UIMMI_IndicationRecord r{};
    r.kind = UIMMI_IND_KIND_TRIGGER;
    r.sub_kind = sub_kind;
    // Sub-kind 8 carries its code in word8 and its value as a 0/1 flag; the other sub-kinds pack
    // two 16-bit codes.
    if (sub_kind == 8) {
        r.word8 = first;
        r.flag = second != 0 ? 1 : 0;
    } else {
        UIMMI_TriggerSetCodes(&r, static_cast<uint16_t>(first), static_cast<uint16_t>(second));
    }
    r.on = on != 0 ? 1 : 0;
    r.quiet = qualifier;
    if (g_observer != nullptr) g_observer(&r);
    UIMMI_PostIndicationRecord(&r);
}

// Sends an off record for each trigger value that is known, and does nothing until the startup
// sequence is done. Party, current party, values A and B and bars come from the remembered state,
// while identity, zone and the feature flag are read afresh.
void UIMMI_PostStatusRowElements(void) {
    if (g.done == 0) return;
    const bool on = Live();
    if (g.lastParty != UIMMI_TRIGGER_NONE && on) UIMMI_PostStatusElement(0, g.lastParty, g.lastIdentity, 1, 1);
    const uint16_t identity = IdentityValue();
    if (identity != 0 && on) UIMMI_PostStatusElement(0, 0, identity, 3, 1);
    // Depends on availability only, so this record goes out even while the triggers are switched
    // off.
    if (g.available != 0) UIMMI_PostStatusElement(0, kFeatureCode, UIMMI_IsFeatureOn(), 8, 1);
    if (!UIMMI_IsNotConventional()) {
        if (on) {
            UIMMI_PostStatusElement(0, g.lastCurParty, 0, 7, 1);
            UIMMI_PostStatusElement(0, g.lastA, 0, 4, 1);
            UIMMI_PostStatusElement(0, g.lastB, 0, 5, 1);
        }
        const uint16_t zone = ZoneValue();
        if (zone != UIMMI_ZONE_NONE && on) UIMMI_PostStatusElement(0, zone, 0, 6, 1);
    }
    // Neither 0 nor the "no level yet" value is withdrawn; a last level of 3 sends code 3.
    if (g.lastBars != 0 && g.lastBars != kBarsNone && on) UIMMI_PostStatusElement(0, g.lastBars, 0, 2, 1);
}

// ---------------------------------------------------------------- change triggers

void UIMMI_TriggerPartyIfChanged(uint32_t force) {
    // Note the sense of force: non-zero sends only when party or identity differs from the last
    // one, 0 sends regardless. With party 12 and identity 3 remembered and unchanged, force 1
    // sends nothing and force 0 repeats them. A missing party or an active hold sends nothing and
    // leaves the remembered pair alone.
    if (!Live() || UIMMI_AnyHoldOn() != 0) return;
    const uint16_t party = PartyValue();
    const uint16_t identity = IdentityValue();
    if (party == UIMMI_TRIGGER_NONE) return;
    if (force != 0 && party == g.lastParty && identity == g.lastIdentity) return;
    Post(party, identity, 1);
    g.lastParty = party;
    g.lastIdentity = identity;
}

// Returns 1 only when a new identity was sent. It shares lastIdentity with the party trigger, so
// after a send here the party check no longer sees the identity as changed.
uint32_t UIMMI_TriggerIdentityIfChanged(void) {
    if (!Live() || UIMMI_AnyHoldOn() != 0) return 0;
    const uint16_t identity = IdentityValue();
    if (identity == 0 || identity == g.lastIdentity) return 0;
    Post(0, identity, 3);
    g.lastIdentity = identity;
    return 1;
}

// Returns the current record's option, where non-zero means the level was sent. Zero also covers
// not live, 0 bars and an active hold, which UIMMI_OnBatteryBars takes as a reason to retry.
uint32_t UIMMI_TriggerBattery(uint32_t bars) {
    if (!Live() || bars == 0 || UIMMI_AnyHoldOn() != 0) return 0;
    const uint32_t option = UIMMI_GetSelectOptionB(Cur());
    if (option != 0) Post(bars, 0, 2);
    return option;
}

uint32_t UIMMI_TriggerFeatureFlag(uint32_t value) {
    if (!Live()) return 0;
    UIMMI_PostStatusElement(1, kFeatureCode, value, 8, 0);
    return 1;
}

void UIMMI_TriggerValueA(uint32_t force) {
    if (!Live()) return;
    const uint16_t v = UIMMI_GetDisplayModeValueA();
    // As with the party trigger, non-zero force means only on change and 0 means send anyway.
    if (force != 0 && v == g.lastA) return;
    Post(v, 0, 4);
    g.lastA = v;
}

void UIMMI_TriggerValueB(uint32_t force) {
    if (!Live()) return;
    const uint16_t v = UIMMI_GetDisplayModeValueB();
    if (force != 0 && v == g.lastB) return;
    Post(v, 0, 5);
    g.lastB = v;
}

void UIMMI_TriggerCurrentParty(void) {
    if (!Live()) return;
    // Not compared with the previous value, so each call sends; it is remembered for the off
    // record.
    g.lastCurParty = CurPartyValue();
    Post(g.lastCurParty, 0, 7);
}

void UIMMI_TriggerZone(uint16_t zone) {
    if (!Live() || zone == UIMMI_ZONE_NONE) return;
    Post(zone, 0, 6);
}

void UIMMI_TriggerStartup(void) {
    if (Live()) Post(0, 0, 9);
}

// Adopts the current pair without sending it, even when there is no party.
void UIMMI_RefreshLastParty(void) {
    g.lastParty = PartyValue();
    g.lastIdentity = IdentityValue();
}
void UIMMI_RefreshLastValues(void) {
    g.lastA = UIMMI_GetDisplayModeValueA();
    g.lastB = UIMMI_GetDisplayModeValueB();
}
// A real identity is at least 1, so after this the next one found counts as new.
void UIMMI_ClearLastIdentity(void) { g.lastIdentity = 0; }
// Does not test availability, so the UI database must be loaded unless the option has been read
// before.
bool UIMMI_ZoneForcesPartyOption(void) { return Opt(kZoneForcesParty); }
void UIMMI_ClearLastParty(void) { g.lastParty = UIMMI_TRIGGER_NONE; }
void UIMMI_ClearLastValueA(void) { g.lastA = 0; }
void UIMMI_ClearLastValueB(void) { g.lastB = 0; }

// ---------------------------------------------------------------- event hooks

void UIMMI_OnPartyEvent(uint32_t force) {
    if (g.available != 0 && Opt(kZoneForcesParty)) {
        // The identity just sent is now the remembered one, so a change-only party check could
        // find nothing new. Setting force to 0 makes the party go out as well.
        if (UIMMI_TriggerIdentityIfChanged() != 0) force = 0;
    }
    if (g.available != 0 && Opt(kPartyChanges) && GUI_IsClass4FocusIdle() == 0) UIMMI_TriggerPartyIfChanged(force);
}

void UIMMI_OnBatteryBars(uint32_t bars) {
    if (g.available != 0 && Opt(kBatteryFalling)) {
        const bool falling = g.lastBars != kBarsNone && bars < g.lastBars;
        const uint32_t sent = falling ? UIMMI_TriggerBattery(bars) : 0;
        // Keeps the old level, so the fall is still seen next time. If 3 drops to 2 during a hold,
        // lastBars stays 3 and a second report of 2 tries again; a rise is just stored.
        if (falling && sent == 0) return;  // tried again at the next report
    }
    g.lastBars = bars;
}

void UIMMI_OnStatusFlags(void) {
    // Changes before the startup run are not sent from here.
    if (g.started == 0 || g.available == 0) return;
    if (Opt(kValueAOnStatus)) UIMMI_TriggerValueA(1);
    if (Opt(kValueBOnStatus)) UIMMI_TriggerValueB(1);
}

void UIMMI_OnModeState(uint32_t state) { g.after4 = state == 4 ? 1 : 0; }

void UIMMI_OnCurrentParty(void) {
    if (g.after4 != 0 && g.available != 0 && Opt(kCurPartyAfter4)) UIMMI_TriggerCurrentParty();
}

void UIMMI_OnZone(uint16_t zone) {
    if (g.started != 0 && g.available != 0 && Opt(kZoneOnRequest)) UIMMI_TriggerZone(zone);
}

// Second part of the startup. Where UIMMI_RunStartupTriggers takes its conventional path it sets
// only started, and done is set here; otherwise, with the mode-zero flag clear, done is left to
// that function.
void UIMMI_RunLateStartTriggers(void) {
    if (UIMMI_IsModeZeroFlagSet() != 0) {
        if (!UIMMI_IsNotConventional()) UIMMI_OnCurrentParty();
        g.done = 1;
        return;
    }
    if (g.available != 0 && Opt(kBatteryAtStart)) (void)UIMMI_TriggerBattery(UIMMI_GetBatteryBars());
    if (!UIMMI_IsNotConventional()) {
        if (g.available != 0 && Opt(kCurPartyAtStart)) {
            // The current party is sent on the next line, so this stops UIMMI_OnCurrentParty from
            // sending it again until mode state 4 is reported anew.
            g.after4 = 0;
            UIMMI_TriggerCurrentParty();
        }
        g.done = 1;
    }
}

// Before the sequence is done this starts the delayed run; afterwards it acts as an ordinary party
// event that sends only changes.
void UIMMI_ArmStartupTriggers(void) {
    if (g.done != 0) {
        UIMMI_OnPartyEvent(1);
        return;
    }
    if (g.startTimer == nullptr) g.startTimer = OS_TimerCreateCall(StartTimerExpired);
    OS_TimerStart(g.startTimer, kStartDelayMs);
}

void UIMMI_RunStartupTriggers(void) {
    if (g.startTimer != nullptr) OS_TimerDelete(&g.startTimer);
    const bool trunked = UIMMI_IsNotConventional();
    if (UIMMI_IsModeZeroFlagSet() != 0) {
        if (trunked) {
            UIMMI_OnPartyEvent(0);
            g.done = 1;
        } else if (g.started == 0) {
            // Set before the hooks below, since both return at once while started is 0.
            g.started = 1;
            if (UIMMI_HasStatusFlags() != 0) {
                UIMMI_OnStatusFlags();
            } else {
                UIMMI_OnZone(ZoneValue());
            }
        }
        return;
    }
    if (trunked) {
        if (Live() && Opt(kStartupTrigger)) UIMMI_TriggerStartup();
        if (g.available != 0) {
            if (Opt(kIdentityAtStart)) {
                // Forgetting the identity first makes the trigger send it even if it is already
                // the remembered one.
                UIMMI_ClearLastIdentity();
                (void)UIMMI_TriggerIdentityIfChanged();
            }
            if (Opt(kPartyAtStart)) UIMMI_TriggerPartyIfChanged(0);
        }
        // Sets the baseline even when the options sent nothing, so later change-only checks fire
        // on real changes only.
        UIMMI_RefreshLastParty();
        g.done = 1;
    } else if (g.started == 0) {
        g.started = 1;
        if (Live() && Opt(kStartupTrigger)) UIMMI_TriggerStartup();
        if (UIMMI_HasStatusFlags() != 0) {
            if (g.available != 0) {
                if (Opt(kValueAAtStart)) UIMMI_TriggerValueA(0);
                if (Opt(kValueBAtStart)) UIMMI_TriggerValueB(0);
                UIMMI_RefreshLastValues();
            }
        } else if (g.available != 0 && Opt(kZoneAtStart)) {
            UIMMI_TriggerZone(ZoneValue());
        }
    }
    if (g.available != 0 && Opt(kFeatureAtStart)) (void)UIMMI_TriggerFeatureFlag(UIMMI_IsFeatureOn());
}

uint8_t UIMMI_IsStartupDone(void) {
    // Asking also marks the startup as begun: the status and zone hooks open, and a later startup
    // run skips its conventional first-time branch.
    g.started = 1;
    return g.done;
}

void UIMMI_TriggersSetObserverForTest(UIMMI_TriggerObserver* observer) { g_observer = observer; }

void UIMMI_TriggersResetForTest(void) {
    // The timer goes first, because resetting the state drops its handle.
    if (g.startTimer != nullptr) OS_TimerDelete(&g.startTimer);
    g = State{};
}

}  // extern "C"
