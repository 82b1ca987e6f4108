// The dial-up service's configuration switch of the external link.
#include "net/dialup.h"

#include "storage/db_image.h"
#include "system/syserr.h"

uint8_t DIALUP_ReadConfigFlag18C00(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, DIALUP_PARAM_EXTERNAL_LINK, SYSERR_CALLER());
    return DB_ReadParam(nullptr, DIALUP_PARAM_EXTERNAL_LINK, 0, 0, 0, 0, 0) != 0 ? 1 : 0;
}
