// PLACEHOLDER: replaced by the site-list module.
#include "trunking/core/trk_site_list.h"

void TRK_InitSiteList(void) {}
