// The environment's fixed names and numbers: programs, the TCP service, the
// directories, files, locks and environment variables of an installation,
// the platform parameters every launched program receives, the options of
// the administration programs, the keywords of the administration and
// model-state files, the administrator account, the numbers of the network
// message server and the known architectures; and four small builders.
//
// Every other unit takes these names from here instead of spelling them.
// The bounded ones are zt_strings bounded strings, the others plain texts.
//
// The initial password of the administrator account is no constant: it is
// an installation setting, read from the first line of the file
// "ZT_initial_admin_password" of the global administration directory (see
// default_admin_password below).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "containers/glst_chaine_variables.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace donnees_environnement {

// Raised by the process start after it printed what "-version" asks for;
// the main procedures end quietly on it.
ZT_EXCEPTION(IT_WAS_FOR_VERSION_ONLY, "DONNEES_ENVIRONNEMENT.IT_WAS_FOR_VERSION_ONLY");

namespace detail {
// A bounded string made at compile time from a literal of at most 350
// characters.
consteval zt_strings::vstring bounded(std::string_view text) {
    zt_strings::vstring v;
    if (text.size() > static_cast<std::size_t>(zt_strings::vstring_size)) throw "text too long";
    v.length = static_cast<std::int32_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) v.characters[i] = text[i];
    return v;
}
}  // namespace detail

// ---- programs, product and TCP service ----------------------------------------

inline constexpr std::string_view zt_platform_name = "Zentoria";
inline constexpr std::string_view family = "Zentoria";
inline constexpr std::string_view zentoria_frmwk_id = "Zentoria";
inline constexpr std::string_view u_int_proxy = "orvel_proxy";
inline constexpr std::string_view tarnhold = "tarnhold";
inline constexpr std::string_view unsafe_protocol_keaper = "brevon";
inline constexpr std::string_view kit_manager = "quodrel";
inline constexpr std::string_view zentoria_service_id = "zentoria";
inline constexpr std::int32_t zentoria_service_nb = 7001;
// The lowest editor protocol version the front end accepts.
inline constexpr zt_strings::vstring min_orvel_protocol_version = detail::bounded("3.0");

// ---- directories of an installation, relative to its root -----------------------

inline constexpr std::string_view zt_global_admin_data = "GLOBAL_ADMIN_DATA";
inline constexpr std::string_view zt_global_workin_space = "MAIN_WORKSPACE";
inline constexpr std::string_view zt_exec_directory = "ZT_EXECUTABLES";
inline constexpr std::string_view zt_tmp_data = "TMP_DATA";
inline constexpr std::string_view zt_tool_directory = "TOOLS";

// ---- environment variables of the launch scripts and the formalism file ----------

inline constexpr zt_strings::vstring cst_zt_env_var_model_dir = detail::bounded("ZT_CRT_MODL_PATH");
inline constexpr zt_strings::vstring cst_zt_env_var_tools_root = detail::bounded("ZT_TOOLS_ROOT");
inline constexpr zt_strings::vstring cst_zt_env_var_form_root =
    detail::bounded("ZT_FORMALISM_ROOT");
inline constexpr zt_strings::vstring cst_zt_env_var_main_ws = detail::bounded("ZT_MAIN_WORKSPACE");
inline constexpr zt_strings::vstring cst_zt_env_var_admin_dir = detail::bounded("ZT_ADMIN_DIR");
inline constexpr zt_strings::vstring cst_zt_env_var_zt_exec = detail::bounded("ZT_EXECUTABLE_ROOT");

// ---- platform parameters and program options -------------------------------------

