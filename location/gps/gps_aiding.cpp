// The aiding store: the last good position, the receiver's almanacs,
// ephemerides and HUI block, polled and saved every 15 minutes and
// uploaded after each power-on.
#include "location/gps/gps_aiding.h"

#include <cstring>
#include <ctime>

#include "drivers/rtc.h"
#include "location/gps/gps_driver.h"
#include "storage/db_image.h"
#include "storage/db_update.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Upload and poll both walk these states upwards, each with its own variable in g. The upload
// stays in kDone once it gets there, while the poll returns from kDone to kUploadIdle after its
// save, ready for the next cycle.
constexpr uint32_t kUploadIdle = 0;
constexpr uint32_t kEphemerides = 1;
constexpr uint32_t kHui = 2;
constexpr uint32_t kAlmanacs = 3;
constexpr uint32_t kDone = 4;

// What one message takes from GPS_UPLOAD_BUDGET: payload, UBX framing and 2 further bytes. An
// ephemeris with how 0 or an almanac with week 0 is charged kEmptyCost instead.
constexpr uint32_t kAidIniCost = GPS_AID_INI_BYTES + GPS_UBX_OVERHEAD + 2;
constexpr uint32_t kEphCost = GPS_AID_EPH_BYTES + GPS_UBX_OVERHEAD + 2;
constexpr uint32_t kAlmCost = GPS_AID_ALM_BYTES + GPS_UBX_OVERHEAD + 2;
constexpr uint32_t kHuiCost = GPS_AID_HUI_BYTES + GPS_UBX_OVERHEAD + 2;
constexpr uint32_t kEmptyCost = GPS_AID_EMPTY_BYTES + GPS_UBX_OVERHEAD + 2;

constexpr uint32_t kTimeAccuracyMs = 750;
constexpr uint32_t kWeekSeconds = 604800;
constexpr uint32_t kFatalSecondTimer = 0;
constexpr uint32_t kFatalNoDatabase = 1;

// Accuracy -1 marks a position as unknown; GPS_NotePosition and GPS_ReadStoredPosition both refuse
// such a record.
constexpr GPS_SignedPosition kNoPosition{0, 0, 0, -1};

// What the timer steps need to remember between calls. A null timer pointer means the timer does
// not exist, which Start, DeleteTimer and GPS_AidingStart test.
struct State {
    PORT_Port* port;
    bool active;
    uint32_t upload_state;
    int32_t upload_index;
    uint32_t poll_state;
    int32_t poll_index;
    bool upload_done;  // once per power-on
    bool noted;        // a good position was seen
    GPS_SignedPosition position;
    OS_Timer* upload_timer;
    OS_Timer* poll_timer;
    OS_Timer* cycle_timer;
    OS_Timer* save_timer;
    uint32_t db_writes;  // staged database writes (tests)
};
// Filled by position, so a new field in State needs its value at the same place here. upload_index
// starts at -1 because the upload increments it before use, poll_index at 0 because the poll
// increments it afterwards.
constexpr State kPowerOn{nullptr, false, kUploadIdle, -1, kUploadIdle, 0, false, false, kNoPosition,
                         nullptr,  nullptr, nullptr, nullptr, 0};
State g = kPowerOn;
// One working copy serves the upload, the poll and the receiver's answers. The first step of a
// poll loads it again from the database, so anything in it that was not saved by then is lost.
GPS_AidingStore g_work;

// Callers count on *t being null afterwards: Start would otherwise restart a deleted timer instead
// of creating a new one.
void DeleteTimer(OS_Timer** t) {
    if (*t != nullptr) OS_TimerDelete(t);
}

void Post(OS_CallFunction* fn) { OS_PostCall(OS_TASK_PERS, fn); }

void UploadStepCall(void*) { GPS_AidingUploadStep(); }
void PollStepCall(void*) { GPS_AidingPollStep(); }
void PollCycleCall(void*) { GPS_AidingPollCycle(); }
// The noted flag keeps the initial kNoPosition out of the settings.
void SavePositionCall(void*) {
    if (g.noted) GPS_WriteStoredPosition(&g.position);
}
// The expiry functions only hand over, so that database, settings and serial work is done in the
// task and not in the timer's context.
void UploadExpired() { Post(&UploadStepCall); }
void PollExpired() { Post(&PollStepCall); }
void CycleExpired() { Post(&PollCycleCall); }
void SaveExpired() { Post(&SavePositionCall); }

