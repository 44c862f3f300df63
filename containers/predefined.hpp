// Failures that belong to no unit: the range failure and the failures of
// text input/output.  Their traced name is the bare name.
//
// CONSTRAINT_ERROR is raised by an explicit check before any memory is
// touched: a value outside its range, an index outside its bounds, a null
// reference followed.
#pragma once

#include "containers/zt_error.hpp"

namespace predefined {

ZT_EXCEPTION(CONSTRAINT_ERROR, "CONSTRAINT_ERROR");
ZT_EXCEPTION(STATUS_ERROR, "STATUS_ERROR");
ZT_EXCEPTION(MODE_ERROR, "MODE_ERROR");
ZT_EXCEPTION(NAME_ERROR, "NAME_ERROR");
ZT_EXCEPTION(USE_ERROR, "USE_ERROR");
ZT_EXCEPTION(DEVICE_ERROR, "DEVICE_ERROR");
ZT_EXCEPTION(END_ERROR, "END_ERROR");
ZT_EXCEPTION(DATA_ERROR, "DATA_ERROR");

}  // namespace predefined
