#pragma once
#include "high/tests/helper.hpp"
#include <vector>
