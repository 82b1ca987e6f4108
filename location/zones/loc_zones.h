// Location zones: the zones of database 1 (tables 0x61 zones, 0x62 points,
// 0x29 actions, 0x2B default actions) loaded in slices, the containment
// tests and zone scans, and the zone controller that follows the GPS
// position, works out the zones entered and left, keeps a selection for its
// consumer and keeps its state over power-down (settings item 22).
// Everything runs in the "PERS task"; GPS notices, the Tier III question,
// timers and the power-down hook only post call-messages to it.
// Files: loc_zones.cpp (configuration and loading), loc_contain.cpp
// (containment and scans), loc_controller.cpp (controller).
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps/gps_driver.h"

// A latitude or longitude as the GPS snapshot gives it: u16 degrees, u16
// minutes, u16 ten-thousandths of a minute, padding, u32 hemisphere (1 N,
// 2 S, 3 E, 4 W).
using LOC_CoordinateRecord = GPS_Coordinate;

// ---- units: signed ten-thousandths of a minute, north and east positive
inline constexpr int32_t LOC_UNITS_90_DEGREES = 54000000;
inline constexpr int32_t LOC_UNITS_180_DEGREES = 108000000;
inline constexpr int64_t LOC_UNITS_360_DEGREES = 216000000;
inline constexpr double LOC_UNITS_PER_METRE = 5.4147714966;

// ---- limits
inline constexpr uint32_t LOC_MAX_ZONES = 501;      // index 501 marks inside the zone lists
inline constexpr uint16_t LOC_ZONE_MARKER = 501;
inline constexpr uint32_t LOC_MAX_ACTIVE = 20;      // zones kept between evaluations
inline constexpr uint32_t LOC_MAX_SELECTION = 20;   // values of a selection
inline constexpr uint32_t LOC_MAX_MEMORY = 20;      // transition memory entries
inline constexpr uint32_t LOC_MAX_ACTION_LIST = 50; // entry or exit actions of one evaluation
inline constexpr uint32_t LOC_MAX_SCAN_HITS = 500;
inline constexpr uint32_t LOC_MAX_POLYGON_POINTS = 255;
inline constexpr uint32_t LOC_BATCH = 10;           // entries read or tested per slice

// ---- zone shapes (in memory)
inline constexpr uint32_t LOC_SHAPE_POLYGON = 0;
inline constexpr uint32_t LOC_SHAPE_RECTANGLE = 1;
inline constexpr uint32_t LOC_SHAPE_CIRCLE = 2;

// ---- settings item 22: the controller's saved state
inline constexpr uint32_t LOC_SETTING_SAVED_STATE = 22;
inline constexpr uint32_t LOC_SAVED_STATE_BYTES = 320;

// ---- error reports
inline constexpr uint32_t LOC_ERR_GPS_CLIENT = 89;
inline constexpr uint32_t LOC_ERR_ENTERED_FULL = 0x55;
inline constexpr uint32_t LOC_ERR_RANGE_FULL = 0xDC;
inline constexpr uint32_t LOC_ERR_ACTION_FULL = 0xF7;

// ---- messages and events of the "PERS task"
inline constexpr uint16_t LOC_MSG_START_CONTROLLER = 0x1D40;
inline constexpr uint16_t LOC_EVT_DEFAULTS_CHANGED = 0x143B;

// A position for the zone tests.
struct LOC_Position {
    int32_t longitude;
    int32_t latitude;
};

// One zone (table 0x61). The radius squared is formed in 64 bits, so
// circles of 65536 m and more keep their size.
struct LOC_Zone {
    uint16_t point_count;
    uint16_t first_point;
    uint32_t shape;           // LOC_SHAPE_*
    uint32_t radius_m;        // circles only, else 0
    uint64_t radius_squared;  // radius_m * radius_m
};

// A zone's entry and exit action ranges in the action table.
struct LOC_ZoneActions {
    uint16_t entry_first;
    uint16_t entry_count;
    uint16_t exit_first;
    uint16_t exit_count;
};

// One corner point or centre (table 0x62).
struct LOC_Point {
    int32_t longitude;
    int32_t latitude;
};

// One action (table 0x29 or a default of table 0x2B) with its internal code.
struct LOC_Action {
    uint32_t code;   // internal action code, 0 = no action
    uint16_t value;
    uint16_t zone;   // owning zone; 0xFFFF for default actions
};

// The selection the controller keeps and hands on.
struct LOC_Selection {
    LOC_CoordinateRecord longitude;
    LOC_CoordinateRecord latitude;
    uint32_t kind;  // selection code 1..5, 0 = none
    uint8_t count;  // 0..20
    uint16_t values[LOC_MAX_SELECTION];
};

// {kind, first value} of the applied selection.
struct LOC_SelectionFirst {
    uint32_t kind;
    uint16_t value;  // 0 when the selection holds no value
};

