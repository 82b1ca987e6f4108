// Stand-in (least form): the network view's value, recorded.
#include "data_services/standin_rds_network_view.h"

#include "system/util_standin_log.h"

extern "C" void RDS_TellNetworkView(uint32_t value) { STANDIN_Call("RDS_TellNetworkView", nullptr, value); }