// The function fn counts only when the timer is created; a later call for an existing timer keeps
// the first one.
void Start(OS_Timer** t, OS_TimerFunction* fn, uint32_t ms) {
    if (*t == nullptr) *t = OS_TimerCreate(fn);
    OS_TimerStart(*t, ms);
}

// Entry i belongs to SV i + 1, the mapping the answer handlers use too. Numbering the empty
// entries lets a satellite that never answers be saved under its own number instead of 0.
void ClearWithSvNumbers(GPS_AidingStore* s) {
    std::memset(s, 0, sizeof *s);
    for (uint32_t i = 0; i < GPS_AIDING_SATELLITES; ++i) {
        s->almanacs[i].sv = i + 1;
        s->ephemerides[i].sv = i + 1;
    }
    s->valid = 1;
}

// The stored images are the receiver's full-length payloads.
void AlmanacImage(const GPS_Almanac& a, uint8_t out[GPS_AID_ALM_BYTES]) {
    GPS_Almanac full = a;
    // Week 0 marks an almanac without data; zeroing its words keeps leftovers out of the stored
    // image.
    if (full.week == 0) std::memset(full.words, 0, sizeof full.words);
    // Bytes the encoder does not write must be zero and not stack contents, because Unchanged
    // compares the full length.
    std::memset(out, 0, GPS_AID_ALM_BYTES);
    GPS_UbxEncodeAlmanac(&full, out);
}
void EphemerisImage(const GPS_Ephemeris& e, uint8_t out[GPS_AID_EPH_BYTES]) {
    std::memset(out, 0, GPS_AID_EPH_BYTES);
    GPS_UbxEncodeEphemeris(&e, out);
}

// A record field of table 0x54 is written only when the stored copy differs.
bool Unchanged(DB_ParamId id, uint32_t entry, const uint8_t* image, uint32_t n) {
    // With no database loaded there is nothing to compare, so the entry counts as changed.
    if (!DB_IsLoaded(1)) return false;
    // Sized for an ephemeris, so n must not exceed GPS_AID_EPH_BYTES. A short read also counts as
    // changed and leads to a write.
    uint8_t stored[GPS_AID_EPH_BYTES];
    return DB_ReadBytes(nullptr, id, entry, n, 0, stored, 0) == n && std::memcmp(stored, image, n) == 0;
}

// Waits for each write before the next is staged. A failure is reported with the entry number but
// does not end the save, so the remaining entries are still tried.
void WriteBytes(DB_UpdateSession* s, DB_ParamId id, uint32_t entry, const uint8_t* data, uint32_t n,
                uint32_t error) {
    ++g.db_writes;
    DB_WriteArray(s, id, entry, n, 0, data);
    if (DB_WaitUpdate(s) != 0) SYSERR_Report(error, SYSERR_HERE(), entry, 0);
}

