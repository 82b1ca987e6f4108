// Stand-in until the channel-check machine and the vote-scan requests land:
// the vote scan's neighbouring interfaces, with bodies for the missing ones
// in standin_wt-i32b.cpp.
#pragma once

#include "callproc/scan/cp_vote_check.h"
#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_requests.h"
#include "callproc/scan/cp_vote_trace.h"
