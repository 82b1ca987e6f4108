// Voice bearer selection: the table of network bearers (peers reached by IP
// that carry the radio's voice), which bearer is current, the selection
// machine that changes it (access through the service control, leaving and
// joining at the peer, the hand-over), the automatic choice from the
// location list, and the bearer indication 0x1D5F told to the rest of the
// radio at every change. Everything runs in the "PERS task".
//
// Bearers: 0 the radio's own network (always usable), 1..3 the network
// bearers of slots 0..2, 4 none (also: no kind), 6 automatic.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t NVS_BEARER_LOCAL = 0;
inline constexpr uint32_t NVS_BEARER_NONE = 4;
inline constexpr uint32_t NVS_BEARER_AUTOMATIC = 6;
inline constexpr uint32_t NVS_BEARER_SLOTS = 3;
inline constexpr uint32_t NVS_NAME_CHARS = 51;
inline constexpr uint32_t NVS_LOCAL_NAME_CHARS = 15;
inline constexpr uint32_t NVS_SIGNAL_TEXT_CHARS = 11;
inline constexpr uint32_t NVS_LOCATION_ENTRIES = 10;

// Request kinds.
inline constexpr uint32_t NVS_KIND_EXPLICIT = 1;
inline constexpr uint32_t NVS_KIND_RESTORE = 2;
inline constexpr uint32_t NVS_KIND_AUTOMATIC = 3;
inline constexpr uint32_t NVS_KIND_PLAIN = 4;

// Results of a selection.
inline constexpr uint32_t NVS_RESULT_SELECTED = 1;
inline constexpr uint32_t NVS_RESULT_ALREADY = 2;
inline constexpr uint32_t NVS_RESULT_BUSY_OTHER = 3;
inline constexpr uint32_t NVS_RESULT_BUSY_EXPLICIT = 4;
inline constexpr uint32_t NVS_RESULT_NO_OTHER = 5;
inline constexpr uint32_t NVS_RESULT_NOT_RUNNING = 6;
inline constexpr uint32_t NVS_RESULT_JOIN_FAILED = 7;
inline constexpr uint32_t NVS_RESULT_NOT_PERMITTED = 8;
inline constexpr uint32_t NVS_RESULT_HANDOVER_FAILED = 9;
inline constexpr uint32_t NVS_RESULT_NOT_USABLE = 10;

// Access types of the access hook.
inline constexpr uint32_t NVS_ACCESS_ACQUIRE = 1;
inline constexpr uint32_t NVS_ACCESS_TO_LOCAL = 2;
inline constexpr uint32_t NVS_ACCESS_HANDOVER = 3;
inline constexpr uint32_t NVS_ACCESS_RELEASE = 4;
inline constexpr uint32_t NVS_ACCESS_REFRESH = 5;

// Bearer indication 0x1D5F (84 bytes; body offsets after the 8-byte header).
inline constexpr uint16_t NVS_MSG_BEARER_INDICATION = 0x1D5F;
inline constexpr uint32_t NVS_INDICATION_BYTES = 84;
inline constexpr uint32_t NVS_EVENT_COMPLETE = 1;
inline constexpr uint32_t NVS_EVENT_LOST = 2;
inline constexpr uint32_t NVS_EVENT_SELECTED = 3;
inline constexpr uint32_t NVS_EVENT_FAILED = 4;
inline constexpr uint32_t NVS_EVENT_STARTED = 5;
inline constexpr uint32_t NVS_EVENT_AUTO_AVAILABLE = 6;
inline constexpr uint32_t NVS_EVENT_AUTO_UNAVAILABLE = 7;

// Audio profile message to the "CP task": native {u32 3, u32 bearer}.
inline constexpr uint16_t NVS_MSG_CP_BEARER = 0x183B;

struct NVS_Selection {
    uint32_t bearer;
    uint32_t kind;
};

// The saved explicit selection (120-byte image per configuration selection:
// u32 bearer at 0, u32 kind at 4, bearer name at 8 and network name at 60
// (52 bytes each, zero-terminated), u32 class at 112, zeros to 120).
inline constexpr uint32_t NVS_SAVED_SELECTION_BYTES = 120;
struct NVS_SavedSelection {
    uint32_t bearer;
    uint32_t kind;
    char bearer_name[NVS_NAME_CHARS + 1];
    char network_name[NVS_NAME_CHARS + 1];
    uint32_t bearer_class;
};
void NVS_EncodeSavedSelection(const NVS_SavedSelection* in, uint8_t* image120);
void NVS_DecodeSavedSelection(const uint8_t* image120, NVS_SavedSelection* out);