// Seconds since 1970 of the GPS epoch, 1980-01-06 00:00:00 (-1: failed).
int64_t GpsEpoch() {
    static int64_t epoch = -1;
    // Worked out once and kept. After a failure the value is still negative, so the next call
    // tries again.
    if (epoch < 0) {
        struct tm t{};
        // struct tm counts years from 1900 and months from 0, so 80 and 0 mean January 1980.
        t.tm_year = 80;
        t.tm_mon = 0;
        t.tm_mday = 6;
        epoch = IO_TimeFromCalendar(&t);
    }
    return epoch;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- life

void GPS_AidingStart(PORT_Port* port) {
    g.port = port;
    g.active = true;
    // A save timer that still exists means a second start without GPS_AidingStop, which is fatal.
    // The timer is only created here; GPS_NotePosition sets it running.
    if (g.save_timer != nullptr) SYSERR_Fatal(kFatalSecondTimer, 0, SYSERR_CALLER());
    if (g.cycle_timer == nullptr) g.cycle_timer = OS_TimerCreate(&CycleExpired);
    g.save_timer = OS_TimerCreate(&SaveExpired);
}

// Stores the last good position once more before everything is torn down. A missing save timer is
// reported, but the rest still runs. upload_done stays set, so a later start within the same
// power-on does not upload again.
void GPS_AidingStop(void) {
    if (g.save_timer == nullptr) {
        SYSERR_Report(GPS_ERR_NO_SAVE_TIMER, SYSERR_HERE(), 0, 0);
    } else {
        OS_TimerDelete(&g.save_timer);
    }
    if (g.noted) GPS_WriteStoredPosition(&g.position);
    DeleteTimer(&g.upload_timer);
    DeleteTimer(&g.poll_timer);
    DeleteTimer(&g.cycle_timer);
    // Upload and poll steps that are already posted see the null port and return without sending.
    g.port = nullptr;
    g.active = false;
}

// A record with accuracy -1 is dropped, so it cannot replace the last good one. The first good
// position is saved at once and sets off the periodic save and the first poll cycle; later ones
// only update g.position and wait for the timer.
void GPS_NotePosition(const GPS_SignedPosition* position) {
    if (position->accuracy == -1) return;
    g.position = *position;
    if (g.noted) return;
    g.noted = true;
    Post(&SavePositionCall);
    if (g.save_timer != nullptr) OS_TimerStartPeriodic(g.save_timer, GPS_POSITION_SAVE_MS);
    Post(&PollCycleCall);
}

// ---------------------------------------------------------------- upload

void GPS_AidingUploadInit(void) {
    // Returning on a null port leaves upload_done clear, so a call made after GPS_AidingStart can
    // still do the upload.
    if (g.upload_done || g.port == nullptr) return;
    g.upload_done = true;
    struct tm now{};
    const int64_t seconds = IO_GetTime(&now);
    uint16_t week = 0;
    uint32_t tow = 0;
    // Stays in place unless the clock has a usable quality and converts to GPS time; AID-INI then
    // carries week 0, time 0 and this largest possible accuracy value.
    uint32_t time_accuracy = 0xFFFFFFFF;
    GPS_SignedPosition position;
    if (!GPS_ReadStoredPosition(&position)) position = kNoPosition;
    const uint32_t quality = IO_GetTimeQuality();
    // Only qualities 1 and 2 let the time through. 0 silently leaves it out, 3 and above leave it
    // out with a report.
    if (quality >= 3) {
        SYSERR_Report(GPS_ERR_TIME_QUALITY, SYSERR_HERE(), quality, 0);
    } else if (quality != 0 && seconds != -1 && GPS_CalendarToGpsTime(&now, GPS_LEAP_AUTOMATIC, &week, &tow)) {
        time_accuracy = kTimeAccuracyMs;
    }
    // The milliseconds fit in 32 bits: the latest second of a week, 604799, gives 604799000.
    // Sending this before the store is loaded gives the receiver its position and time even when
    // no aiding data is stored.
    GPS_UbxSendAidIniLla(g.port, &position, week, tow * 1000, time_accuracy);
    if (GPS_LoadAidingStore(&g_work) && g_work.valid != 0) {
        g.upload_state = kUploadIdle;
        GPS_AidingUploadStep();
    } else {
        std::memset(&g_work, 0, sizeof g_work);
        g_work.valid = 1;
    }
}

// Sends ephemerides, then the HUI block, then almanacs, until the step's budget is passed, and
// continues after GPS_UPLOAD_STEP_MS. The budget is tested before a message and charged after it,
// so a step can overshoot by one message.
void GPS_AidingUploadStep(void) {
    if (g.port == nullptr) return;
    uint32_t budget = 0;
    if (g.upload_state == kUploadIdle) {
        // GPS_AidingUploadInit has just sent AID-INI, so the first step starts with that cost
        // already used.
        budget = kAidIniCost;
        g.upload_state = kEphemerides;
        g.upload_index = -1;
    }
    // The HUI block used up the previous step, so the almanacs begin here with a fresh budget.
    if (g.upload_state == kHui) {
        g.upload_state = kAlmanacs;
        g.upload_index = -1;
    }
    while (g.upload_state == kEphemerides && budget <= GPS_UPLOAD_BUDGET) {
        ++g.upload_index;
        // Index 32 is one past the last satellite: the HUI block goes out in its place. If budget
        // is left, the almanacs follow in the same step.
        if (g.upload_index > 31) {
            g.upload_state = kHui;
            GPS_UbxSendHui(g.port, g_work.hui);
            budget += kHuiCost;
            if (budget <= GPS_UPLOAD_BUDGET) {
                g.upload_state = kAlmanacs;
                g.upload_index = -1;
            }
            break;
        }
        const GPS_Ephemeris& e = g_work.ephemerides[g.upload_index];
        GPS_UbxSendEphemeris(g.port, &e);
        budget += e.how != 0 ? kEphCost : kEmptyCost;
    }
    while (g.upload_state == kAlmanacs && budget <= GPS_UPLOAD_BUDGET) {
        ++g.upload_index;
        if (g.upload_index > 31) {
            g.upload_state = kDone;
            break;
        }
        const GPS_Almanac& a = g_work.almanacs[g.upload_index];
        GPS_UbxSendAlmanac(g.port, &a);
        budget += a.week != 0 ? kAlmCost : kEmptyCost;
    }
    if (g.upload_state != kDone) {
        Start(&g.upload_timer, &UploadExpired, GPS_UPLOAD_STEP_MS);
    } else {
        DeleteTimer(&g.upload_timer);
    }
}

// ---------------------------------------------------------------- poll

void GPS_AidingPollCycle(void) {
    Start(&g.poll_timer, &PollExpired, GPS_POLL_STEP_MS);
    // The cycle timer exists only between GPS_AidingStart and GPS_AidingStop; without it no
    // further cycle is scheduled.
    if (g.cycle_timer != nullptr) OS_TimerStart(g.cycle_timer, GPS_POLL_CYCLE_MS);
}

// Each call does one phase: ask for the ephemerides and the HUI block, ask for the almanacs, then
// save. The step starts no timer itself. Answers do, so the next phase begins once they have
// paused for GPS_POLL_STEP_MS; with no answer the phase waits for GPS_AidingPollCycle to start the
// timer.
void GPS_AidingPollStep(void) {
    if (g.port == nullptr) return;
    if (g.poll_state == kUploadIdle) {
        g.poll_state = kEphemerides;
        g.poll_index = 0;
        // Starting from the stored data keeps the entries of satellites that do not answer this
        // time.
        if (!GPS_LoadAidingStore(&g_work) || g_work.valid == 0) ClearWithSvNumbers(&g_work);
    }
    if (g.poll_state == kEphemerides) {
        while (g.poll_index <= 31) {
            GPS_UbxPollEphemeris(g.port, static_cast<uint8_t>(g.poll_index + 1));
            ++g.poll_index;
        }
        g.poll_index = 0;
        g.poll_state = kHui;
        GPS_UbxPollHui(g.port);
        return;
    }
    if (g.poll_state == kHui) {
        g.poll_state = kAlmanacs;
        g.poll_index = 0;
    }
    if (g.poll_state == kAlmanacs) {
        while (g.poll_index <= 31) {
            GPS_UbxPollAlmanac(g.port, static_cast<uint8_t>(g.poll_index + 1));
            ++g.poll_index;
        }
        g.poll_state = kDone;
        return;
    }
    if (g_work.valid == 0) SYSERR_Report(GPS_ERR_POLL_INVALID, SYSERR_HERE(), 0, 0);
    GPS_SaveAidingStore(&g_work);
    // Back in kUploadIdle, late answers no longer restart the poll timer.
    g.poll_state = kUploadIdle;
}

// Answers restart the poll pacing while a poll runs.
void GPS_AidingOnAlmanac(const uint8_t* payload, uint16_t length) {
    GPS_Almanac a;
    // The SV is checked before it becomes an index: 1 goes to entry 0, 32 to entry 31.
    if (GPS_UbxReadAlmanac(payload, length, &a) && a.sv >= 1 && a.sv <= GPS_AIDING_SATELLITES) {
        g_work.almanacs[a.sv - 1] = a;
    }
    if (g.poll_state != kUploadIdle) Start(&g.poll_timer, &PollExpired, GPS_POLL_STEP_MS);
}

void GPS_AidingOnEphemeris(const uint8_t* payload, uint16_t length) {
    GPS_Ephemeris e;
    if (GPS_UbxReadEphemeris(payload, length, &e) && e.sv >= 1 && e.sv <= GPS_AIDING_SATELLITES) {
        g_work.ephemerides[e.sv - 1] = e;
    }
    if (g.poll_state != kUploadIdle) Start(&g.poll_timer, &PollExpired, GPS_POLL_STEP_MS);
}

void GPS_AidingOnHui(const uint8_t* payload, uint16_t length) {
    GPS_UbxReadHui(payload, length, g_work.hui);
    if (g.poll_state != kUploadIdle) Start(&g.poll_timer, &PollExpired, GPS_POLL_STEP_MS);
}

// ---------------------------------------------------------------- store

bool GPS_LoadAidingStore(GPS_AidingStore* out) {
    // valid is set as the last step, so a failed load leaves it 0 even if the HUI block or some
    // satellites were already filled in. One short read fails the whole load.
    std::memset(out, 0, sizeof *out);
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoDatabase, 1, SYSERR_CALLER());
    if (!DB_ParamExists(nullptr, GPS_PARAM_AIDING_MARKER, 0) ||
        DB_ReadParam(nullptr, GPS_PARAM_AIDING_MARKER, 0, 0, 0, 0, 0) != GPS_AIDING_MARKER) {
        return false;
    }
    if (DB_ReadBytes(nullptr, GPS_PARAM_AIDING_HUI, 0, GPS_AID_HUI_BYTES, 0, out->hui, 0) != GPS_AID_HUI_BYTES) {
        return false;
    }
    for (uint32_t i = 0; i < GPS_AIDING_SATELLITES; ++i) {
        uint8_t alm[GPS_AID_ALM_BYTES], eph[GPS_AID_EPH_BYTES];
        if (DB_ReadBytes(nullptr, GPS_PARAM_ALMANAC, i, GPS_AID_ALM_BYTES, 0, alm, 0) != GPS_AID_ALM_BYTES ||
            DB_ReadBytes(nullptr, GPS_PARAM_EPHEMERIS, i, GPS_AID_EPH_BYTES, 0, eph, 0) != GPS_AID_EPH_BYTES) {
            return false;
        }
        GPS_UbxReadAlmanac(alm, GPS_AID_ALM_BYTES, &out->almanacs[i]);
        GPS_UbxReadEphemeris(eph, GPS_AID_EPH_BYTES, &out->ephemerides[i]);
    }
    out->valid = 1;
    return true;
}

