// The records the administration registries keep: a formalism of the
// formalism registry (registries/formalism_management) and an account of
// the users registry (registries/gestion_utilisateurs), with the basis of a
// stored path.
//
// The records live here, below the registries that fill them, so that the
// global context can hold the session's formalism and the connected user's
// account and the path builder can read them, and the registries re-export
// them under their own names.  A record is a value; nothing here reads or
// writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_strings.hpp"
#include "context/channel_kinds.hpp"
#include "context/version_number_management.hpp"

namespace registry_records {

using zt_strings::vstring;

// The directory a stored path is relative to.  Each basis is resolved
// through a file category of the path builder and written, in the formalism
// file and in display forms, with a designator between "$(" and ")".
enum class ref_file_position_basis : std::uint8_t {
    ABSOLUTE,            // the path as it stands (DEFAULT)
    ROOT_FORMALISM_DIR,  // ROOT_FORMALISM, "ZT_FORMALISM_ROOT"
    ROOT_TOOL_DIR,       // TOOL_PROGRAMS, "ZT_TOOLS_ROOT"
    ZT_ADM_DATA_DIR,     // FRAMEWORK_GLOBAL_ADMIN, "ZT_ADMIN_DIR"
    ZT_EXEC_DIR,         // FRAMEWORK_PROGRAMS, "ZT_EXECUTABLE_ROOT"
};

inline constexpr std::array<std::string_view, 5> ref_file_position_basis_images{
    "ABSOLUTE", "ROOT_FORMALISM_DIR", "ROOT_TOOL_DIR", "ZT_ADM_DATA_DIR", "ZT_EXEC_DIR"};

[[nodiscard]] constexpr std::string_view image(ref_file_position_basis b) noexcept {
    return enum_images::image(ref_file_position_basis_images, b);
}
// Blanks around and letter case ignored; another text raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] inline ref_file_position_basis to_ref_file_position_basis(std::string_view text) {
    return enum_images::read<ref_file_position_basis>(ref_file_position_basis_images, text);
}

// One formalism: 17 fields, in this order (also the line order of the
// one-formalism description file).  A record is a value; two records are
// equal when all 17 fields are.
struct formalism {
    using comm_behaviour_type = channel_kinds::comm_behaviour_type;

    vstring id;
    version_number_management::version_descriptor version =
        version_number_management::empty_version;
    bool hierarchic = false;
    vstring ref_file;
    ref_file_position_basis ref_file_basis = ref_file_position_basis::ABSOLUTE;
    bool has_verificator = false;
    vstring verificator_exec;
    vstring verificator_params;
    comm_behaviour_type verificator_behaviour = comm_behaviour_type::NONE;
    ref_file_position_basis verificator_exec_basis = ref_file_position_basis::ABSOLUTE;
    ref_file_position_basis verificator_params_basis = ref_file_position_basis::ABSOLUTE;
    bool has_sec_std = false;
    vstring sec_std_exec;
    ref_file_position_basis sec_std_exec_basis = ref_file_position_basis::ABSOLUTE;
    vstring sec_std_params;
    comm_behaviour_type sec_std_behaviour = comm_behaviour_type::NONE;
    ref_file_position_basis sec_std_params_basis = ref_file_position_basis::ABSOLUTE;

    friend bool operator==(const formalism&, const formalism&) = default;
};

// The first id sorts before the second (the bounded string's "<":
// byte-wise, a proper prefix first, the empty id first of all).
[[nodiscard]] inline bool operator<(const formalism& a, const formalism& b) noexcept {
    return a.id < b.id;
}

// What the global context answers for the session's formalism once it was
// marked not good: every field at its default but the id,
// "TRASH_FORMALISM".
extern const formalism bad_formalism_answer;

// One account; a record is a value.
struct users {
    vstring user_id;
    vstring user_home_dir;
    vstring user_password;  // the stored value, never the password itself

    friend bool operator==(const users&, const users&) = default;
};

}  // namespace registry_records
