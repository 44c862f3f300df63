// The kit catalog of the installation.  So far: the kit name of the
// environment itself, which no installed kit may take and which the
// programs print when asked for it ("-kit_name").
#pragma once

#include <string_view>

namespace kit_catalog_management {

inline constexpr std::string_view zt_kit_name = "ZENTORIA";

}  // namespace kit_catalog_management
