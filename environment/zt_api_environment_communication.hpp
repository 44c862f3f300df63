// What a tool written against the environment's own units uses to talk
// about its session.
//
// So far only the two exceptions by which a service reports how it ended are
// here (the scanners raise the second after reporting an illegal character);
// the rest comes with the unit.
#pragma once

#include "containers/zt_error.hpp"
// ZT_PROCESSED_WITH_PROBLEM, which the scanners below raise.
#include "protocol/scan_failures.hpp"

namespace zt_api_environment_communication {

ZT_EXCEPTION(ZT_PROCESSED_WITH_WARNING, "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_WARNING");

}  // namespace zt_api_environment_communication