inline constexpr std::string_view ask_for_version_only_parameter = "-version";
inline constexpr std::string_view ask_for_kit_name_only_parameter = "-kit_name";
inline constexpr std::string_view standalone_parameter = "-s";
inline constexpr std::string_view framwrk_comm_tub = "-framwrk_on_fifo";
inline constexpr std::string_view framwrk_comm_nms = "-framwrk_on_nms";
inline constexpr std::string_view tube_parameter = "-fifo_in_out";
inline constexpr std::string_view std_out_parameter = "-std_out";
inline constexpr std::string_view nms_parameter = "-nms_reg_in_out";
inline constexpr std::string_view u_name_parameter = "-u_name";
inline constexpr std::string_view language_parameter = "-language";
inline constexpr std::string_view designated_objects = "-obj_file";
inline constexpr std::string_view designated_text = "-txt_file";
inline constexpr std::string_view end_env_par = "-end_env_p";
inline constexpr std::string_view supp_info_file_name = "supp_info";
inline constexpr std::string_view mproxy_par_mono = "-mono";
inline constexpr std::string_view mproxy_par_multi = "-multi";
inline constexpr std::string_view mproxy_par_host_name = "-host_name";

// ---- options of the administration programs --------------------------------------

inline constexpr std::string_view adm_tool_french = "-f";
inline constexpr std::string_view adm_tool_spanish = "-s";
inline constexpr std::string_view adm_tool_english = "-e";
inline constexpr std::string_view adm_tool_german = "-g";
inline constexpr std::string_view log_msg_to_all = "-all";
inline constexpr std::string_view log_msg_to_group = "-group";
inline constexpr std::string_view log_msg_to_user = "-usr";
inline constexpr std::string_view grp_mngr_form_group = "-form";
inline constexpr std::string_view usr_mngr_usr_mode = "-usr";
inline constexpr std::string_view kit_mngr_create = "-create";
inline constexpr std::string_view kit_mngr_prepare = "-prepare";
inline constexpr std::string_view kit_mngr_install = "-install";
inline constexpr std::string_view kit_mngr_uninstall = "-uninstall";
inline constexpr std::string_view kit_mngr_delete = "-erase";
inline constexpr std::string_view kit_mngr_file_lst = "-files";
inline constexpr std::string_view stat_mngr_sort_by_usr = "-usr";
inline constexpr std::string_view stat_mngr_sort_by_serv = "-serv";
inline constexpr std::string_view stat_mngr_sort_by_day = "-day";
inline constexpr std::string_view stat_mngr_sort_by_month = "-month";
inline constexpr std::string_view stat_mngr_select_usr = "-select_usr";
inline constexpr std::string_view menb_import = "-import";
inline constexpr std::string_view menb_export = "-export";
// The language options as a usage line shows them.
inline constexpr std::string_view language_option = "[-f|-e|-s|-g]";

// ---- files and file-name parts ----------------------------------------------------

inline constexpr std::string_view data_service_fichiers = "zt_basic_info";
inline constexpr std::string_view user_description_file = "ZT_users";
inline constexpr std::string_view group_description_file = "ZT_groups";
inline constexpr std::string_view formalism_description_file = "ZT_formalisms";
inline constexpr std::string_view zentoria_crt_catalog_file = "ZT_catalog";
inline constexpr std::string_view kit_installation_note_file = "ZT_Read_me";
inline constexpr std::string_view zt_install_form_dsc_on_disk_ext = "zt_formalism_description";
inline constexpr std::string_view user_log_file_name = "ZT_usr_log_msg";
inline constexpr std::string_view name_session_log_file = "ZT_rsession_messages";
inline constexpr std::string_view user_remote_exec_info = "ZT_rsession_information";
inline constexpr std::string_view session_variables_file = "session_var";
inline constexpr std::string_view session_services_flags_file = "services_tag";
inline constexpr std::string_view admin_ref_file_name = "Admin_root_reference";
inline constexpr std::string_view ext_ref_file = ".ref";
inline constexpr std::string_view ext_serv_file = ".serv";
inline constexpr std::string_view model_structure = ".model";
inline constexpr std::string_view base_aestetic = ".aestetic";
inline constexpr std::string_view model_date = ".model.date";
inline constexpr std::string_view flag_etat_modele = ".model.state";
inline constexpr std::string_view base_formalism = ".formalism";

