// State triggers: changes of the radio's state (party and identity, battery
// bars, the display-mode values, zone, current party, the feature-on flag)
// sent as function triggers to the "PERS task" while the feature is
// available and switched on. Keeps the last value sent of each trigger so
// that only real changes fire, and stops them all when switched off.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_ITEM_STATE_TRIGGERS = 106;
inline constexpr uint16_t UIMMI_TRIGGER_NONE = 0xFFFF;
inline constexpr uint16_t UIMMI_ZONE_NONE = 0xFFFE;

extern "C" {
void UIMMI_InitStateTriggers(void);
void UIMMI_SetStateTriggersOn(uint32_t on);
void UIMMI_ToggleStateTriggers(void);
uint8_t UIMMI_StateTriggersOn(void);
uint8_t UIMMI_StateTriggersAvailable(void);

void UIMMI_PostStatusElement(uint32_t on, uint32_t first, uint32_t second, uint32_t sub_kind, uint32_t qualifier);
void UIMMI_PostStatusRowElements(void);

void UIMMI_TriggerPartyIfChanged(uint32_t force);
uint32_t UIMMI_TriggerIdentityIfChanged(void);
uint32_t UIMMI_TriggerBattery(uint32_t bars);
uint32_t UIMMI_TriggerFeatureFlag(uint32_t value);
void UIMMI_TriggerValueA(uint32_t force);
void UIMMI_TriggerValueB(uint32_t force);
void UIMMI_TriggerCurrentParty(void);
void UIMMI_TriggerZone(uint16_t zone);
void UIMMI_TriggerStartup(void);
void UIMMI_RefreshLastParty(void);
void UIMMI_RefreshLastValues(void);
void UIMMI_ClearLastIdentity(void);
// Option 0x2261E: a zone change forces the party trigger.
bool UIMMI_ZoneForcesPartyOption(void);
void UIMMI_ClearLastParty(void);
void UIMMI_ClearLastValueA(void);
void UIMMI_ClearLastValueB(void);

void UIMMI_OnPartyEvent(uint32_t force);
void UIMMI_OnBatteryBars(uint32_t bars);
void UIMMI_OnStatusFlags(void);
void UIMMI_OnModeState(uint32_t state);
void UIMMI_OnCurrentParty(void);
void UIMMI_OnZone(uint16_t zone);
void UIMMI_RunLateStartTriggers(void);
void UIMMI_ArmStartupTriggers(void);
void UIMMI_RunStartupTriggers(void);
uint8_t UIMMI_IsStartupDone(void);

// Tests: every trigger record as it is posted.
struct UIMMI_IndicationRecord;
typedef void UIMMI_TriggerObserver(const UIMMI_IndicationRecord* record);
void UIMMI_TriggersSetObserverForTest(UIMMI_TriggerObserver* observer);
void UIMMI_TriggersResetForTest(void);
}
