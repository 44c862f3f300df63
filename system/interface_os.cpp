#include "system/interface_os.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "containers/predefined.hpp"
#include "system/utilitaires_traces.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os {

// ---- traces, shared by every section ---------------------------------------

namespace {

using utilitaires_traces::categorie_de_traces;
using namespace zt_encapsulation;

constexpr categorie_de_traces k_trace_os = categorie_de_traces::U_INTERFACE_OS;
constexpr categorie_de_traces k_trace_error = categorie_de_traces::INTERNAL_ERROR;

// Whether the unit's own lines are written: lines that cost a string to
// build are built only then.
bool tracing() { return utilitaires_traces::is_trace_set(k_trace_os); }
void trace(std::string_view text) { utilitaires_traces::affiche_trace(k_trace_os, text); }
void trace_error(std::string_view text) { utilitaires_traces::affiche_trace(k_trace_error, text); }

// The decimal image of a number in a trace: a blank before zero and
// positive values, a minus sign before negative ones.
std::string img(std::int64_t n) {
    std::string s = std::to_string(n);
    if (n >= 0) s.insert(s.begin(), ' ');
    return s;
}

std::string_view img_bool(bool b) { return b ? "TRUE" : "FALSE"; }

// Writes the system's message for error number e with the prefix
// "Message from OS" (tracing in between may have changed errno).
void report_os(int e) {
    ZT_encapsulation_set_errno(e);
    ZT_encapsulation_perror();
}

// The failures of the standard input/output kinds, which the pipe
// operations trace with their call before raising them again.
bool is_io_failure(const zt_error::error& e) {
    static constexpr std::string_view names[] = {"END_ERROR",    "STATUS_ERROR", "NAME_ERROR", "DEVICE_ERROR",
                                                 "MODE_ERROR",   "USE_ERROR",    "DATA_ERROR"};
    const std::string_view n = e.name();
    return std::find(std::begin(names), std::end(names), n) != std::end(names);
}

// ---- TCP sockets and message framing ---------------------------------------

constexpr std::int32_t socket_buffer_size = 256;
// End-of-stream reads in a row, each answered by "--", after which a read
// gives the connection up: a peer that has shut its sending side down
// would otherwise keep the reader spinning.
constexpr int max_end_of_stream_reads = 3;

}  // namespace

std::int32_t get_service_port(std::string_view service_name, std::int32_t default_port) {
    if (tracing()) trace("--> GET_SERVICE_PORT (" + std::string(service_name) + ", NUM_SERVICE)");
    try {
        const std::string name(service_name);
        const std::int32_t answer = ZT_encapsulation_creeService(name.c_str(), default_port);
        if (tracing()) trace("V_RET =" + img(answer));
        switch (answer) {
            case -3: trace_error("creation de socket impossible."); throw OS_SOCKET_ERROR();
            case -4: trace_error("bind de socket impossible."); throw OS_SOCKET_ERROR();
            case -5: trace_error("listen de socket impossible."); throw OS_SOCKET_ERROR();
            default: break;
        }
        if (answer < 0) {
            trace_error("socket d'ecoute impossible.");
            throw OS_SOCKET_ERROR();
        }
        if (tracing()) trace("<-- GET_SERVICE_PORT avec" + img(answer));
        return answer;
    } catch (...) {
        trace("<-- GET_SERVICE_PORT avec Exception");
        throw;
    }
}

std::int32_t get_service_port() { return get_service_port(front_end_service, front_end_default_port); }

std::int32_t accept_connexion(std::int32_t listening_socket) {
    if (tracing()) trace("--> ACCEPT_CONNEXION (" + img(listening_socket) + ", NUM_SOCK)");
    try {
        const std::int32_t answer = ZT_encapsulation_accept(listening_socket);
        if (answer == -1) {
            trace_error("valeur de retour de ZT_LOW_LVL_ACCEPT =" + img(answer));
            throw OS_SOCKET_ERROR();
        }
        trace("<-- ACCEPT_CONNEXION");
        return answer;
    } catch (...) {
        trace("<-- ACCEPT_CONNEXION avec Exception");
        throw;
    }
}