// The marker and the HUI block are written on every save, a satellite's data only when changed. A
// save without changes stages 2 writes, one with everything changed 2 + 2 * 32 = 66. store->valid
// is not consulted.
void GPS_SaveAidingStore(const GPS_AidingStore* store) {
    DB_UpdateSession* s = nullptr;
    if (DB_BeginUpdate(1, &s, 1) != 0 || s == nullptr) return;
    ++g.db_writes;
    DB_WriteParam(s, GPS_PARAM_AIDING_MARKER, 0, 0, GPS_AIDING_MARKER);
    if (DB_WaitUpdate(s) != 0) SYSERR_Report(GPS_ERR_SAVE_MARKER, SYSERR_HERE(), 0, 0);
    WriteBytes(s, GPS_PARAM_AIDING_HUI, 0, store->hui, GPS_AID_HUI_BYTES, GPS_ERR_SAVE_HUI);
    for (uint32_t i = 0; i < GPS_AIDING_SATELLITES; ++i) {
        uint8_t alm[GPS_AID_ALM_BYTES], eph[GPS_AID_EPH_BYTES];
        AlmanacImage(store->almanacs[i], alm);
        EphemerisImage(store->ephemerides[i], eph);
        if (!Unchanged(GPS_PARAM_ALMANAC, i, alm, GPS_AID_ALM_BYTES)) {
            WriteBytes(s, GPS_PARAM_ALMANAC, i, alm, GPS_AID_ALM_BYTES, GPS_ERR_SAVE_ALMANAC);
        }
        if (!Unchanged(GPS_PARAM_EPHEMERIS, i, eph, GPS_AID_EPH_BYTES)) {
            WriteBytes(s, GPS_PARAM_EPHEMERIS, i, eph, GPS_AID_EPH_BYTES, GPS_ERR_SAVE_EPHEMERIS);
        }
    }
    if (DB_CommitUpdate(&s, nullptr, 0) != 0) SYSERR_Report(GPS_ERR_SAVE_COMMIT, SYSERR_HERE(), 0, 0);
}

