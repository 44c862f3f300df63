// The in-memory model store: a model's pages and the objects on them.
#pragma once

#include <cstdint>

namespace low_level_model_management {

// The designation of an editor object: its page and its id on that page.
struct extended_dolv_id {
    std::int32_t page_id = -1;
    std::int32_t object_id = -1;

    friend bool operator==(const extended_dolv_id&, const extended_dolv_id&) = default;
};

}  // namespace low_level_model_management