// What the selection consumer receives.
struct LOC_ConsumerRecord {
    uint32_t class_code;  // selection kind - 1 for kinds 1..5, else 5
    uint8_t any_code5;    // the actions hold code 5
    uint8_t count;        // at most 20
    uint16_t values[LOC_MAX_SELECTION];
};
static_assert(sizeof(LOC_ConsumerRecord) == 48);
static_assert(offsetof(LOC_ConsumerRecord, values) == 6);
typedef void LOC_SelectionConsumer(const LOC_ConsumerRecord* record);

// The watch list's older names of the same record and registration.
using LOC_ListRecord = LOC_ConsumerRecord;
typedef LOC_SelectionConsumer LOC_ListRecordCallback;

// One entry of the transition memory.
struct LOC_MemoryEntry {
    uint16_t zone;
    float latitude;   // degrees, negative south
    float longitude;  // degrees, negative west
    uint8_t reported;
};

// The zone load job (heap; owns the arrays until it hands them over).
typedef void LOC_LoadCompletion(void);
struct LOC_LoadJob {
    uint32_t state;  // 0..4
    uint32_t zone_count;
    uint32_t point_count;
    uint32_t action_count;
    uint32_t default_count;  // entries read + 2 places
    uint32_t defaults_used;
    uint32_t zone_first, zone_end;
    uint32_t action_first, action_end;
    uint32_t point_first, point_end;
    uint8_t any_code5;
    uint8_t any_code16;   // code 16 with a value other than 4
    uint8_t any_code1920;
    LOC_Zone* zones;
    LOC_ZoneActions* zone_actions;
    LOC_Action* actions;
    LOC_Point* points;
    LOC_Action* defaults;
    LOC_LoadCompletion* completion;
};

// Scans: the test function and the completion.
typedef bool LOC_ZoneTest(uint32_t zone_index, const LOC_Zone* zone, const LOC_Point* first_point,
                          int32_t longitude, int32_t latitude, uint32_t arg);
typedef void LOC_ScanCompletion(const uint16_t* zones, uint32_t count, const LOC_CoordinateRecord* record_a,
                                const LOC_CoordinateRecord* record_b);