// ---- the most a reader takes of a file of each kind ---------------------------------
// Bounds no real file of its kind reaches (docs/administration_files.md):
// a larger file is refused, naming it, before it costs memory.
inline constexpr std::int64_t mebibyte = 1024 * 1024;
// About 60,000 accounts of full-length fields, 400,000 of usual ones.
inline constexpr std::int64_t max_users_file_bytes = 64 * mebibyte;
// About 150,000 groups of usual names and as many memberships.
inline constexpr std::int64_t max_groups_file_bytes = 64 * mebibyte;
// About 8,000 formalisms of full-length fields.
inline constexpr std::int64_t max_formalisms_file_bytes = 16 * mebibyte;
// About 5 million tool runs (some 50 bytes a line): a file that large is
// archived long before.
inline constexpr std::int64_t max_accounting_file_bytes = 256 * mebibyte;
// About 40,000 elements of full-length fields.
inline constexpr std::int64_t max_kit_catalog_bytes = 64 * mebibyte;
// One formalism: 17 lines of at most 350 characters (a little over 6 KB).
inline constexpr std::int64_t max_formalism_description_bytes = 1 * mebibyte;
// A menu cache, its sources list or its command cache: a menu of 10,000
// entries of full-length texts stays under 16 MB.
inline constexpr std::int64_t max_menu_cache_file_bytes = 64 * mebibyte;

// ---- lock names: a lock file is the name followed by ".lock" ----------------------

inline constexpr zt_strings::vstring adm_lock_name = detail::bounded("ZT_administration");
inline constexpr zt_strings::vstring disconnected_lock_name = detail::bounded("ZT_ongoing_session");
inline constexpr zt_strings::vstring i_am_finished_lock_name = detail::bounded("ZT_exec_finished");
// Held by the process that serves a session for its editor, from the
// opening to the end of the session or the editor's soft disconnection: a
// session is served by one connection at a time.
inline constexpr zt_strings::vstring served_session_lock_name = detail::bounded("ZT_served_session");
inline constexpr zt_strings::vstring kit_install_desinstall_lock_name =
    detail::bounded("ZT_install_desinstall");

// ---- administrator account ---------------------------------------------------------

inline constexpr zt_strings::vstring admin_group_name = detail::bounded("Admin");
inline constexpr zt_strings::vstring default_admin_name = detail::bounded("Administrator");

// The setting that holds the initial password of the administrator account
// and of a user created without one: the first line of this file of the
// global administration directory.  The installation creates it, a regular
// file of mode 0600 (from the environment variable below when the
// installation is generated with it set).
inline constexpr std::string_view initial_admin_password_file = "ZT_initial_admin_password";
inline constexpr std::string_view initial_admin_password_variable = "ZT_INITIAL_ADMIN_PASSWORD";

// The setting's value: the file's first line (without its line end), read
// from the global administration directory of the file services.  None when
// the file is missing, is not a regular file (a link, a named pipe or a
// directory are refused without being opened), cannot be read, or its first
// line is empty or longer than 350 characters.  The value is never traced;
// the file is read directly, not through the text-file reader, whose traces
// show the lines they read.  Both names give the same value.
[[nodiscard]] std::optional<std::string> default_admin_password();
[[nodiscard]] std::optional<std::string> default_usr_password();

// ---- keywords of model descriptions -------------------------------------------------

inline constexpr std::string_view id_txt_for_pag_id = "pagenb";
inline constexpr std::string_view id_txt_for_box_id = "boxnumber";
inline constexpr std::string_view id_node_repr_page = "page";
inline constexpr std::string_view id_rac_link_page = "hlink";

// ---- contents of the model state file ------------------------------------------------

inline constexpr std::string_view model_not_compiled = "NOT_COMPILED";
inline constexpr std::string_view model_compiled_ok = "COMPILED_OK";
inline constexpr std::string_view model_compiled_pb = "COMPILED_PB";

