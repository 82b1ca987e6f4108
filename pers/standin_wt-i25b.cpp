// Stand-in until the PERS task host's configuration readers are built.
#include "pers/standin_wt-i25b.h"

#include "storage/db_image.h"
#include "system/syserr.h"

extern "C" void PERS_ReadFlag11500(uint32_t row, uint8_t* out) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0x011500, SYSERR_HERE());
    *out = DB_ReadParam(nullptr, 0x011500, row, 0, 0, 0, 0) != 0 ? 1 : 0;
}
