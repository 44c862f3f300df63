// What the tests of stored passwords share, in the registry's tests and the
// front end's: the password a value taken as a legacy one would let in, and
// hashes made by the crypt library itself in the test's process (the
// registry is started in children, or in the programs the tests run).
#pragma once

#include <crypt.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace password_test_support {

// The password whose legacy scramble is the value: each character after
// the first moved back by half the first's code, modulo 128.
inline std::string unscrambled(std::string_view stored) {
    std::string p(stored);
    if (p.size() < 2) return p;
    const unsigned f = static_cast<unsigned char>(p[0]);
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = static_cast<char>((static_cast<unsigned char>(p[i]) + 128 - f / 2 % 128) % 128);
    return p;
}

// The password hashed under a whole setting ("ab", "$y$j9T$salt$").
inline std::string hash_under(const char* password, const char* setting) {
    struct crypt_data data {};
    const char* made = crypt_r(password, setting, &data);
    return made == nullptr || made[0] == '*' ? std::string() : std::string(made);
}

// A hash of the method the prefix names ("$y$", "$6$", "_"), with a fresh
// salt: at the method's lowest cost the library takes (a yescrypt at its
// default cost takes a tenth of a second and more a hash on a busy
// machine), or at its default one (default_cost).  Empty when the library
// makes no such hash.
inline std::string library_hash(const char* password, const char* prefix,
                                bool default_cost = false) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    const unsigned long costs[] = {1UL, 4UL, 0UL};
    for (std::size_t i = default_cost ? 2 : 0; i < 3; ++i)
        if (crypt_gensalt_rn(prefix, costs[i], nullptr, 0, setting, sizeof setting) != nullptr)
            return hash_under(password, setting);
    return {};
}

}  // namespace password_test_support
