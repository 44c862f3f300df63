// The interactive definition of a formalism, a part of the formalism
// registry (registries/formalism_management) in files of its own: its
// questions go through the environment's display and prompts, so it is
// compiled into the library of the registries' dialogues, above the
// environment (registries/dialogue/CMakeLists.txt).
#pragma once

#include "containers/zt_strings.hpp"
#include "context/version_number_management.hpp"
#include "registries/formalism_management.hpp"

namespace formalism_management {

// The questions go through the display's dialogues (the editor's windows in
// the environment, standard input and output standalone); their texts are
// catalogue messages.  A program that calls them links zt_registry_dialogues.

// The basis of an interpreted path, and whether the path was accepted (the
// basis means nothing when it was not).
struct special_string_answer {
    ref_file_position_basis basis = ref_file_position_basis::ABSOLUTE;
    bool ok = false;
};

// Leads the administrator through the definition of a formalism for a kit
// of version v: its name (message 210; empty, ZENTORIA in any case, Admin,
// or holding "'", "/", a control character or a byte of 128 or more:
// message 211 with the answer, and asked again), whether it is hierarchical
// (212, answers 179 and 180), its version when v is 0.0.0 (213), the
// verifier under ROOT_TOOL_DIR/V_<name>/ (214, empty: none; holding "'" or
// a control character: message 48 with the character, and asked again),
// its behaviour (215) and its parameters file (216, interpreted by
// manage_verifier_rewriter_param_list; refused: message 217, and asked
// again).  The root reference file is <name>.ref under ROOT_FORMALISM_DIR;
// no translator is defined.  True when the administrator cancelled a
// question (f unchanged); false with the new record in f.  Nothing is
// registered or written.  Not initialised: FORMALISM_MANAGEMENT_NOT_
// INITIALIZED before anything is asked.
[[nodiscard]] bool get_a_formalism(const version_number_management::version_descriptor& v,
                                   formalism& f);
// A path typed by the administrator: empty, ABSOLUTE; holding "'", message
// 48 and refused; beginning with "/", itself under ABSOLUTE; beginning with
// "$(", a designator, ")" and a relative path, that path under the
// designator's basis (anything else after "$(": message 49 with what
// follows "$(", and refused); otherwise the administrator chooses its basis
// in a menu (290 to 293, 116, 117; cancelled: ABSOLUTE).  is_path only
// shows in the trace.
[[nodiscard]] special_string_answer manage_special_formalism_string(const vstring& s, bool is_path,
                                                                    vstring& computed);
// manage_special_formalism_string (s, false, computed): a parameters file.
[[nodiscard]] special_string_answer manage_verifier_rewriter_param_list(const vstring& s,
                                                                        vstring& computed);
// manage_special_formalism_string (s, true, computed): an executable.
[[nodiscard]] special_string_answer manage_verifier_rewriter_path(const vstring& s,
                                                                  vstring& computed);

}  // namespace formalism_management
