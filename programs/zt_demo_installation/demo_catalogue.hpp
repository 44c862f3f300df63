// The message catalogues of the demo installation: the texts, in English
// and in French, of the numbered messages the environment's programs show
// (errors, warnings, progress lines, menu and button labels).  The programs
// hold no text of their own; an installation provides one catalogue file
// per interface language, "frmwrk_msg." followed by the language's name,
// in its global administration directory.
//
// Messages of the administration programs outside the system (kits,
// accounting reports, dialogues on standard output) are not part of these
// catalogues: asking for one gives the catalogue's "message file probably
// outdated" answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "containers/types_predefinis.hpp"

namespace demo_catalogue {

struct message {
    std::int16_t number;
    std::string_view english;
    std::string_view french;
};

// Every message of the catalogues, in ascending number order.
[[nodiscard]] std::span<const message> messages() noexcept;

// The languages the demo installation has a catalogue for.
[[nodiscard]] bool has_catalogue(types_predefinis::languages l) noexcept;

// The catalogue file's text for the language: one line per message, its
// number, a TAB and the text.  A language without a catalogue gives the
// empty text.
[[nodiscard]] std::string catalogue_text(types_predefinis::languages l);

}  // namespace demo_catalogue