bool test_socket(std::int32_t socket) {
    if (tracing()) trace("--> TEST_SOCKET (" + img(socket) + ", THERE_IS_A_MESSAGE)");
    std::int32_t answer = 0;
    ZT_encapsulation_tst_socket(socket, answer);
    if (tracing()) trace("REP =" + img(answer));
    const bool readable = answer == 1;
    trace(readable ? "  >>> il y a un message" : "  >>> il n'y a pas de message");
    trace("<-- TEST_SOCKET");
    return readable;
}

void read_socket(std::int32_t socket, std::int32_t n, std::string& S) {
    if (tracing()) trace("--> READ_SOCKET (" + img(socket) + ", " + img(n) + ", S)");
    if (n < 0 || S.size() < static_cast<std::size_t>(n)) {
        trace_error("SIZE (" + img(n) + ") et S (de taille" + img(static_cast<std::int64_t>(S.size())) +
                    ") sont incompatibles.");
        throw OS_SOCKET_ERROR();
    }
    char buffer[socket_buffer_size] = {};
    std::int32_t p = 0;
    std::int32_t r = n;
    int end_of_stream_reads = 0;
    while (r > 0) {
        const std::int32_t k = ZT_encapsulation_read_socket(socket, buffer, std::min(r, socket_buffer_size));
        if (tracing()) trace("READ_SOCKET : VRET = " + img(k));
        if (k < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error("probleme de lecture sur la socket (voir msg OS).");
            report_os(e);
            throw OS_SOCKET_ERROR();
        }
        if (k == 0) {
            // The peer has closed its side: say so on the connection; a
            // peer that is gone makes this write fail.
            write_socket(socket, "--");
            if (tracing())
                trace("on a lu" + img(k) + ", il en reste" + img(r) + " : " +
                      std::string(buffer, socket_buffer_size));
            if (++end_of_stream_reads >= max_end_of_stream_reads) {
                trace_error("READ_SOCKET : fin de flux repetee, la connexion est perdue.");
                throw OS_SOCKET_ERROR();
            }
            continue;
        }
        end_of_stream_reads = 0;
        std::memcpy(S.data() + p, buffer, static_cast<std::size_t>(k));
        std::memset(buffer, 0, sizeof buffer);
        p += k;
        r -= k;
        if (r > 0 && tracing())
            trace("on a lu" + img(k) + ", il en reste" + img(r) + " : " + std::string(buffer, socket_buffer_size));
    }
    trace("<-- READ_SOCKET");
}

void write_socket(std::int32_t socket, std::string_view text) {
    if (tracing())
        trace("--> WRITE_SOCKET (" + img(socket) + ", " + std::string(text.size() > 4 ? text.substr(4) : "") + ")");
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw predefined::CONSTRAINT_ERROR();
    std::size_t done = 0;
    while (done < text.size()) {
        const auto r = static_cast<std::int32_t>(text.size() - done);
        const std::int32_t k = ZT_encapsulation_write(socket, text.data() + done, r);
        if (k < 0) {
            trace_error("probleme d'ecriture sur la socket.");
            throw OS_SOCKET_ERROR();
        }
        done += static_cast<std::size_t>(k);
        if (k != r && tracing())
            trace("on a ecrit" + img(k) + ", il en reste" + img(r - k) + " : " + std::string(text.substr(done)));
    }
    trace("<-- WRITE_SOCKET");
}

void close_socket(std::int32_t socket, bool shut_down_first) {
    if (tracing()) trace("--> CLOSE_SOCKET (" + img(socket) + ", " + std::string(img_bool(shut_down_first)) + ")");
    if (shut_down_first && ZT_encapsulation_shutdown(socket, 1) < 0)
        trace_error("CLOSE_SOCKET : probleme sur le shutdown");
    if (ZT_encapsulation_close(socket) < 0) {
        trace_error("CLOSE_SOCKET : probleme sur le close");
        throw OS_SOCKET_ERROR();
    }
    trace("<-- CLOSE_SOCKET");
}

std::string conv_ent_32_ch(std::int32_t n) {
    if (tracing()) trace("--> CONV_ENT_32_CH (" + img(n) + ")");
    std::string c(4, '\0');
    ZT_encapsulation_long_to_4char(n, c.data());
    if (tracing()) trace("<-- CONV_ENT_32_CH avec " + c);
    return c;
}

