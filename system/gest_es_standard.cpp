#include "system/gest_es_standard.hpp"

#include <string>

#include "containers/predefined.hpp"
#include "system/interface_os.hpp"
#include "system/zt_encapsulation.hpp"

namespace gest_es_standard {

namespace {

bool operationnel = false;

void check_open() {
    if (!operationnel) throw GEST_ES_STANDARD_NOT_INITIALIZED();
}

std::string ligne;  // the converted line and its line end

}  // namespace

void init_gest_es_standard() {
    if (operationnel) throw GEST_ES_STANDARD_BAD_USE_ERROR();
    operationnel = true;
}

void term_gest_es_standard() {
    check_open();
    operationnel = false;
}

void affiche(std::string_view texte) {
    check_open();
    // The copy is converted up to its first NUL, then gets its line end, so
    // that the line goes out in one write.
    ligne.assign(texte);
    interface_os::mac_str_to_iso_str(ligne);
    ligne.push_back('\n');
    zt_encapsulation::ZT_encapsulation_stdout(ligne);
}

void affiche(const zt_strings::vstring& texte) {
    affiche(zt_strings::view(texte));
}

void get_line(std::span<char> buffer, std::int32_t& last) {
    check_open();
    if (buffer.size() > static_cast<std::size_t>(INT32_MAX)) throw predefined::CONSTRAINT_ERROR();
    last = zt_strings::read_line(zt_strings::standard_input(), buffer.data(),
                                 static_cast<std::int32_t>(buffer.size()));
}

void get_line(zt_strings::vstring& item) {
    check_open();
    zt_strings::get(item);
}

void reset_for_tests() noexcept {
    operationnel = false;
}

}  // namespace gest_es_standard
