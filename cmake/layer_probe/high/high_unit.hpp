#pragma once
#include "low/low_unit.hpp"