// The store is overwritten with zeros, not removed: the marker is written as in any save, so
// GPS_LoadAidingStore still finds it.
void GPS_EraseAidingStore(void) {
    static GPS_AidingStore zeros;
    std::memset(&zeros, 0, sizeof zeros);
    GPS_SaveAidingStore(&zeros);
}

// Setting how and words to 0 makes an entry count as empty in the upload, while sv, the almanacs
// and the HUI block are kept. If the store cannot be loaded, nothing is written.
void GPS_EraseEphemerides(void) {
    // Static keeps a whole store off the task's stack, but two calls must not overlap because they
    // share it.
    static GPS_AidingStore store;
    if (!GPS_LoadAidingStore(&store)) return;
    for (GPS_Ephemeris& e : store.ephemerides) {
        e.how = 0;
        std::memset(e.words, 0, sizeof e.words);
    }
    GPS_SaveAidingStore(&store);
}

// On false *out is untouched, whether the item could not be read or holds accuracy -1.
bool GPS_ReadStoredPosition(GPS_SignedPosition* out) {
    uint8_t b[GPS_SIGNED_POSITION_BYTES];
    if (!NV_ReadItem(GPS_ITEM_LAST_POSITION, b, sizeof b)) return false;
    const GPS_SignedPosition p{static_cast<int32_t>(be::Get32(b)), static_cast<int32_t>(be::Get32(b + 4)),
                               static_cast<int32_t>(be::Get32(b + 8)), static_cast<int32_t>(be::Get32(b + 12))};
    if (p.accuracy == -1) return false;
    *out = p;
    return true;
}

