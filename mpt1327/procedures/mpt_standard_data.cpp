// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_standard_data.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_StartDataCall(void) {
    STANDIN_Call("MPT_StartDataCall", nullptr);
}

void MPT_QueueDataToSend(uint8_t* data, uint32_t bytes) {
    (void)data;
    STANDIN_Call("MPT_QueueDataToSend", nullptr, 0, static_cast<uint32_t>(bytes));
}

void MPT_DataOnCodeword(void) {
    STANDIN_Call("MPT_DataOnCodeword", nullptr);
}

void MPT_DataOnTimer(uint32_t event) {
    STANDIN_Call("MPT_DataOnTimer", nullptr, static_cast<uint32_t>(event));
}

void MPT_EndDataCall(void) {
    STANDIN_Call("MPT_EndDataCall", nullptr);
}

void MPT_SendDataMessage2(void) {
    STANDIN_Call("MPT_SendDataMessage2", nullptr);
}

void MPT_SendLoneHeader(void) {
    STANDIN_Call("MPT_SendLoneHeader", nullptr);
}

void MPT_RetryOrGiveUp(void) {
    STANDIN_Call("MPT_RetryOrGiveUp", nullptr);
}

void MPT_SendAnswer(uint32_t code) {
    STANDIN_Call("MPT_SendAnswer", nullptr, static_cast<uint32_t>(code));
}

void MPT_SendSelectiveAnswer(void) {
    STANDIN_Call("MPT_SendSelectiveAnswer", nullptr);
}

}