std::int32_t conv_ch_int_32(std::string_view c) {
    if (c.size() < 4) throw predefined::CONSTRAINT_ERROR();
    if (tracing()) trace("--> CONV_CH_INT_32 (" + std::string(c) + ")");
    std::int32_t n = 0;
    ZT_encapsulation_4char_to_long(c.data(), n);
    if (tracing()) trace("<-- CONV_CH_INT_32 avec " + img(n));
    return n;
}

// ---- named pipes ---------------------------------------------------------

namespace {

// Chunk in which a frame too long for the caller's buffer is drained.
constexpr std::int32_t drain_chunk = 4096;

// While alive, the descriptor is non-blocking; it is blocking again when
// the operation ends, normally or by an exception, so that a later
// blocking call does not meet a non-blocking descriptor.
class non_blocking_scope {
  public:
    non_blocking_scope(std::int32_t fd, bool active, std::string_view set_line, std::string_view reset_line)
        : fd_(fd), active_(active), reset_line_(reset_line) {
        if (!active_) return;
        trace(set_line);
        std::int32_t status = 0;
        ZT_encapsulation_set_non_blocking(fd_, status);
    }
    non_blocking_scope(const non_blocking_scope&) = delete;
    non_blocking_scope& operator=(const non_blocking_scope&) = delete;
    // The normal end: traced.
    void end() {
        if (!active_) return;
        trace(reset_line_);
        restore();
    }
    ~non_blocking_scope() {
        if (active_) restore();
    }

  private:
    void restore() noexcept {
        const int e = ZT_encapsulation_errno();
        std::int32_t status = 0;
        ZT_encapsulation_set_blocking(fd_, status);
        ZT_encapsulation_set_errno(e);
        active_ = false;
    }
    std::int32_t fd_;
    bool active_;
    std::string_view reset_line_;
};

// Reads up to count bytes of a frame that has begun.  At the end of the
// stream a blocking read raises END_ERROR; a non-blocking one waits with
// poll for the rest, and the end of the stream after the pipe was seen
// ready means the writer has gone: END_ERROR too.  A failed read traces
// failure_line and raises PANIQUE_OS.  Answers the bytes read (above 0).
std::int32_t read_frame_part(std::int32_t fd, char* buffer, std::int32_t count, bool blocking,
                             std::string_view failure_line) {
    bool waited = false;
    for (;;) {
        const std::int32_t k = ZT_encapsulation_read_tube(fd, buffer, count);
        if (tracing()) trace("READ_TUBE : VRET = " + img(k));
        if (k > 0) return k;
        if (k < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error(std::string(failure_line) + img(k));
            report_os(e);
            throw PANIQUE_OS();
        }
        if (blocking || waited) throw predefined::END_ERROR();
        const std::int32_t ready = ZT_encapsulation_wait_readable(fd, -1);
        if (ready < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error(std::string(failure_line) + img(ready));
            report_os(e);
            throw PANIQUE_OS();
        }
        waited = true;
    }
}

const char* const pb4_line = "READ_TUBE : lecture sur le tube, pb4 (voir msg OS)";
const char* const pb3_line = "READ_TUBE : lecture sur le tube, pb3 (voir msg OS)";

}  // namespace

std::string_view image(mode_tube m) noexcept { return m == mode_tube::LECTURE ? "LECTURE" : "ECRITURE"; }

mode_tube to_mode_tube(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) throw predefined::CONSTRAINT_ERROR();
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    for (const mode_tube m : {mode_tube::LECTURE, mode_tube::ECRITURE}) {
        const std::string_view name = image(m);
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return a == ((b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : b);
            }))
            return m;
    }
    throw predefined::CONSTRAINT_ERROR();
}

void create_tube(const services_fichiers::file_link& name) {
    const std::string path = services_fichiers::get_path(name);
    trace("--> CREATE_TUBE (" + path + ")");
    try {
        if (ZT_encapsulation_make_tube(path.c_str()) < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error("CREATE_TUBE : Problem during tube creation, check message from OS");
            report_os(e);
            throw PANIQUE_OS();
        }
        trace("<-- CREATE_TUBE");
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error("CREATE_TUBE (" + path + ") -> " + e.name());
        throw;
    }
}