// ---- keywords of the administration files --------------------------------------------

inline constexpr std::string_view mc_nb_user = "NB_USERS";
inline constexpr std::string_view mc_def_user = "DEF_USER";
inline constexpr std::string_view mc_nb_formalism = "NB_FORMALISMS";
inline constexpr std::string_view mc_def_formalism = "DEF_FORMALISM";
inline constexpr std::string_view mc_no_verification = "NO_VERIFICATION";
inline constexpr std::string_view mc_non_hierarchical = "NON_HIERARCHICAL";
inline constexpr std::string_view mc_hierarchical = "HIERARCHICAL";
inline constexpr std::string_view mc_nb_group = "NB_GROUP";
inline constexpr std::string_view mc_def_group = "DEF_GROUP";
inline constexpr std::string_view mc_end_def_group = "END_DEF_GROUP";

// ---- numbers of the network message server (a mode the environment refuses) ----------

inline constexpr std::int32_t deb_connexion_ui = 1000;
inline constexpr std::int32_t urgence = 1001;
inline constexpr std::int32_t req_reg = 1002;
inline constexpr std::int32_t answ_req_reg = 1003;
inline constexpr std::int32_t first_reg = 1004;
inline constexpr std::int32_t last_reg = 2005;

// ---- architectures ---------------------------------------------------------------------

enum class zt_available_architectures : std::uint8_t {
    NO_ARCHITECTURE_RELATED,
    SUN_SUNOS,
    PC_LINUX,
    MAC_DARWIN,
    ULTRA_SOLARIS,
};

// The literal in capitals: the architecture names of the kit catalog, the
// service table and the menu cache.
[[nodiscard]] std::string_view image(zt_available_architectures a) noexcept;
// Leading and trailing blanks dropped, letter case ignored; any other text
// raises predefined::CONSTRAINT_ERROR.
[[nodiscard]] zt_available_architectures to_zt_available_architectures(std::string_view text);

// ---- builders ----------------------------------------------------------------------------

// The name followed by "_USR"; over 350 characters: zt_strings::VSTRING_TOO_LONG.
[[nodiscard]] zt_strings::vstring form_usr_group_name(const zt_strings::vstring& name);

// The two-part version image "a.b", each number in decimal without blank.
[[nodiscard]] std::string build_version(std::int32_t a, std::int32_t b);

// The notice line of a tool: message 63 of the message catalogue with six
// arguments, text1, text2, text3, then build_version of (a1, b1), (a2, b2)
// and (a3, b3).  The name does not enter the result.  When the three texts
// hold more than 200 characters together: "MAKE_COPYRIGHT_MESSAGE :
// name+version/copyright has more than 200 characters" under
// INTERNAL_ERROR, then types_predefinis::PANIQUE_A_BORD, without asking the
// catalogue.  The catalogue's own failures pass through.
[[nodiscard]] std::string make_copyright_message(std::string_view name, std::int32_t a1,
                                                 std::int32_t b1, std::int32_t a2, std::int32_t b2,
                                                 std::int32_t a3, std::int32_t b3,
                                                 std::string_view text1, std::string_view text2,
                                                 std::string_view text3);

// The six lines of the basic-info file of an installation whose root is
// given (a "/" is added when it does not end with one): the architecture,
// then the root followed by "GLOBAL_ADMIN_DATA", "MAIN_WORKSPACE",
// "ZT_EXECUTABLES", the temporary-data directory ("/tmp" when the operating
// system is "Linux", the root followed by "TMP_DATA" otherwise) and "TOOLS".
// A new list, which the caller frees.  An empty root raises
// predefined::CONSTRAINT_ERROR; a line over 350 characters
// zt_strings::STRING_TOO_LONG or VSTRING_TOO_LONG, nothing left allocated.
[[nodiscard]] glst_chaine_variables::internal_glst_chv::liste make_zt_basic_info_content(
    std::string_view root, std::string_view architecture);

}  // namespace donnees_environnement
