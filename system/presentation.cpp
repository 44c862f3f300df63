#include "system/presentation.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "containers/predefined.hpp"
#include "system/zt_encapsulation.hpp"

namespace presentation {

namespace {

namespace enc = zt_encapsulation;

constexpr std::size_t max_path = 350;

struct desc_fic_txt {
    bool libre = true;
    bool append = false;
    bool ouvert = false;           // a descriptor is held (always so for an ordinary slot)
    bool recu = false;             // an ordinary slot received at least one byte
    bool creer_si_absent = false;  // append mode: create the file when missing
    bool ligne_ouverte = false;    // text was written since the last line end
    int fd = -1;
    std::array<char, max_path + 1> path{};  // NUL-terminated
    std::string ligne;                      // append mode: the current line, written at its end
};

std::array<desc_fic_txt, nb_max_fichiers + 1> tableau_desc;  // index 0 unused

struct marge_info {
    bool libre = true;
    int taille = 0;
    int decalage = 0;
};

// Margin 0 is in use from the start and never handed out.
constexpr std::array<marge_info, nb_max_marges + 1> marges_initiales() {
    std::array<marge_info, nb_max_marges + 1> t{};
    t[0].libre = false;
    return t;
}

std::array<marge_info, nb_max_marges + 1> marges = marges_initiales();

std::string tampon;  // ordinary slots: the bytes of one write

[[noreturn]] void raise_open_failure(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EISDIR:
        case ELOOP:
            throw predefined::NAME_ERROR();
        default:
            throw predefined::USE_ERROR();
    }
}

desc_fic_txt& slot_in_use(int fic) {
    if (fic < 1 || fic > nb_max_fichiers) throw predefined::CONSTRAINT_ERROR();
    desc_fic_txt& d = tableau_desc[static_cast<std::size_t>(fic)];
    if (d.libre) throw predefined::STATUS_ERROR();
    return d;
}

marge_info& marge_checked(int marge) {
    if (marge < 0 || marge > nb_max_marges) throw predefined::CONSTRAINT_ERROR();
    return marges[static_cast<std::size_t>(marge)];
}

marge_info& marge_in_use(int marge) {
    marge_info& m = marge_checked(marge);
    if (m.libre) throw MARGE_ERROR();
    return m;
}

// A free slot holds the state of a fresh one (its path aside), so taking it
// only records the path; the slot is not yet marked in use.
int take_slot(const file_links::file_link& file) {
    const std::string_view path = file_links::path_view(file);
    if (path.size() > max_path) throw predefined::CONSTRAINT_ERROR();
    for (int i = 1; i <= nb_max_fichiers; ++i) {
        desc_fic_txt& d = tableau_desc[static_cast<std::size_t>(i)];
        if (!d.libre) continue;
        std::memcpy(d.path.data(), path.data(), path.size());
        d.path[path.size()] = '\0';
        return i;
    }
    throw TOO_MANY_FILES();
}

// Back to the state of a fresh slot; the line buffer keeps its capacity.
void free_slot(desc_fic_txt& d) {
    d.libre = true;
    d.append = false;
    d.ouvert = false;
    d.recu = false;
    d.creer_si_absent = false;
    d.ligne_ouverte = false;
    d.fd = -1;
    d.ligne.clear();
}

// Opens the slot's file; a refusal reaches the caller as the open failure.
void open_descriptor(desc_fic_txt& d, enc::file_open_mode mode) {
    const int fd = enc::ZT_encapsulation_file_open(d.path.data(), mode);
    if (fd < 0) raise_open_failure(-fd);
    d.fd = fd;
    d.ouvert = true;
}

// Opens an ordinary slot's file with the given mode and marks it in use.
int open_ordinary(const file_links::file_link& file, enc::file_open_mode mode) {
    const int fic = take_slot(file);
    desc_fic_txt& d = tableau_desc[static_cast<std::size_t>(fic)];
    open_descriptor(d, mode);
    d.libre = false;
    return fic;
}

// Every write begins here: an append-mode slot's file is opened at the
// first write of a line (the line buffer is empty between lines).
void prepare(desc_fic_txt& d) {
    if (!d.append || d.ouvert) return;
    open_descriptor(d, d.creer_si_absent ? enc::file_open_mode::APPEND_OR_CREATE
                                         : enc::file_open_mode::APPEND_EXISTING);
}

void write_bytes(desc_fic_txt& d, std::string_view bytes) {
    if (bytes.empty()) return;
    if (enc::ZT_encapsulation_write_all(d.fd, bytes.data(), bytes.size()) < 0)
        throw predefined::DEVICE_ERROR();
}

// Ends an append-mode line: the whole line goes out in one write, then the
// file is closed.  The slot stays in use whatever happens.
void finish_append_line(desc_fic_txt& d, std::size_t line_ends) {
    d.ligne.append(line_ends, '\n');
    const int fd = d.fd;
    d.fd = -1;
    d.ouvert = false;
    d.ligne_ouverte = false;
    const std::int64_t w = enc::ZT_encapsulation_write_all(fd, d.ligne.data(), d.ligne.size());
    d.ligne.clear();
    const int c = enc::ZT_encapsulation_close_quiet(fd);
    if (w < 0 || c < 0) throw predefined::DEVICE_ERROR();
}

std::int64_t margin_blanks(const marge_info& m) {
    const std::int64_t n = static_cast<std::int64_t>(m.taille) * m.decalage;
    return n > 0 ? n : 0;
}

void write_line(int fic, int marge, std::initializer_list<std::string_view> textes,
                bool fin_de_ligne) {
    if (textes.size() < 1 || textes.size() > nb_max_textes) throw predefined::CONSTRAINT_ERROR();
    desc_fic_txt& d = slot_in_use(fic);
    const marge_info& m = marge_in_use(marge);
    prepare(d);
    std::string& out = d.append ? d.ligne : tampon;
    if (!d.append) out.clear();
    out.append(static_cast<std::size_t>(margin_blanks(m)), ' ');
    for (const std::string_view t : textes) out.append(t);
    if (d.append) {
        if (!out.empty()) d.ligne_ouverte = true;
        if (fin_de_ligne) finish_append_line(d, 1);
        return;
    }
    if (fin_de_ligne) {
        out.push_back('\n');
        d.ligne_ouverte = false;
    } else if (!out.empty()) {
        d.ligne_ouverte = true;
    }
    if (!out.empty()) d.recu = true;
    write_bytes(d, out);
}

}  // namespace