desc_tube open_tube(const services_fichiers::file_link& name, desc_tube end, mode_tube mode) {
    const std::string path = services_fichiers::get_path(name);
    const std::string call = "OPEN_TUBE (" + path + ", ID_TUBE, " + std::string(image(mode)) + ")";
    trace("--> " + call);
    try {
        if (end.fd != -1) {
            trace_error("OPEN_TUBE : Tube is already opened");
            throw predefined::STATUS_ERROR();
        }
        std::int32_t fd = -1;
        ZT_encapsulation_open(path.c_str(), fd, mode == mode_tube::LECTURE ? 1 : 0);
        if (fd < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error("OPEN_TUBE : tube descriptor incorrect, errno value is " + img(e));
            report_os(e);
            throw PANIQUE_OS();
        }
        if (tracing()) trace("Tube descriptor is (" + img(fd) + ", TRUE, " + std::string(image(mode)) + ")");
        trace("<-- OPEN_TUBE");
        return desc_tube{fd, true, mode};
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error(call + " -> " + e.name());
        throw;
    }
}

void write_tube(const desc_tube& end, std::string_view text, bool blocking) {
    if (tracing()) trace("--> WRITE_TUBE (" + img(end.fd) + ", " + std::string(text) + ")");
    if (end.fd == -1) {
        trace_error("WRITE_TUBE : Tube is not open");
        throw predefined::STATUS_ERROR();
    }
    if (end.mode == mode_tube::LECTURE) {
        trace_error("WRITE_TUBE : Tube is open using read mode");
        throw predefined::MODE_ERROR();
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 4))
        throw predefined::CONSTRAINT_ERROR();
    non_blocking_scope scope(end.fd, !blocking, "On positionne l'ecriture non blocante",
                             "On positionne l'ecriture blocante");
    // The length and the text in one buffer: a frame up to the pipe's atomic
    // size arrives whole, and a longer one is completed write after write.
    std::string frame(4, '\0');
    ZT_encapsulation_long_to_4char(static_cast<std::int32_t>(text.size()), frame.data());
    frame.append(text);
    std::size_t done = 0;
    while (done < frame.size()) {
        std::int32_t k = ZT_encapsulation_write(end.fd, frame.data() + done, static_cast<std::int32_t>(frame.size() - done));
        if (k < 0 && ZT_encapsulation_errno() == EAGAIN) {
            // Non-blocking and the pipe is full: wait until the reader makes room.
            if (ZT_encapsulation_wait_writable(end.fd, -1) > 0) continue;
        }
        if (k <= 0) {
            trace_error((done < 4 ? "WRITE_TUBE : probleme d'ecriture en envoyant la taille "
                                  : "WRITE_TUBE : probleme d'ecriture en envoyant la commande ") +
                        img(k));
            throw PANIQUE_OS();
        }
        done += static_cast<std::size_t>(k);
    }
    scope.end();
    trace("<-- WRITE_TUBE");
}

