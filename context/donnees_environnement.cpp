/*
 * Turns the environment's fixed names into run-time values: architecture names, the initial
 * password setting, version and notice texts, and the lines of the basic-info file. The functions
 * that build a list fill an owned_list, so a step that throws leaves nothing allocated.
 * make_copyright_message only lends its list to the catalogue, while make_zt_basic_info_content
 * releases its list to the caller.
 */
#include "context/donnees_environnement.hpp"

#include <array>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/types_predefinis.hpp"
#include "context/services_fichiers.hpp"
#include "system/framework_err_msg.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_traces.hpp"

namespace donnees_environnement {

namespace {

using chv = glst_chaine_variables::internal_glst_chv;

// The order must follow the enumerators of zt_available_architectures: PC_LINUX has the value 2
// and is the third text here.
constexpr std::array<std::string_view, 5> architecture_images{
    "NO_ARCHITECTURE_RELATED", "SUN_SUNOS", "PC_LINUX", "MAC_DARWIN", "ULTRA_SOLARIS",
};

// The notice line's texts together may hold this many characters.
constexpr std::size_t max_notice_texts = 200;

// The message of the catalogue that makes a tool's notice line.
constexpr std::int32_t tool_notice_message = framework_err_msg::fm_msg_welcome_tool;

// A list built here and freed however its building ends, unless it is
// handed over.
class owned_list {
  public:
    owned_list() = default;
    // Not copyable, since two owners would free the same list.
    owned_list(const owned_list&) = delete;
    owned_list& operator=(const owned_list&) = delete;
    ~owned_list() { chv::erase_lst(list_); }
    void append(std::string_view text) {
        // If the conversion throws, list_ still holds the earlier lines, and the destructor frees
        // them.
        list_ = chv::ajouter_queue(zt_strings::to_vstring(text), list_);
    }
    void append(const zt_strings::vstring& text) { list_ = chv::ajouter_queue(text, list_); }
    [[nodiscard]] const chv::liste& get() const noexcept { return list_; }
    [[nodiscard]] chv::liste release() noexcept {
        const chv::liste l = list_;
        // Emptied so that the destructor does not free the list the caller now owns.
        list_ = chv::empty_list;
        return l;
    }

  private:
    chv::liste list_{};
};

}  // namespace

std::string_view image(zt_available_architectures a) noexcept {
    return enum_images::image(architecture_images, a);
}

zt_available_architectures to_zt_available_architectures(std::string_view text) {
    return enum_images::read<zt_available_architectures>(architecture_images, text);
}

std::optional<std::string> default_admin_password() {
    std::string content;
    try {
        std::string path = zt_strings::to_string(services_fichiers::get_repertoire_global_adm());
        path.append("/").append(initial_admin_password_file);
        // A NUL would end the path early once it is passed on as a C string, and another file
        // could be named.
        if (path.find('\0') != std::string::npos) return std::nullopt;
        // Read whole without waiting: anything but a regular file is refused.
        content = interface_os::read_whole_file(services_fichiers::create_file_link(path));
    } catch (const zt_error::error&) {
        // A failure of the environment's own kind counts as no setting; other exceptions, such as
        // std::bad_alloc, still reach the caller.
        return std::nullopt;
    }
    // Without a line end, find gives npos and substr keeps the whole content, so a last line
    // without '\n' is accepted.
    std::string line = content.substr(0, content.find('\n'));
    // Drops the '\r' of a "\r\n" line end; blanks stay part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Measured after the line end is gone: 350 characters pass, 351 do not.
    if (line.empty() || line.size() > static_cast<std::size_t>(zt_strings::vstring_size))
        return std::nullopt;
    return line;
}

std::optional<std::string> default_usr_password() {
    return default_admin_password();
}

zt_strings::vstring form_usr_group_name(const zt_strings::vstring& name) {
    return name & "_USR";
}

std::string build_version(std::int32_t a, std::int32_t b) {
    return types_predefinis::int_to_string(a) + "." + types_predefinis::int_to_string(b);
}

std::string make_copyright_message(std::string_view /*name*/, std::int32_t a1, std::int32_t b1,
                                   std::int32_t a2, std::int32_t b2, std::int32_t a3,
                                   std::int32_t b3, std::string_view text1, std::string_view text2,
                                   std::string_view text3) {
    // Checked before a list exists. A total of exactly 200 passes, and the version numbers are not
    // counted.
    if (text1.size() + text2.size() + text3.size() > max_notice_texts) {
        utilitaires_traces::affiche_trace(
            utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
            "MAKE_COPYRIGHT_MESSAGE : name+version/copyright has more than 200 characters");
        throw types_predefinis::PANIQUE_A_BORD();
    }
    owned_list arguments;
    arguments.append(text1);
    arguments.append(text2);
    arguments.append(text3);
    arguments.append(build_version(a1, b1));
    arguments.append(build_version(a2, b2));
    arguments.append(build_version(a3, b3));
    return framework_err_msg::internal_msg_erreur::get_message(tool_notice_message,
                                                               arguments.get());
}

chv::liste make_zt_basic_info_content(std::string_view root, std::string_view architecture) {
    // Must come before root.back(), which is undefined on an empty view.
    if (root.empty()) throw predefined::CONSTRAINT_ERROR();
    zt_strings::vstring r = zt_strings::to_vstring(root);
    // Both "/opt/zt" and "/opt/zt/" thus give "/opt/zt/TOOLS".
    if (root.back() != '/') r = r & '/';
    owned_list lines;
    lines.append(architecture);
    lines.append(r & zt_global_admin_data);
    lines.append(r & zt_global_workin_space);
    lines.append(r & zt_exec_directory);
    if (interface_os::get_os_name() == "Linux")
        lines.append(std::string_view("/tmp"));
    else
        lines.append(r & zt_tmp_data);
    lines.append(r & zt_tool_directory);
    return lines.release();
}

}  // namespace donnees_environnement
