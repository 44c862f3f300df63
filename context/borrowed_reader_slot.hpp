// A slot of the text-file reader held for the time of one reading and given
// back however the reading ends, so that a failed read never keeps one of
// the reader's five slots.
#pragma once

#include <cstdint>

#include "containers/zt_error.hpp"
#include "system/file_links.hpp"
#include "system/utilitaires_pour_fichiers_texte.hpp"

namespace borrowed_reader_slot {

class slot {
  public:
    // Opens the file whole (in_line false) or takes a slot that only splits
    // texts into words (in_line true, the link ignored); masked: no trace of
    // the slot shows a line of the file.  The reader's failures go to the
    // caller; nothing is held then.
    slot(const file_links::file_link& file, bool in_line, bool masked = false)
        : number_(utilitaires_pour_fichiers_texte::ouvrir_fichier(file, in_line, masked)) {}
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;
    ~slot() {
        try {
            utilitaires_pour_fichiers_texte::ferme_fichier(number_);
        } catch (const zt_error::error&) {  // the slot is ours and open: nothing to report
        }
    }
    [[nodiscard]] std::int32_t number() const noexcept { return number_; }

  private:
    std::int32_t number_;
};

}  // namespace borrowed_reader_slot