std::int32_t read_tube(const desc_tube& end, std::string& S, bool blocking) {
    if (tracing()) trace("--> READ_TUBE (" + img(end.fd) + ", " + std::string(img_bool(blocking)) + ")");
    if (end.fd == -1) {
        trace_error("READ_TUBE : Tube is not open");
        throw predefined::STATUS_ERROR();
    }
    if (end.mode == mode_tube::ECRITURE) {
        trace_error("READ_TUBE : Tube is open using write mode");
        throw predefined::MODE_ERROR();
    }
    non_blocking_scope scope(end.fd, !blocking, "On positionne la lecture non blocante",
                             "On positionne la lecture blocante");
    std::int32_t count = 0;
    // The length word.
    char word[4];
    char buffer[10] = {};
    std::int32_t got = 0;
    if (!blocking) {
        // Polling: no byte of a frame yet means no message.
        const std::int32_t k = ZT_encapsulation_read_tube(end.fd, buffer, 4);
        if (tracing()) trace("READ_TUBE : VRET = " + img(k));
        if (k < 0) {
            const int e = ZT_encapsulation_errno();
            trace_error(pb4_line + img(k));
            report_os(e);
            throw PANIQUE_OS();
        }
        std::memcpy(word, buffer, static_cast<std::size_t>(k));
        got = k;
    }
    bool has_frame = blocking || got > 0;
    while (has_frame && got < 4) {
        if (got > 0 && tracing())
            trace("on a lu" + img(got) + ", il en reste" + img(4 - got) + " : " + std::string(buffer, sizeof buffer));
        std::memset(buffer, 0, sizeof buffer);
        const std::int32_t k = read_frame_part(end.fd, buffer, 4 - got, blocking, pb4_line);
        std::memcpy(word + got, buffer, static_cast<std::size_t>(k));
        got += k;
    }
    if (has_frame) {
        const std::int32_t n = conv_ch_int_32(std::string_view(word, 4));
        if (tracing()) trace("READ_TUBE : on doit recevoir " + img(n) + " caracteres.");
        if (n < 0) throw predefined::CONSTRAINT_ERROR();
        if (static_cast<std::size_t>(n) > S.size()) {
            // Too long for the caller: drained so that the next read starts
            // on the next frame, then refused.
            char drain[drain_chunk];
            for (std::int32_t left = n; left > 0;)
                left -= read_frame_part(end.fd, drain, std::min(left, drain_chunk), blocking, pb3_line);
            throw predefined::CONSTRAINT_ERROR();
        }
        std::int32_t have = 0;
        while (have < n) {
            have += read_frame_part(end.fd, S.data() + have, n - have, blocking, pb3_line);
            if (have < n && tracing())
                trace("on a lu" + img(have) + ", il en reste" + img(n - have) + " : " +
                      std::string(S.data(), static_cast<std::size_t>(have)));
        }
        if (n > 0) {
            const std::string_view text(S.data(), static_cast<std::size_t>(n));
            if (tracing()) trace("READ_TUBE : on a lu " + img(n) + " caracteres : \"" + std::string(text) + "\"");
            if (utilitaires_traces::is_trace_set(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT))
                utilitaires_traces::affiche_trace(categorie_de_traces::U_INTERFACE_ENVIRONNEMENT,
                                                  "READ_TUBE : on a lu " + img(n) + " caracteres : \"" +
                                                      std::string(text) + "\"");
        }
        count = n;
    }
    scope.end();
    trace("<-- READ_TUBE");
    return count;
}

desc_tube close_tube(desc_tube end) {
    if (tracing()) trace("--> CLOSE_TUBE (" + img(end.fd) + ")");
    try {
        if (end.fd == -1) {
            trace_error("CLOSE_TUBE : Tube is not open");
            throw predefined::STATUS_ERROR();
        }
        const std::int32_t answer = ZT_encapsulation_close(end.fd);
        if (answer < 0) {
            trace_error("CLOSE_TUBE : Cannot close the tube return value is" + img(answer));
            throw PANIQUE_OS();
        }
        trace("<-- CLOSE_TUBE");
        end.fd = -1;
        return end;
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error(std::string("CLOSE_TUBE -> ") + e.name());
        throw;
    }
}

void delete_tube(const services_fichiers::file_link& name) {
    const std::string path = services_fichiers::get_path(name);
    trace("--> DELETE_TUBE (" + path + ")");
    try {
        // Removed directly: no shell sees the name.  A pipe already gone is
        // no failure, as the outcome was never examined.
        (void)ZT_encapsulation_unlink_quiet(path.c_str());
        trace("<-- DELETE_TUBE");
    } catch (const zt_error::error& e) {
        if (is_io_failure(e)) trace_error("DELETE_TUBE (" + path + ") -> " + e.name());
        throw;
    }
}

namespace {

void require_open(const desc_tube& end) {
    if (end.fd == -1) {
        trace_error("IS_TUBE_OPENNED_READ : Tube is not opened");
        throw predefined::STATUS_ERROR();
    }
}

}  // namespace

bool is_tube_openned_read(const desc_tube& end) {
    require_open(end);
    return end.mode == mode_tube::LECTURE;
}

bool is_tube_openned_write(const desc_tube& end) {
    require_open(end);
    return end.mode == mode_tube::ECRITURE;
}

bool is_tube_currently_non_blocking(const desc_tube& end) {
    require_open(end);
    if (end.mode != mode_tube::LECTURE) {
        trace_error("IS_TUBE_OPENNED_READ : Tube is not opened in read mode");
        throw predefined::STATUS_ERROR();
    }
    return !end.bloquant;
}

// ---- processes, shell commands, files and directories, mail ----

}  // namespace interface_os
