// The formalism registry: the formalisms the installation knows (a
// formalism is a modelling notation such as the net formalism "OBU-Net"),
// each with its version, whether its models are hierarchical, where its root
// reference file lies, and optionally a verifier tool and a
// secondary-standard translator tool.
//
// Every environment process fills its own registry once, when it
// initialises, from the formalism file "ZT_formalisms" of the global
// administration directory (its reader: fmngr_parser_tokens /
// fmngr_lexical_parser).  The registry is kept in ascending order of the ids
// under the bounded string's "<" (byte-wise, a proper prefix first); ids are
// unique and positions count from 1 in that order.
//
// Adding and deleting a formalism (for the administration programs outside
// the system) re-read the file under the administration lock, apply the
// change and replace the file whole in one step; a record the reader would
// refuse is refused before anything changes.
//
// Every operation but those marked "no check" raises
// FORMALISM_MANAGEMENT_NOT_INITIALIZED while the unit is not operational.
// Traces go to U_FORMALISM_MANAGEMENT, failures to INTERNAL_ERROR.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/glistes_ordonnees.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/channel_kinds.hpp"
#include "context/registry_records.hpp"
#include "context/services_fichiers.hpp"
#include "context/version_number_management.hpp"

namespace formalism_management {

ZT_EXCEPTION(FORMALISM_MANAGEMENT_NOT_INITIALIZED,
             "FORMALISM_MANAGEMENT.FORMALISM_MANAGEMENT_NOT_INITIALIZED");
ZT_EXCEPTION(FORMALISM_MANAGEMENT_ERROR, "FORMALISM_MANAGEMENT.FORMALISM_MANAGEMENT_ERROR");
ZT_EXCEPTION(FORMALISM_NOT_REGISTERED, "FORMALISM_MANAGEMENT.FORMALISM_NOT_REGISTERED");
ZT_EXCEPTION(FORMALISM_SYNTAXIC_ERROR, "FORMALISM_MANAGEMENT.FORMALISM_SYNTAXIC_ERROR");
ZT_EXCEPTION(FORMALISM_SEMANTIC_ERROR, "FORMALISM_MANAGEMENT.FORMALISM_SEMANTIC_ERROR");
ZT_EXCEPTION(NO_FORMALISM_FILE, "FORMALISM_MANAGEMENT.NO_FORMALISM_FILE");

using zt_strings::vstring;
using comm_behaviour_type = channel_kinds::comm_behaviour_type;

// The basis of a stored path and the formalism record live below the
// registry (context/registry_records), where the global context holds the
// session's formalism.
using registry_records::ref_file_position_basis;
using registry_records::ref_file_position_basis_images;
using registry_records::image;
using registry_records::to_ref_file_position_basis;
using registry_records::formalism;
using registry_records::bad_formalism_answer;

// The designator of a basis ("ZT_TOOLS_ROOT"); empty for ABSOLUTE.
[[nodiscard]] std::string_view designator(ref_file_position_basis b) noexcept;

// Whether the reference of the path and basis, as the formalism file holds
// it ('path', or $(DESIGNATOR)'path'), is at most 350 characters long.  The
// writer writes no longer one (zt_strings::VSTRING_TOO_LONG) and the reader
// refuses one, so that a file read can always be written again.
[[nodiscard]] bool reference_fits(const zt_strings::vstring& path,
                                  ref_file_position_basis b) noexcept;

// Why an id cannot stand in the formalism file ("holds a quote or a line
// end", "holds a character of code 128 or more": the id is also written in
// the comment line above its definition, one line where the scanner takes
// no such byte); the empty text when it can.  The reader refuses what
// add_formalism refuses, so that no rewrite makes a file the next reading
// refuses whole.
[[nodiscard]] std::string_view id_fault(const zt_strings::vstring& id) noexcept;

// The per-formalism groups of the access rights, and their name suffixes.
enum class group_class : std::uint8_t { F_USR_GRP, F_ADM_GRP, F_DVL_GRP };
inline constexpr std::string_view base_usrgrp = "_users_managers_developers";
inline constexpr std::string_view base_admgrp = "_managers_developers";
inline constexpr std::string_view base_dvlgrp = "_developers";

// The registry's list: ordered by id.
struct glst_formalism_names {
    static constexpr char stamp_not_found[] = "FORMALISM_MANAGEMENT.GLST_FORMALISM.STAMP_NOT_FOUND";
    static constexpr char fonction_non_implementee_error[] =
        "FORMALISM_MANAGEMENT.GLST_FORMALISM.FONCTION_NON_IMPLEMENTEE_ERROR";
    static constexpr char illegal_use_of_liste_error[] =
        "FORMALISM_MANAGEMENT.GLST_FORMALISM.ILLEGAL_USE_OF_LISTE_ERROR";
    struct internal_glistes {
        static constexpr char illegal_use_of_liste_error[] =
            "FORMALISM_MANAGEMENT.GLST_FORMALISM.INTERNAL_GLISTES.ILLEGAL_USE_OF_LISTE_ERROR";
        static constexpr char fonction_non_implementee_error[] =
            "FORMALISM_MANAGEMENT.GLST_FORMALISM.INTERNAL_GLISTES.FONCTION_NON_IMPLEMENTEE_ERROR";
        static constexpr char deja_dans_cache[] =
            "FORMALISM_MANAGEMENT.GLST_FORMALISM.INTERNAL_GLISTES.CACHE_INSTANCE.DEJA_DANS_CACHE";
    };
    static const vstring& estampille(const formalism& f) noexcept { return f.id; }
};
using glst_formalism = glistes_ordonnees<formalism, vstring, glst_formalism_names>;

// ---- life cycle ------------------------------------------------------------------

// "--> <-- INIT_FORMALISM_MANAGEMENT"; already operational: "FORMALISM_
// MANAGEMENT is already initialized" and FORMALISM_MANAGEMENT_ERROR.
// Otherwise the registry starts empty (also after an earlier
// initialisation) and is filled from the formalism file when it exists (a
// missing file leaves it empty, unreported); the reader's failures go to
// the caller, the formalisms read before the failure staying registered.
void init_formalism_management();
// "--> <-- TERM_FORMALISM_MANAGEMENT"; not operational again, the
// registry's contents kept.
void term_formalism_management();

// ---- queries -----------------------------------------------------------------------

// The registered formalism of that id (exact comparison).  An empty
// registry: "GET_FORMALISM : Warning, no formalism in cache..." and
// NO_FORMALISM_FILE; no such id: FORMALISM_NOT_REGISTERED; both after the
// session's formalism has been marked not good.
[[nodiscard]] formalism get_formalism(std::string_view name);
[[nodiscard]] std::int32_t get_nb_formalism();
// The n-th formalism in registry order; n above the count is traced and
// raises FORMALISM_MANAGEMENT_ERROR, n below 1 raises
// predefined::CONSTRAINT_ERROR.
[[nodiscard]] formalism get_formalism_by_position(std::int32_t n);
[[nodiscard]] bool does_formalism_exist(const vstring& id);

// ---- changes -------------------------------------------------------------------------

// Registers f and rewrites the formalism file.  Refused, with a trace line
// "ADD_FORMALISM : ..." and FORMALISM_MANAGEMENT_ERROR, registry and file
// unchanged: an id already registered, and every record the file's reader
// would refuse or that would harm the menus (a tool present whose behaviour
// is not COMM_STD_OUT or COMM_NAMMED_PIPE; "'" or a line end in the id or a
// path; a byte of 128 or more in the id, which is also written in a
// comment; the version 0.0.0; a path relative to a basis that is empty or
// begins with "/"; the id "Admin").  A reference too long for the file
// (reference_fits) traces "ADD_FORMALISM : The <field> reference is longer
// than 350 characters once written" and raises zt_strings::VSTRING_TOO_LONG.
// A change that fails, the file's rewrite included, changes nothing: the
// registry keeps what it held, as the file does.
void add_formalism(const formalism& f);
// Removes the registered record equal to f in all 17 fields and rewrites
// the file.  No record of f's id, or one that differs from f: a trace line
// "DEL_FORMALISM : ..." and FORMALISM_MANAGEMENT_ERROR, nothing changed.
void del_formalism(const formalism& f);

// ---- records ------------------------------------------------------------------------

// Every field at its default, hierarchic as given; destroy_formalism with
// hierarchic False.  Both are checked.
void create_formalism(formalism& f, bool hierarchic);
void destroy_formalism(formalism& f);
// (no check) The fields set one by one.
void put_formalism_id(formalism& f, std::string_view id);
void put_formalism_id(formalism& f, const vstring& id);
void put_formalism_version(formalism& f, const version_number_management::version_descriptor& v);
void put_formalism_ref_file(formalism& f, const vstring& path, ref_file_position_basis basis);
// Fields 7 to 11, and has_verificator True.
void put_formalism_verificator(formalism& f, const vstring& executable,
                               comm_behaviour_type behaviour, const vstring& parameters,
                               ref_file_position_basis exec_basis,
                               ref_file_position_basis params_basis);
// Fields 13 to 17, and has_sec_std True.
void put_formalism_sec_std_translator(formalism& f, const vstring& executable,
                                      comm_behaviour_type behaviour, const vstring& parameters,
                                      ref_file_position_basis exec_basis,
                                      ref_file_position_basis params_basis);

// The id; zt_strings::view or to_string give it as a plain text.
[[nodiscard]] const vstring& get_formalism_id(const formalism& f) noexcept;
[[nodiscard]] version_number_management::version_descriptor get_formalism_version(
    const formalism& f);
[[nodiscard]] bool is_formalism_hierarchic(const formalism& f);
[[nodiscard]] bool does_formalism_need_verif(const formalism& f);
[[nodiscard]] bool does_formalism_has_sec_std(const formalism& f);
// The tool's behaviour; the tool absent: "GET_COMM_BEHAV_VERIFICATOR :
// impossible, there is no verifier" (resp. "GET_COMM_BEHAV_SEC_STD_
// TRANSLATOR : impossible, there is no secondary standard translator") and
// FORMALISM_MANAGEMENT_ERROR.
[[nodiscard]] comm_behaviour_type get_comm_behav_verificator(const formalism& f);
[[nodiscard]] comm_behaviour_type get_comm_behav_sec_std_translator(const formalism& f);
// (no check) The stored, unresolved paths and bases of the tool, whatever
// its presence flag.
void get_formalism_verificator_path(const formalism& f, vstring& executable, vstring& parameters,
                                    ref_file_position_basis& exec_basis,
                                    ref_file_position_basis& params_basis);
void get_formalism_sec_std_translator_path(const formalism& f, vstring& executable,
                                           vstring& parameters, ref_file_position_basis& exec_basis,
                                           ref_file_position_basis& params_basis);

// ---- resolved paths --------------------------------------------------------------------
// A path and its basis resolved through the path builder (the category of
// the basis; ABSOLUTE: the path unchanged).  A tool resolver of an absent
// tool traces its own name followed by " : impossible, there is no verifier"
// (or " : impossible, there is no secondary standard translator") and raises
// FORMALISM_MANAGEMENT_ERROR.

[[nodiscard]] services_fichiers::file_link get_formalism_ref_file(const formalism& f);
[[nodiscard]] services_fichiers::file_link get_formalism_verificator(const formalism& f);
// The parameters file's path as a bounded string (zt_strings::view gives the
// plain text).
[[nodiscard]] vstring get_formalism_verificator_parameters(const formalism& f);
[[nodiscard]] services_fichiers::file_link get_formalism_sec_std_translator(const formalism& f);
[[nodiscard]] vstring get_formalism_sec_std_translator_parameters(const formalism& f);

// ---- display forms (unresolved) ----------------------------------------------------------

// The path for ABSOLUTE, else "$(", the designator, ")" and the path:
// bin/check under ROOT_TOOL_DIR gives $(ZT_TOOLS_ROOT)bin/check.
[[nodiscard]] std::string exec_or_parameter_to_full_string(const vstring& path,
                                                           ref_file_position_basis basis);
// The same for the tool's field pairs; the tool absent: the resolvers'
// trace with the operation's own name, and FORMALISM_MANAGEMENT_ERROR.
[[nodiscard]] std::string get_pure_formalism_verificator(const formalism& f);
[[nodiscard]] std::string get_pure_formalism_verificator_parameters(const formalism& f);
[[nodiscard]] std::string get_pure_formalism_sec_std_translator(const formalism& f);
[[nodiscard]] std::string get_pure_formalism_sec_std_translator_parameters(const formalism& f);

// (no check) The name followed by the suffix of the class: OBU-Net with
// F_ADM_GRP gives OBU-Net_managers_developers.  Over 350 characters:
// zt_strings::VSTRING_TOO_LONG.
[[nodiscard]] vstring get_fgroup_name(const vstring& name, group_class c);

// ---- the formalism file ---------------------------------------------------------------------

// Reads the formalism file into f_list, each definition inserted at its
// ordered place as soon as it is read (see fmngr_parser_tokens.hpp for the
// language, its messages and its failures).  A file that cannot be found:
// "ACQUIRE_FORMALISM_LIST : Formalism administration file not found" and a
// normal return.
void acquire_formalism_list(glst_formalism::liste_o& f_list);
// Rewrites the formalism file from the registry, whole and in one step,
// under the administration lock (held elsewhere past the wait: the lock's
// trace and FORMALISM_MANAGEMENT_ERROR, the file unchanged); deletes it
// when the registry is empty (the reader refuses a file without
// definitions), a file already absent included.
void write_formalism_list();
// The text write_formalism_list writes for the formalisms of the list, in
// its order.
[[nodiscard]] std::string formalism_file_text(const glst_formalism::liste_o& l);

// ---- the description file of one formalism ----------------------------------------------
// 17 lines, one per field in the record's order, each holding the field's
// text and nothing else: the id, the version as d1.d2.d3, TRUE or FALSE,
// the paths raw (no quotes, no designator), the bases and behaviours by the
// names of their literals.  An absent tool's lines hold its defaults.

// (no check) "--> STORE_ONE_FORM_DSC_ON_DISK (F, <path>)", the file
// replaced whole in one step (the old content or the new one, never a part
// of it; a link at the name is replaced, never followed), "<-- STORE_ONE_
// FORM_DSC_ON_DISK".  A text field holding a line end, which would shift
// every later line, is refused before anything is written: "STORE_ONE_FORM_
// DSC_ON_DISK : The <field> holds a line end" under INTERNAL_ERROR and
// FORMALISM_MANAGEMENT_ERROR.  Writers share no lock: the new files that
// writers killed before their rename left beside the file are removed
// first, never a living writer's (interface_os::remove_dead_writers_
// rewrites).  The failures of the replacement go to the caller
// (interface_os::rewrite_file).
void store_one_form_dsc_on_disk(const formalism& f, const services_fichiers::file_link& link);
// (no check) "--> LOAD_ONE_FORM_DSC_FROM_DISK (F, <path>)", the 17 lines
// read, "<-- LOAD_ONE_FORM_DSC_FROM_DISK".  The file is read whole and cut
// at its line ends, so that every text comes back as written (one that
// begins with a form feed too).  The Boolean and literal lines are read
// whatever their letter case and the blanks around them.  f is set only
// when the whole file was read.  Failures, after a line
// "LOAD_ONE_FORM_DSC_FROM_DISK : <path> : line <n> : ..." under
// INTERNAL_ERROR naming the line: fewer than 17 lines, predefined::
// END_ERROR; a Boolean or literal line that is none of the names,
// predefined::CONSTRAINT_ERROR; a bad version line, version_number_
// management::VERSION_MANAGEMENT_ERROR; a text line over 350 characters,
// zt_strings::STRING_TOO_LONG; a text holding a CR, which the writer
// refuses ("it holds a line end"), FORMALISM_MANAGEMENT_ERROR.  A missing
// file: "LOAD_ONE_FORM_DSC_FROM_DISK : the file <path> does not exist",
// then predefined::NAME_ERROR; what cannot be read as a description file
// (a link that points nowhere, a named pipe, a directory, a device, more
// than 1 MiB, a byte-order mark, carriage returns): the refusal of
// interface_os::read_text_file naming the file, then its USE_ERROR
// (DEVICE_ERROR for a failed read).
void load_one_form_dsc_from_disk(const services_fichiers::file_link& link, formalism& f);

// Test only: not operational, the registry empty.
void reset_for_tests();

}  // namespace formalism_management