int create(const file_links::file_link& file) {
    return open_ordinary(file, enc::file_open_mode::CREATE_TRUNCATE);
}

int open(const file_links::file_link& file, bool append, bool create_when_missing) {
    if (!append) return open_ordinary(file, enc::file_open_mode::REWRITE_EXISTING);
    const int fic = take_slot(file);
    desc_fic_txt& d = tableau_desc[static_cast<std::size_t>(fic)];
    d.append = true;
    d.creer_si_absent = create_when_missing;
    d.libre = false;
    return fic;
}

void close(int fic) {
    desc_fic_txt& d = slot_in_use(fic);
    if (!d.ouvert) {
        free_slot(d);
        return;
    }
    if (d.append) {
        const bool pending = d.ligne_ouverte;
        try {
            finish_append_line(d, pending ? 1 : 0);
        } catch (...) {
            free_slot(d);
            throw;
        }
        free_slot(d);
        return;
    }
    const bool add_line_end = !d.recu || d.ligne_ouverte;
    const std::int64_t w = add_line_end ? enc::ZT_encapsulation_write_all(d.fd, "\n", 1) : 0;
    const int c = enc::ZT_encapsulation_close_quiet(d.fd);
    free_slot(d);
    if (w < 0 || c < 0) throw predefined::DEVICE_ERROR();
}

void delete_file(int fic) {
    desc_fic_txt& d = slot_in_use(fic);
    if (d.ouvert) (void)enc::ZT_encapsulation_close_quiet(d.fd);
    const int r = enc::ZT_encapsulation_file_delete(d.path.data());
    free_slot(d);
    if (r < 0) raise_open_failure(-r);
}

void new_line(int fic, int n) {
    if (n < 1) throw predefined::CONSTRAINT_ERROR();
    desc_fic_txt& d = slot_in_use(fic);
    prepare(d);
    if (d.append) {
        finish_append_line(d, static_cast<std::size_t>(n));
        return;
    }
    tampon.assign(static_cast<std::size_t>(n), '\n');
    d.ligne_ouverte = false;
    d.recu = true;
    write_bytes(d, tampon);
}

void ecrire(int fic, int marge, std::initializer_list<std::string_view> textes, bool fin_de_ligne) {
    write_line(fic, marge, textes, fin_de_ligne);
}

void ecrire(int fic, std::initializer_list<std::string_view> textes, bool fin_de_ligne) {
    write_line(fic, 0, textes, fin_de_ligne);
}

void ecrire(int fic, int marge, std::string_view texte, bool fin_de_ligne) {
    write_line(fic, marge, {texte}, fin_de_ligne);
}

void ecrire(int fic, std::string_view texte, bool fin_de_ligne) {
    write_line(fic, 0, {texte}, fin_de_ligne);
}

int creer_marge(int taille) {
    if (taille < 0) throw predefined::CONSTRAINT_ERROR();
    for (int i = 1; i <= nb_max_marges; ++i) {
        marge_info& m = marges[static_cast<std::size_t>(i)];
        if (!m.libre) continue;
        m = marge_info{false, taille, 0};
        return i;
    }
    throw MARGE_ERROR();
}

namespace {
// Margin 0 is never freed nor shifted.
marge_info& marge_mobile(int marge) {
    marge_info& m = marge_in_use(marge);
    if (marge == 0) throw MARGE_ERROR();
    return m;
}
}  // namespace

void supprime_marge(int marge) {
    marge_info& m = marge_mobile(marge);
    m = marge_info{};
}

void decalage_a_droite(int marge, int n) {
    if (n < 0) throw predefined::CONSTRAINT_ERROR();
    marge_info& m = marge_mobile(marge);
    if (m.decalage > INT32_MAX - n) throw predefined::CONSTRAINT_ERROR();
    m.decalage += n;
}

void decalage_a_gauche(int marge, int n) {
    if (n < 0) throw predefined::CONSTRAINT_ERROR();
    marge_info& m = marge_mobile(marge);
    if (n > m.decalage) throw MARGE_ERROR();
    m.decalage -= n;
}

int nb_decalages(int marge) {
    return marge_in_use(marge).decalage;
}

void reset_for_tests() {
    for (desc_fic_txt& d : tableau_desc) {
        if (d.ouvert && d.fd >= 0) (void)enc::ZT_encapsulation_close_quiet(d.fd);
        free_slot(d);
    }
    marges = marges_initiales();
}

int slots_in_use_for_tests() {
    int n = 0;
    for (int i = 1; i <= nb_max_fichiers; ++i)
        if (!tableau_desc[static_cast<std::size_t>(i)].libre) ++n;
    return n;
}

}  // namespace presentation
