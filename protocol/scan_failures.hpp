// The failure by which the scanners of received text stop a scan.
//
// It is the environment's interface's exception (its unit,
// environment/zt_api_environment_communication, declares it by including
// this header): the scanners, which stand below the environment, raise it
// when a character of code 128 or more, or another range failure, stops a
// scan.
#pragma once

#include "containers/zt_error.hpp"

namespace zt_api_environment_communication {

ZT_EXCEPTION(ZT_PROCESSED_WITH_PROBLEM,
             "ZT_API_ENVIRONMENT_COMMUNICATION.ZT_PROCESSED_WITH_PROBLEM");

}  // namespace zt_api_environment_communication
