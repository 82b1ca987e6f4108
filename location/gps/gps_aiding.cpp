// Least bodies: the module is being built.
#include "location/gps/gps_aiding.h"

extern "C" {
void GPS_AidingStart(PORT_Port*) {}
void GPS_AidingStop(void) {}
void GPS_NotePosition(const GPS_SignedPosition*) {}
void GPS_AidingUploadInit(void) {}
void GPS_AidingOnAlmanac(const uint8_t*, uint16_t) {}
void GPS_AidingOnEphemeris(const uint8_t*, uint16_t) {}
void GPS_AidingOnHui(const uint8_t*, uint16_t) {}
void GPS_AidingUploadStep(void) {}
void GPS_AidingPollStep(void) {}
void GPS_AidingPollCycle(void) {}
bool GPS_LoadAidingStore(GPS_AidingStore*) { return false; }
void GPS_SaveAidingStore(const GPS_AidingStore*) {}
void GPS_EraseAidingStore(void) {}
void GPS_EraseEphemerides(void) {}
bool GPS_ReadStoredPosition(GPS_SignedPosition*) { return false; }
void GPS_WriteStoredPosition(const GPS_SignedPosition*) {}
void GPS_EraseStoredPosition(void) {}
bool GPS_CalendarToGpsTime(const struct tm*, uint16_t, uint16_t*, uint32_t*) { return false; }
uint32_t GPS_LeapSecondsAt(int64_t) { return 0; }
const GPS_AidingStore* GPS_AidingWorkingCopyForTest(void) { return nullptr; }
void GPS_AidingResetForTest(void) {}
}
