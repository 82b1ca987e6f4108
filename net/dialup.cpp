// The dial-up service's configuration switch of the external link.
#include "net/dialup.h"

#include "storage/db_image.h"

uint8_t DIALUP_ReadConfigFlag18C00(void) {
    uint8_t value = 0;
    uint32_t count = 0;
    DB_ReadParamIfLoaded(DIALUP_PARAM_EXTERNAL_LINK, 0, 1, &value, &count);
    return count != 0 && value != 0 ? 1 : 0;
}
