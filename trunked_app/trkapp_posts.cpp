// PLACEHOLDER: replaced by the application posters.
#include "trunked_app/trkapp_posts.h"

void TRKAPP_PostChannelStatus(const uint8_t*) {}
void TRKAPP_PostBandEvent(const uint8_t*) {}
