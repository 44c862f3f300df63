// The description file of one formalism: the 17 fields of a record, one
// per line in the record's order.  The kit catalog stores the formalism a
// kit delivers this way.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "containers/enum_images.hpp"
#include "containers/predefined.hpp"
#include "containers/zt_strings.hpp"
#include "context/donnees_environnement.hpp"
#include "registries/formalism_management.hpp"
#include "system/interface_os.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"
#include "system/utilitaires_traces.hpp"

namespace formalism_management {

namespace {

using utilitaires_traces::categorie_de_traces;
using zt_strings::joined;

void trace(std::string_view text) {
    utilitaires_traces::affiche_trace(categorie_de_traces::U_FORMALISM_MANAGEMENT, text);
}
bool tracing() {
    return utilitaires_traces::is_trace_set(categorie_de_traces::U_FORMALISM_MANAGEMENT);
}

// The text fields of a record, by the names the refusals give them.
struct text_field {
    std::string_view name;
    const vstring formalism::*field;
};
constexpr text_field text_fields[] = {
    {"id", &formalism::id},
    {"root reference file", &formalism::ref_file},
    {"verifier executable", &formalism::verificator_exec},
    {"verifier parameters", &formalism::verificator_params},
    {"translator executable", &formalism::sec_std_exec},
    {"translator parameters", &formalism::sec_std_params},
};

bool holds_line_end(const vstring& text) {
    return zt_strings::view(text).find_first_of("\r\n") != std::string_view::npos;
}

// The file's text, looked at before it is read and read no further than a
// description can be long (interface_os::read_text_file, whose refusal
// names the file); a missing file is said too, then its NAME_ERROR.
std::string whole_text(const services_fichiers::file_link& link) {
    try {
        return interface_os::read_text_file(
            link, donnees_environnement::max_formalism_description_bytes,
            "LOAD_ONE_FORM_DSC_FROM_DISK");
    } catch (const predefined::NAME_ERROR&) {
        utilitaires_traces::affiche_trace(
            utilitaires_traces::categorie_de_traces::INTERNAL_ERROR,
            joined({"LOAD_ONE_FORM_DSC_FROM_DISK : the file ", services_fichiers::path_view(link),
                    " does not exist"}));
        throw;
    }
}

// The reading of the 17 lines of one file.  The file is read whole and cut
// at its line ends, so that every byte the writer wrote comes back (the
// text reader would cut a line at 350 characters and drop a form feed that
// begins one).
class description_reader {
  public:
    description_reader(const services_fichiers::file_link& link)
        : path_(services_fichiers::path_view(link)),
          content_(whole_text(link)),
          lines_(utilitaires_pour_fichiers_texte::split_lines(content_)) {}

    // The next line whole; a text the writer refuses (one holding a CR) is
    // refused here too, so that a file read can be written again.
    vstring text() {
        const std::string_view line = next();
        if (line.size() > static_cast<std::size_t>(zt_strings::vstring_size))
            fail<zt_strings::STRING_TOO_LONG>("it is longer than 350 characters");
        if (line.find('\r') != std::string_view::npos)
            fail<FORMALISM_MANAGEMENT_ERROR>("it holds a line end");
        return zt_strings::to_vstring(line);
    }
    bool boolean() {
        return read<predefined::CONSTRAINT_ERROR>(
            [](std::string_view t) { return enum_images::to_boolean(t); },
            "it is neither TRUE nor FALSE");
    }
    version_number_management::version_descriptor version() {
        return read<version_number_management::VERSION_MANAGEMENT_ERROR>(
            [](std::string_view t) {
                return version_number_management::string_to_version_descriptor(t);
            },
            "it is not a version");
    }
    ref_file_position_basis basis() {
        return read<predefined::CONSTRAINT_ERROR>(
            [](std::string_view t) { return to_ref_file_position_basis(t); },
            "it is not the name of a basis");
    }
    comm_behaviour_type behaviour() {
        return read<predefined::CONSTRAINT_ERROR>(
            [](std::string_view t) { return channel_kinds::to_comm_behaviour_type(t); },
            "it is not the name of a behaviour");
    }