extern "C" {

// ---- configuration and loading (loc_zones.cpp)
// 0 no zones, 1 zones of this module in use, 2 the trunked application's
// location service. Fatal stop without database 1.
uint8_t LOC_GetLocationMode(void);
uint32_t LOC_GetZoneCount(void);
// Degrees, minutes and ten-thousandths with a hemisphere -> signed units.
int32_t LOC_ToUnits(const LOC_CoordinateRecord* record);
// Database action code 1..18 -> internal code (0 for any other).
uint32_t LOC_TranslateActionCode(uint32_t database_code);
// Starts the load; empty zone or point tables load nothing and never call
// the completion.
void LOC_StartZoneLoad(LOC_LoadCompletion* completion);
// Drops a load in progress (its completion is never called).
void LOC_AbortZoneLoad(void);
void LOC_ZoneLoadStep(LOC_LoadJob* job);
void LOC_ReadZoneBatch(LOC_LoadJob* job);
// Hands the zone and point arrays to the scans (frees the previous ones).
void LOC_SetScanTables(uint32_t zone_count, LOC_Zone* zones, LOC_Point* points);
void LOC_FreeScanTables(void);
// Hands the action tables to the controller (frees the previous ones).
void LOC_InstallActions(uint32_t zone_count, LOC_ZoneActions* zone_actions, LOC_Action* actions,
                        uint32_t action_count, LOC_Action* defaults, uint32_t default_count,
                        uint32_t preferred_class, uint8_t keep, uint8_t any_code5, uint8_t any_code16,
                        uint8_t any_code1920);
void LOC_FreeActionTables(void);
// Call-request times for the request queue: retry window and lifetime, in
// seconds; kept in milliseconds.
void LOC_SetRequestTimes(uint32_t retry_window_s, uint32_t lifetime_s);
uint32_t LOC_GetRetryWindowMs(void);
uint32_t LOC_GetRequestLifetimeMs(void);

// ---- containment and scans (loc_contain.cpp)
void LOC_StartZoneScan(const LOC_CoordinateRecord* record_a, const LOC_CoordinateRecord* record_b,
                       LOC_Position position, uint8_t collect_all, LOC_ZoneTest* test, uint32_t arg,
                       LOC_ScanCompletion* completion);
bool LOC_InPolygon(uint32_t vertex_count, const LOC_Point* first, int32_t longitude, int32_t latitude);
bool LOC_InPolygonChecked(uint32_t vertex_count, const LOC_Point* first, int32_t longitude, int32_t latitude);
bool LOC_InRectangle(const LOC_Point* corners, int32_t longitude, int32_t latitude);
bool LOC_InCircle(const LOC_Point* centre, const LOC_Position* position, uint32_t radius_m, uint64_t radius_squared);
bool LOC_WithinRadius(const LOC_Point* centre, const LOC_Position* position, uint32_t radius_m);
// Whether a zone contains a position by its shape (the scan's own test).
bool LOC_ZoneContains(const LOC_Zone* zone, const LOC_Point* first_point, int32_t longitude, int32_t latitude);
// arg: key << 16 | margin in km.
bool LOC_TierThreeZoneTest(uint32_t zone_index, const LOC_Zone* zone, const LOC_Point* first_point,
                           int32_t longitude, int32_t latitude, uint32_t arg);
bool LOC_ZoneHasSiteKey(uint32_t zone_index, uint16_t key);

// ---- controller (loc_controller.cpp)
// Message 0x1D40 in conventional operation.
void LOC_ControllerStart(uint8_t restore);
void LOC_ControllerStop(void);
void LOC_ControllerInit(uint32_t zone_count, uint8_t restore);
void LOC_ControllerReset(void);
void LOC_ZonesLoaded(void);
// Any task: stores the consumer in the "PERS task"; delivers the current
// selection at once when the zones are loaded.
void LOC_RegisterSelectionConsumer(LOC_SelectionConsumer* consumer);
bool LOC_IsPositionValid(void);
LOC_Selection LOC_GetAppliedSelection(void);
LOC_SelectionFirst LOC_GetAppliedFirst(void);
bool LOC_IsSuspended(void);
// The action tables the controller keeps (null/0 when none).
const LOC_Action* LOC_GetActions(uint32_t* count);
const LOC_ZoneActions* LOC_GetZoneActions(uint32_t* zone_count);
void LOC_SetMemoryRadius(uint32_t metres);
void LOC_PositionUpdate(bool valid, const LOC_CoordinateRecord* longitude, const LOC_CoordinateRecord* latitude);
void LOC_EvaluateZones(const uint16_t* zones, uint32_t count, const LOC_CoordinateRecord* longitude,
                       const LOC_CoordinateRecord* latitude);
// Marks losing zones 501 in the list; returns the candidates written.
uint32_t LOC_BuildSelectionCandidates(uint16_t* zones, uint32_t count, LOC_Action* out, uint32_t room);
// 0 unchanged, 1 queue before the entry actions, 2 after them.
uint32_t LOC_BuildCode16List(const uint16_t* zones, uint32_t count, LOC_Action* out, uint32_t* out_count);
// True when the selection changed and was delivered to a consumer.
bool LOC_ApplySelection(const LOC_Selection* selection, bool force);
void LOC_RememberTransition(uint16_t zone, const LOC_CoordinateRecord* longitude,
                            const LOC_CoordinateRecord* latitude, uint8_t reported);
// The queue's code-18 and code-17 records: the zone was entered or left.
void LOC_RecordZoneEntered(uint16_t zone, const LOC_CoordinateRecord* longitude,
                           const LOC_CoordinateRecord* latitude);
void LOC_RecordZoneLeft(uint16_t zone, const LOC_CoordinateRecord* longitude, const LOC_CoordinateRecord* latitude);
void LOC_LoadSavedState(void);
// Any task: the Tier III layer's question (its location sender: request
// number, margin in km); the answer, 1 = inside, goes back with
// T3_PostLocationTrigger.
void LOC_TierThreeQuery(uint16_t request_number, uint8_t margin_km);
void LOC_AnswerTierThree(uint16_t request_number, uint8_t margin_km);

// Older names: the watch list's flag and record registration.
bool LOC_AreListsActive(void);
void LOC_SetListRecordCallback(LOC_ListRecordCallback* callback);

// ---- tests
LOC_SelectionConsumer* LOC_GetSelectionConsumerForTest(void);
uint32_t LOC_GetActiveZonesForTest(uint16_t* out);
uint32_t LOC_GetMemoryForTest(LOC_MemoryEntry* out);
const LOC_Zone* LOC_GetScanZonesForTest(uint32_t* count);
uint32_t LOC_GetZoneBatchesForTest(uint8_t* sizes, uint32_t room);
// The saved state as it would be written now (320 bytes).
void LOC_EncodeSavedStateForTest(uint8_t* out);
// Decodes a saved state (320 bytes) as the start-up does: its position and
// whether that position is usable (false: no saved position).
bool LOC_DecodeSavedPositionForTest(const uint8_t* image, LOC_CoordinateRecord* longitude,
                                    LOC_CoordinateRecord* latitude);
// Scans started since the boot.
uint32_t LOC_GetScanCountForTest(void);
// The default actions installed (read and generated).
const LOC_Action* LOC_GetDefaultsForTest(uint32_t* count);
// Runs the power-down hook as the shutdown sequence would.
void LOC_RunPowerDownHookForTest(void (*ack)(void));
void LOC_ZonesResetForTest(void);
}
