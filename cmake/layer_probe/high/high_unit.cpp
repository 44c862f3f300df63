#include "high/high_unit.hpp"
#include "low/low_unit.hpp"