  private:
    std::string_view next() {
        ++line_;
        if (static_cast<std::size_t>(line_) > lines_.size())
            fail<predefined::END_ERROR>("the file has no such line");
        return lines_[static_cast<std::size_t>(line_ - 1)];
    }

    // The next line converted; a conversion that fails with E fails the
    // reading with E, after the line that says why.
    template <class E, class Convert>
    std::invoke_result_t<Convert, std::string_view> read(Convert convert, std::string_view why) {
        const std::string_view t = next();
        try {
            return convert(t);
        } catch (const E&) {
            fail<E>(why);
        }
    }

    template <class E>
    [[noreturn]] void fail(std::string_view why) const {
        utilitaires_traces::affiche_trace(categorie_de_traces::INTERNAL_ERROR,
                                          joined({"LOAD_ONE_FORM_DSC_FROM_DISK : ", path_,
                                                  " : line ", std::to_string(line_), " : ", why}));
        throw E();
    }

    std::string path_;
    std::string content_;
    std::vector<std::string_view> lines_;
    int line_ = 0;
};

}  // namespace

void store_one_form_dsc_on_disk(const formalism& f, const services_fichiers::file_link& link) {
    if (tracing())
        trace(joined(
            {"--> STORE_ONE_FORM_DSC_ON_DISK (F, ", services_fichiers::path_view(link), ")"}));
    for (const text_field& t : text_fields)
        if (holds_line_end(f.*t.field)) {
            utilitaires_traces::affiche_trace(
                categorie_de_traces::INTERNAL_ERROR,
                joined({"STORE_ONE_FORM_DSC_ON_DISK : The ", t.name, " holds a line end"}));
            throw FORMALISM_MANAGEMENT_ERROR();
        }
    std::string text;
    const auto line = [&text](std::string_view field) { text.append(field).append("\n"); };
    line(zt_strings::view(f.id));
    line(version_number_management::version_descriptor_to_string(f.version));
    line(enum_images::image(f.hierarchic));
    line(zt_strings::view(f.ref_file));
    line(image(f.ref_file_basis));
    line(enum_images::image(f.has_verificator));
    line(zt_strings::view(f.verificator_exec));
    line(zt_strings::view(f.verificator_params));
    line(channel_kinds::image(f.verificator_behaviour));
    line(image(f.verificator_exec_basis));
    line(image(f.verificator_params_basis));
    line(enum_images::image(f.has_sec_std));
    line(zt_strings::view(f.sec_std_exec));
    line(image(f.sec_std_exec_basis));
    line(zt_strings::view(f.sec_std_params));
    line(channel_kinds::image(f.sec_std_behaviour));
    line(image(f.sec_std_params_basis));
    // Writers of a description file share no lock: only the new files that
    // writers killed before their rename left are cleared.
    interface_os::remove_dead_writers_rewrites(link);
    interface_os::rewrite_file(link, text, 0644);
    trace("<-- STORE_ONE_FORM_DSC_ON_DISK");
}

void load_one_form_dsc_from_disk(const services_fichiers::file_link& link, formalism& f) {
    if (tracing())
        trace(joined(
            {"--> LOAD_ONE_FORM_DSC_FROM_DISK (F, ", services_fichiers::path_view(link), ")"}));
    formalism read;
    {
        description_reader in(link);
        read.id = in.text();
        read.version = in.version();
        read.hierarchic = in.boolean();
        read.ref_file = in.text();
        read.ref_file_basis = in.basis();
        read.has_verificator = in.boolean();
        read.verificator_exec = in.text();
        read.verificator_params = in.text();
        read.verificator_behaviour = in.behaviour();
        read.verificator_exec_basis = in.basis();
        read.verificator_params_basis = in.basis();
        read.has_sec_std = in.boolean();
        read.sec_std_exec = in.text();
        read.sec_std_exec_basis = in.basis();
        read.sec_std_params = in.text();
        read.sec_std_behaviour = in.behaviour();
        read.sec_std_params_basis = in.basis();
    }
    f = read;
    trace("<-- LOAD_ONE_FORM_DSC_FROM_DISK");
}

}  // namespace formalism_management
