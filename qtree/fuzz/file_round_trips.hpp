// What every reader of a file the system rewrites promises its writer: it
// refuses what the writer cannot write back, and what it accepts the writer
// writes back equal.  Given the bytes of a file, each check reads them, and
// when they are accepted writes what was read, reads that and writes again:
// the two writes must be the same bytes.  The fuzz targets of qtree/fuzz and
// the regression tests that replay their findings share these checks.
//
// Formats: the kit catalog file (kit_catalog_management acquire_catalog /
// save_catalog), the description file of one formalism (formalism_
// management load_one_form_dsc_from_disk / store_one_form_dsc_on_disk) and
// the menu-cache file (gest_arbre_question load_question_tree /
// cache_file_text).  The files go into a directory the caller gives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "containers/zt_error.hpp"
#include "qtree/gest_arbre_question.hpp"
#include "registries/formalism_management.hpp"
#include "registries/dialogue/kit_catalog_management.hpp"
#include "system/interface_os.hpp"

namespace file_round_trips {

enum class format : std::uint8_t { KIT_CATALOG, FORMALISM_DESCRIPTION, MENU_CACHE };
inline constexpr std::array<std::string_view, 3> format_folders{"kit_catalog", "formalism_description",
                                                                "menu_cache"};

enum class verdict : std::uint8_t {
    REFUSED,        // the reader refused the bytes
    WRITTEN_EQUAL,  // read, written, read, written: the two writes equal
    BROKEN,         // a write failed, its reading was refused, or they differ
};

struct outcome {
    verdict v = verdict::REFUSED;
    std::string first, second;  // the two writes, as far as they went
};

namespace detail {

inline services_fichiers::file_link link(const std::string& directory, std::string_view name) {
    return services_fichiers::create_file_link(directory + "/" + std::string(name));
}

inline void write_bytes(const std::string& directory, std::string_view name, std::string_view bytes) {
    interface_os::rewrite_file(link(directory, name), bytes, 0600);
}

// read_and_write(name) reads the file of that name, a refusal raising the
// reader's failure, and answers what a write of it makes (nothing when the
// write fails).
using reader_writer = std::function<std::optional<std::string>(std::string_view)>;

inline outcome check(const std::string& directory, std::string_view bytes,
                     const reader_writer& read_and_write) {
    outcome o;
    write_bytes(directory, "input", bytes);
    std::optional<std::string> first;
    try {
        first = read_and_write("input");
    } catch (const zt_error::error&) {
        return o;
    }
    o.v = verdict::BROKEN;
    if (!first) return o;
    o.first = std::move(*first);
    write_bytes(directory, "first", o.first);
    std::optional<std::string> second;
    try {
        second = read_and_write("first");
    } catch (const zt_error::error&) {
        return o;
    }
    if (!second) return o;
    o.second = std::move(*second);
    if (o.second == o.first) o.v = verdict::WRITTEN_EQUAL;
    return o;
}

}  // namespace detail

// The kit unit must be initialised (kit_catalog_management::
// init_kit_catalog_management); the catalogs are saved with version 1.4.5.
inline outcome kit_catalog(const std::string& directory, std::string_view bytes) {
    namespace kcm = kit_catalog_management;
    return detail::check(directory, bytes, [&](std::string_view name) -> std::optional<std::string> {
        kcm::catalog c = kcm::acquire_catalog(detail::link(directory, name));
        const std::string out = std::string(name) + ".saved";
        try {
            kcm::save_catalog(c, {1, 4, 5}, detail::link(directory, out));
        } catch (const zt_error::error&) {
            kcm::destroy_catalog(c);
            return std::nullopt;
        }
        kcm::destroy_catalog(c);
        return interface_os::read_whole_file(detail::link(directory, out));
    });
}

inline outcome formalism_description(const std::string& directory, std::string_view bytes) {
    namespace fm = formalism_management;
    return detail::check(directory, bytes, [&](std::string_view name) -> std::optional<std::string> {
        fm::formalism f;
        fm::load_one_form_dsc_from_disk(detail::link(directory, name), f);
        const std::string out = std::string(name) + ".saved";
        try {
            fm::store_one_form_dsc_on_disk(f, detail::link(directory, out));
        } catch (const zt_error::error&) {
            return std::nullopt;
        }
        return interface_os::read_whole_file(detail::link(directory, out));
    });
}

inline outcome menu_cache_file(const std::string& directory, std::string_view bytes) {
    namespace gaq = gest_arbre_question;
    return detail::check(directory, bytes, [&](std::string_view name) -> std::optional<std::string> {
        const gaq::question_tree tree(gaq::load_question_tree(detail::link(directory, name)));
        std::string text;
        if (!gaq::cache_file_text(tree, text)) return std::nullopt;
        return text;
    });
}

inline outcome of(format f, const std::string& directory, std::string_view bytes) {
    switch (f) {
        case format::KIT_CATALOG:
            return kit_catalog(directory, bytes);
        case format::FORMALISM_DESCRIPTION:
            return formalism_description(directory, bytes);
        case format::MENU_CACHE:
            break;
    }
    return menu_cache_file(directory, bytes);
}

}  // namespace file_round_trips
