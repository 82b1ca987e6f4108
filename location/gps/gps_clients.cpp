// Position clients (least form while the trigger evaluation is built).
#include "location/gps/gps_clients.h"

extern "C" {
uint16_t GPS_AddPositionClient(GPS_ClientCallback*, uint32_t, uint32_t) { return 1; }
void GPS_RemovePositionClient(uint16_t) {}
void GPS_UpdateClientParam(uint16_t, uint32_t) {}
void GPS_UpdateClientParams(uint16_t, uint32_t, uint32_t) {}
void GPS_SetClientDistance(uint16_t, uint64_t) {}
void GPS_SetClientSpeedDelta(uint16_t, uint16_t) {}
void GPS_SetClientStationaryTime(uint16_t, uint32_t) {}
void GPS_SetClientAltitudeDelta(uint16_t, uint16_t) {}
void GPS_SetClientHeadingDelta(uint16_t, uint16_t) {}
void GPS_EvaluateClients(void) {}
void GPS_CreateClientTable(void) {}
uint64_t GPS_DistanceSquared(const GPS_SignedCoordinates*, const GPS_SignedCoordinates*) { return 0; }
float GPS_CosLatitude(float) { return 1.0f; }
uint32_t GPS_PositionClientsForTest(void) { return 0; }
bool GPS_GetClientForTest(uint16_t, GPS_PositionClient*) { return false; }
void GPS_ClientsResetForTest(void) {}
}
