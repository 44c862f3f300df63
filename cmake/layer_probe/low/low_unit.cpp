#include "low/low_unit.hpp"
#include "high/high_unit.hpp"
