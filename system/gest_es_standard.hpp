// The standard input/output gate: the lines the programs write on their
// standard output and read from their standard input.
//
// The gate works between init_gest_es_standard and term_gest_es_standard;
// any other use raises GEST_ES_STANDARD_NOT_INITIALIZED and reads or writes
// nothing.  Every written line is converted from Mac OS Roman to ISO 8859-1
// (interface_os::mac_str_to_iso_str; the conversion stops at a NUL inside
// the text) and goes out, with its line end, through the process's one
// writer of standard output in a single write.  Input is
// read through the process's one reader of standard input
// (zt_strings::standard_input), unconverted.  The gate writes no trace.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"

namespace gest_es_standard {

ZT_EXCEPTION(GEST_ES_STANDARD_NOT_INITIALIZED, "GEST_ES_STANDARD.GEST_ES_STANDARD_NOT_INITIALIZED");
ZT_EXCEPTION(GEST_ES_STANDARD_BAD_USE_ERROR, "GEST_ES_STANDARD.GEST_ES_STANDARD_BAD_USE_ERROR");

// Opens the gate; already open: GEST_ES_STANDARD_BAD_USE_ERROR.
void init_gest_es_standard();
// Closes the gate; it may be opened again.
void term_gest_es_standard();

// Writes the converted text and a line end; the caller's text is unchanged.
void affiche(std::string_view texte);
void affiche(const zt_strings::vstring& texte);

// Reads one line of standard input into the buffer: characters are stored
// until the line ends (the line end is consumed) or the buffer is full (the
// rest of the line, line end included, is left for the next read).  last is
// the number of characters stored (buffer[0..last)).  At the end of the
// input: predefined::END_ERROR.
void get_line(std::span<char> buffer, std::int32_t& last);
// Reads up to 350 characters of one line into the bounded string.
void get_line(zt_strings::vstring& item);

// Test only: the gate closed, as when the program starts.
void reset_for_tests() noexcept;

}  // namespace gest_es_standard