// (result, selection, argument 1, argument 2): the requester's node and
// sub-address.
typedef void NVS_ReplyFunction(uint32_t result, const NVS_Selection* selection, uint32_t node, uint32_t sub);
typedef void NVS_AccessAnswerFunction(uint32_t type, uint32_t ok);
typedef void NVS_AccessHookFunction(uint32_t type, uint32_t kind, NVS_AccessAnswerFunction* answer);
// Bearer signal: level in dBm (-120 and quality 0xF0FF when not valid), the
// text, value, quality and the out-of-coverage byte.
typedef void NVS_SignalListener(uint32_t bearer, uint32_t valid, int16_t level, const char* text, uint16_t value,
                                uint16_t quality, uint8_t out_of_coverage);
// Bearer status: status value, network name, class and a pass-through value.
typedef void NVS_StatusListener(uint32_t bearer, uint32_t status, const char* network_name, uint32_t bearer_class,
                                uint32_t pass);
// Location-list completion (0x143A's code address): told once the list
// is done with; it may be called from any task.
typedef void NVS_LocationCompletion(void);

extern "C" {
// "PERS task" start: every variable initial, the slots numbered 1..3, the
// peer layer's report functions registered, the voice client started.
void NVS_Init(void);

// ---- requests
void NVS_SelectBearer(uint32_t kind, uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply);
void NVS_RequestBearer(uint32_t bearer, uint32_t node, uint32_t sub);          // 0x1C5B code 24
void NVS_RequestBearerExplicit(uint32_t bearer, uint32_t node, uint32_t sub);  // 0x1C5B code 25
void NVS_SelectNextBearer(uint32_t node, uint32_t sub);
void NVS_SelectAutomatic(uint32_t bearer, uint32_t node, uint32_t sub, NVS_ReplyFunction* reply);
// Event 3 for results 1 and 2, event 4 (value = result) otherwise, to the
// requester.
void NVS_ReplyToRequester(uint32_t result, const NVS_Selection* selection, uint32_t node, uint32_t sub);

// ---- state
uint32_t API_GetCurrentSessionUnit(void);
uint32_t NVS_GetCurrentKind(void);
NVS_Selection NVS_GetCurrentSelection(void);
bool NVS_IsCurrentBearer(uint32_t bearer);
bool NVS_IsNetworkBearerCurrent(uint32_t bearer);
bool NVS_IsAutomaticEnabled(void);
bool NVS_IsBearerUsable(uint32_t bearer);
// The status value of a network bearer's last status report (4 when not
// valid); false for a number without slot.
bool NVS_GetBearerStatus(uint32_t bearer, uint32_t* status);
// The selection machine's state 1..7.
uint32_t NVS_GetSelectionState(void);
// A saved-selection record of the current selection (names and class of
// its slot).
void NVS_CurrentAsSaved(NVS_SavedSelection* out);

// ---- set by the service control and the trunked-mode application
// Installs the access hook (null: service stopped) and the automatic flag,
// adopts a saved explicit selection, tells the automatic availability.
void NVS_SetAccessHook(NVS_AccessHookFunction* hook, uint8_t automatic_enabled, const NVS_SavedSelection* saved);
void NVS_SetSignalListener(NVS_SignalListener* listener);  // 546 when set twice
void NVS_SetStatusListener(NVS_StatusListener* listener);  // 552 when set twice
// The local bearer name (15 characters); event 1 for bearer 0.
void NVS_SetLocalBearerName(const char* name);

// ---- messages and reports of the peer layer ("PERS task")
void NVS_OnBearerAnnounced(OS_Message* msg);  // 0x1439
void NVS_OnLocationList(OS_Message* msg);     // 0x143A
void NVS_SetLocationListActive(uint8_t on);   // 0x143B
void NVS_OnBearerStatus(uint32_t bearer, uint32_t valid, uint32_t status, const char* network_name,
                        uint32_t bearer_class, uint32_t pass);
void NVS_OnBearerSignal(uint32_t bearer, uint32_t valid, int16_t level, const char* text, uint16_t value,
                        uint16_t quality, uint8_t out_of_coverage);
void NVS_OnMembershipAnswer(uint32_t bearer, uint32_t success, uint32_t state);

// ---- tests
// Membership requests handed to fn instead of the peer layer (null: the
// peer layer again).
typedef void NVS_MembershipRequestFunction(uint32_t bearer, uint32_t state);
void NVS_SetMembershipRequestForTest(NVS_MembershipRequestFunction* fn);
// The bearer the current selection names (no machine, no messages).
void API_SetCurrentSessionUnitForTest(uint32_t unit);
uint32_t NVS_GetSlotFlags(uint32_t bearer);
void NVS_SelectResetForTest(void);
}
