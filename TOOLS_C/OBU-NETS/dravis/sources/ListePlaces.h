// The places of a net, as the bound display reads them from the net's
// matrix file, and the writing of their bounds as result sets.
//
// The matrix file holds, as decimal numbers and words separated by blanks
// or line ends: the number of places P (0 to 65535), the number of
// transitions T (not negative), two numbers that are skipped, the P place
// ids, T numbers that are skipped, and for each place the length of its
// name (0 to 1023) followed by the name as one word of at most that
// length (no word for a length of 0).
//
// The bounds file holds two header lines, then one line per place, in
// place order, holding the place's bound as text (at most
// max_bound_length characters).
#pragma once

#include <cstdint>
#include <cstdio>

#include "CListes.h"

// One place: its name (owned, ZtFree) and its id.
struct Place {
    char* nom;
    std::int64_t id;
};

// The places in the order of the matrix file.
extern TeteListe* g_hTeteListePlaces;
extern std::int64_t g_nombrePlaces;
extern std::int64_t g_nombreTransitions;

inline constexpr std::int64_t max_places = 65535;
inline constexpr std::int64_t max_name_length = 1023;
inline constexpr std::size_t max_bound_length = 254;

// Reads the place list from the matrix file, writing the progress lines
// ("nombre de places = ...", "valeur = ..." per place, "num ..., nom ..."
// per place) on the progress stream.  0, or -1 when the file does not hold
// what it should.
int ListePlacesInitialiser(std::FILE* matrice, std::FILE* progress);

// The walk's function that reads one place's name from the matrix file
// (values[0]) and writes its progress line (values[1]): 0, or 1 to stop
// the walk when the name cannot be read.
std::int64_t ListePlacesLireNom(void* place, void* const values[kZt_ParcoursNbValeurs]);

// Writes, per place, the result set "DE()", with designation "RO(<id>)",
// "RT(<name> : <bound>)" (or "(unnamed)" for an empty name; cut into
// pieces when over the command limit), "FE()" on the result file and,
// with designation, "XA(<id>,11:ponderation,<bound>)" on the temporary
// result file; each place leaves the list once written.  0, or -1 when
// the bounds file does not hold a bound line per place.
int ListePlacesLireBorne(std::FILE* bornes, std::FILE* resultat, std::FILE* resultatTmp,
                         bool miseEnEvidence);
