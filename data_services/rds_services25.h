// Data services 2 to 5: the incoming kinds the data-request dispatcher
// hands over by service id. Service 2 takes incoming data calls (classes 1
// and 6) and runs them as a channel context of call processing, telling the
// user interface with 0x2C04; service 3 received status commands (classes 4
// and 5); service 4 classes 2 and 3; service 5 the requests taken while the
// radio is stunned. Each serves one request at a time, asks call
// processing for a data session of its own kind when the configuration
// allows it, and ends by posting 0x1402 {service id, result}. "PERS task".
#pragma once

#include <cstdint>

struct RDS_DataRequest;  // the dispatcher's 40-byte request object

inline constexpr uint16_t RDS_MSG_SERVICE_DONE = 0x1402;
inline constexpr uint32_t RDS_SERVICE_DONE_BYTES = 20;
inline constexpr uint32_t RDS_ERR_SERVICE2 = 1008;
inline constexpr uint32_t RDS_ERR_SERVICE3 = 443;
inline constexpr uint32_t RDS_ERR_SERVICE4 = 555;
inline constexpr uint32_t RDS_ERR_SERVICE5 = 186;

extern "C" {
bool RDS_ServicePermitted(const uint8_t* record);
void RDS_PostServiceDone(uint32_t service_id, uint32_t result);

void RDS_Service2Begin(RDS_DataRequest* request);
// The start of service 2's channel context (block: the request's context
// block); state 0 only, else error 1008 with operation 1.
void RDS_Service2Start(void* block, uint32_t zero);
bool RDS_Service2Abort(uint32_t how);
void RDS_Service2Answered(void);
void RDS_Service2Proceed(void);
bool RDS_Service2Resume(void);
void RDS_Service2SessionResult0(void);
void RDS_Service2SessionResult2(void);
void RDS_Service2SessionResult1(void);
bool RDS_Service2IsActive(void);
bool RDS_Service2IsWaiting(void);
bool RDS_Service2Mark(void);
void RDS_Service2Reset(void);
bool RDS_IsService2ContextType(uint32_t type);
uint32_t RDS_Service2ContextType(uint32_t service_type, uint32_t call_class);
uint32_t RDS_Service2State(void);

void RDS_Service3Begin(RDS_DataRequest* request);
void RDS_Service3Abort(void);
void RDS_Service3Result(uint32_t result);
void RDS_Service3Reset(void);

void RDS_Service4Begin(RDS_DataRequest* request);
bool RDS_Service4Step(void);
void RDS_Service4Abort(void);
void RDS_Service4Result(uint32_t result);
void RDS_Service4Reset(void);

void RDS_Service5Begin(RDS_DataRequest* request);
void RDS_Service5Result(uint32_t result);
void RDS_Service5Abort(void);
void RDS_Service5Reset(void);
uint32_t RDS_Service5State(void);
// The table's cell: the next state, 6 ignored (error 186), 7 fatal.
uint32_t RDS_Service5NextState(uint32_t state, uint32_t event);
}
