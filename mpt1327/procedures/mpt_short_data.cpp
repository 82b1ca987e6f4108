// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_short_data.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_EncodeDataMessage(const MPT_AppDataRecord* record) {
    (void)record;
    STANDIN_Call("MPT_EncodeDataMessage", nullptr, 0);
}

void MPT_ReadAppDataRecord(const uint8_t* image, MPT_AppDataRecord* out) {
    (void)image;
    (void)out;
    STANDIN_Call("MPT_ReadAppDataRecord", nullptr, 0, 0);
}

uint32_t MPT_SendDataMessage(void) {
    STANDIN_Call("MPT_SendDataMessage", nullptr);
    return {};
}

uint32_t MPT_ShortDataIsLongForm(void) {
    STANDIN_Call("MPT_ShortDataIsLongForm", nullptr);
    return {};
}

uint32_t MPT_ShortDataSizeClass(void) {
    STANDIN_Call("MPT_ShortDataSizeClass", nullptr);
    return {};
}

uint32_t MPT_ShortDataKind(void) {
    STANDIN_Call("MPT_ShortDataKind", nullptr);
    return {};
}

uint32_t MPT_ShortDataAllSent(void) {
    STANDIN_Call("MPT_ShortDataAllSent", nullptr);
    return {};
}

}