// Word order must match GPS_ReadStoredPosition. The casts keep the bits of negative values, so -1
// is stored as FF FF FF FF and reads back as -1.
void GPS_WriteStoredPosition(const GPS_SignedPosition* position) {
    uint8_t b[GPS_SIGNED_POSITION_BYTES];
    be::Put32(b, static_cast<uint32_t>(position->latitude));
    be::Put32(b + 4, static_cast<uint32_t>(position->longitude));
    be::Put32(b + 8, static_cast<uint32_t>(position->altitude));
    be::Put32(b + 12, static_cast<uint32_t>(position->accuracy));
    if (!NV_Begin()) return;
    NV_WriteItem(GPS_ITEM_LAST_POSITION, b, sizeof b);
    NV_Commit(nullptr);
}

void GPS_EraseStoredPosition(void) {
    if (!NV_Begin()) return;
    NV_ResetItem(GPS_ITEM_LAST_POSITION);
    NV_Commit(nullptr);
}

// ---------------------------------------------------------------- time

uint32_t GPS_LeapSecondsAt(int64_t t) {
    // Days of a step counted in plain 86400-second days from the GPS epoch, without leap seconds,
    // so t must be counted the same way. For example 46828800 is day 542: from that second on the
    // count is 1, one second earlier it is 0.
    static const int64_t kSteps[] = {46828800,  78364800,  109900800, 173059200, 252028800, 315187200,
                                     346723200, 393984000, 425520000, 457056000, 504489600, 551750400,
                                     599184000, 820108800, 914803200, 1025136000};
    uint32_t leap = 0;
    for (const int64_t step : kSteps) {
        if (t >= step) ++leap;
    }
    return leap;
}

// On false, for a missing epoch or a date before it, week and seconds are left unwritten.
bool GPS_CalendarToGpsTime(const struct tm* calendar, uint16_t leap, uint16_t* week, uint32_t* seconds) {
    const int64_t epoch = GpsEpoch();
    if (epoch < 0) {
        SYSERR_Report(GPS_ERR_GPS_EPOCH, SYSERR_HERE(), 0, 0);
        return false;
    }
    // IO_TimeFromCalendar takes a writable record, so the caller's const one is copied.
    struct tm copy = *calendar;
    const int64_t t = IO_TimeFromCalendar(&copy) - epoch;
    if (t < 0) return false;
    // The leap seconds are looked up with the uncorrected t and then added. With t = 46828800 and
    // automatic leap the sum is 46828801, which gives week 77 and second 259201.
    const int64_t g_seconds = t + (leap == GPS_LEAP_AUTOMATIC ? GPS_LeapSecondsAt(t) : leap);
    *week = static_cast<uint16_t>(g_seconds / kWeekSeconds);
    *seconds = static_cast<uint32_t>(g_seconds % kWeekSeconds);
    return true;
}

// ---------------------------------------------------------------- tests

const GPS_AidingStore* GPS_AidingWorkingCopyForTest(void) { return &g_work; }

// Counts staged writes, whether or not their commit succeeded.
uint32_t GPS_AidingDbWritesForTest(void) { return g.db_writes; }

// The timers must go first: assigning kPowerOn sets their pointers to null.
void GPS_AidingResetForTest(void) {
    DeleteTimer(&g.upload_timer);
    DeleteTimer(&g.poll_timer);
    DeleteTimer(&g.cycle_timer);
    DeleteTimer(&g.save_timer);
    g = kPowerOn;
    std::memset(&g_work, 0, sizeof g_work);
}

}  // extern "C"
