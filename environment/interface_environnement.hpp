// The link of every environment process to its two peers: the CLIENT side,
// towards the editor or the process that started it, and the SERVER side,
// towards the session server or tool that it started.
//
// A side is a pair of channels, one read (input) and one written (output).
// A channel is a value (canal_descriptor): the editor's socket, a named pipe
// carrying frames (a 4-byte big-endian length, then the text), or, for a
// tool that answers on its standard output, that output on the tool's side
// and the result file the launch appends it to on the launcher's side.
// Pipes and result files are backed by one process-wide pool of 60 slots,
// and are registered under names that never repeat in the process
// (tube_comm_in.<pid>.<k>, tube_comm_out.<pid>.<k+1>, file_comm.<pid>.<k>,
// in the temporary-data directory).
//
// The unit also moves the messages (one DOLV command each) between the
// process and its peers, recognises the editor's end commands, keeps up to
// five suspended sides (a router's suspended session servers), starts the
// process from its platform parameters and ends it.
//
// Every refusal of a channel kind, a side or a protocol state writes one
// INTERNAL_ERROR line (the text quoted with the operation) and raises
// CATASTROPHE_AVEC_ENVIRONNEMENT.  Operations used before init_environnement
// raise INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED without a trace, except the
// process-kind tests, the slot operations, the taking of a suspended-side
// entry, send_to_orvel and the trace images.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/enum_images.hpp"
#include "containers/zt_error.hpp"
#include "containers/zt_strings.hpp"
#include "context/channel_kinds.hpp"
#include "context/services_fichiers.hpp"
#include "protocol/glst_dolv_instructions.hpp"

namespace interface_environnement {

// In the order they are registered.
ZT_EXCEPTION(BAD_MULTIPLE_SESSIONS, "INTERFACE_ENVIRONNEMENT.BAD_MULTIPLE_SESSIONS");
ZT_EXCEPTION(CATASTROPHE_AVEC_ENVIRONNEMENT,
             "INTERFACE_ENVIRONNEMENT.CATASTROPHE_AVEC_ENVIRONNEMENT");
ZT_EXCEPTION(TOO_MANY_SUSPENDED_COMMUNICATIONS,
             "INTERFACE_ENVIRONNEMENT.TOO_MANY_SUSPENDED_COMMUNICATIONS");
ZT_EXCEPTION(INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED,
             "INTERFACE_ENVIRONNEMENT.INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED");
// Declared with the others; nothing raises it.
ZT_EXCEPTION(NOT_THE_RIGHT_SIDE, "INTERFACE_ENVIRONNEMENT.NOT_THE_RIGHT_SIDE");
ZT_EXCEPTION(MODEL_CHANGE, "INTERFACE_ENVIRONNEMENT.MODEL_CHANGE");
ZT_EXCEPTION(END_SESSION, "INTERFACE_ENVIRONNEMENT.END_SESSION");
ZT_EXCEPTION(PROVIDE_KIT_NAME, "INTERFACE_ENVIRONNEMENT.PROVIDE_KIT_NAME");
ZT_EXCEPTION(INTERRUPTION_FROM_IU, "INTERFACE_ENVIRONNEMENT.INTERRUPTION_FROM_IU");
// A frame of the editor longer than the buffer it was read into, taken as
// raised (set_long_frames), or refused within its sequence
// (get_sequence_message).
ZT_EXCEPTION(MESSAGE_TOO_LONG, "INTERFACE_ENVIRONNEMENT.MESSAGE_TOO_LONG");
// The front end's mode was asked before its asker was installed.
ZT_EXCEPTION(FRONT_END_MODE_ASKER_NOT_INSTALLED,
             "INTERFACE_ENVIRONNEMENT.FRONT_END_MODE_ASKER_NOT_INSTALLED");

// ---- kinds, sides, process kinds ----------------------------------------------

// How a channel carries messages (context/channel_kinds, below the
// registries that also record it).  COMM_NMS is refused wherever this unit
// meets it.
using channel_kinds::comm_behaviour_type;
using channel_kinds::comm_behaviour_type_images;
using channel_kinds::image;
using channel_kinds::to_comm_behaviour_type;

// CLIENT: towards the editor or the parent; SERVER: towards the child.
enum class communication_side : std::uint8_t { CLIENT, SERVER };
// The running process: front end, session server, tool.
enum class classe_executable : std::uint8_t { UI_PROXY, PROCESS_ATELIER, TOOL };

inline constexpr std::array<std::string_view, 2> communication_side_images{"CLIENT", "SERVER"};
inline constexpr std::array<std::string_view, 3> classe_executable_images{
    "UI_PROXY", "PROCESS_ATELIER", "TOOL"};

// The literal in capitals; reading back drops surrounding blanks and ignores
// letter case, any other text raising predefined::CONSTRAINT_ERROR.
[[nodiscard]] constexpr std::string_view image(communication_side s) noexcept {
    return enum_images::image(communication_side_images, s);
}
[[nodiscard]] constexpr std::string_view image(classe_executable c) noexcept {
    return enum_images::image(classe_executable_images, c);
}
[[nodiscard]] inline communication_side to_communication_side(std::string_view text) {
    return enum_images::read<communication_side>(communication_side_images, text);
}
[[nodiscard]] inline classe_executable to_classe_executable(std::string_view text) {
    return enum_images::read<classe_executable>(classe_executable_images, text);
}

// ---- channels ---------------------------------------------------------------------

// One end of a channel.  SOCKET: the socket's descriptor; COMM_NAMMED_PIPE
// and COMM_STD_OUT: the number (1..60) of the slot that backs it.  The name
// is the pipe's or the result file's path, empty for a socket.
struct canal_descriptor {
    std::int32_t low_level_desc = -1;
    comm_behaviour_type canal_type = comm_behaviour_type::NONE;
    services_fichiers::file_link name{};

    friend bool operator==(const canal_descriptor&, const canal_descriptor&) = default;
};

// No channel.
inline constexpr canal_descriptor no_connexion{};

// The slot pool.
inline constexpr std::int32_t nb_max_tubes = 60;
// The table of suspended sides.
inline constexpr std::int32_t nb_max_suspended = 5;

[[nodiscard]] canal_descriptor create_canal_descriptor(std::int32_t low_level_desc,
                                                       comm_behaviour_type kind,
                                                       const services_fichiers::file_link& name);
void destroy_canal_descriptor(canal_descriptor& c);
[[nodiscard]] comm_behaviour_type get_canal_type(const canal_descriptor& c);
// Only COMM_STD_OUT and COMM_NAMMED_PIPE channels have a name.
[[nodiscard]] services_fichiers::file_link get_canal_name(const canal_descriptor& c);
// Refused for NONE.
[[nodiscard]] std::int32_t get_canal_low_level_desc(const canal_descriptor& c);

[[nodiscard]] bool is_client_side_set();
[[nodiscard]] bool is_server_side_set();
// The client getters refuse an unset side; the server getters refuse an
// empty channel only, so after reset_canal_server_side they still answer.
[[nodiscard]] canal_descriptor get_client_input_c();
[[nodiscard]] canal_descriptor get_client_output_c();
[[nodiscard]] canal_descriptor get_server_input_c();
[[nodiscard]] canal_descriptor get_server_output_c();

// The kind recorded by init_environnement (UI_PROXY until then); usable at
// any time.
[[nodiscard]] bool is_crt_exec_orvel_proxy();
[[nodiscard]] bool is_crt_exec_tarnhold();

// A new channel of that kind, its slot taken and its file made: an empty
// result file "file_comm" (COMM_STD_OUT) or a named pipe "tube_comm"
// (COMM_NAMMED_PIPE), not opened.  Other kinds are refused.
[[nodiscard]] canal_descriptor get_registration(comm_behaviour_type kind);
// Two new channels: "tube_comm_in" (or "file_comm_in") with key k and
// "tube_comm_out" (or "file_comm_out") with key k+1.  When the second cannot
// be made, the first is released before the failure goes on.
void get_registration(canal_descriptor& first, canal_descriptor& second, comm_behaviour_type kind);

// Close the side's channels (pipes closed, the server's result file closed)
// and mark the side not set.  The client channels become no_connexion; the
// server channels keep their values.  Nothing is released.
void reset_canal_client_side();
void reset_canal_server_side();
// Removes the files kept with the channel (keep_until_release), then the
// pipe or the result file (closing the file first), frees the slot and
// empties the channel.
void release_registration(canal_descriptor& c);

// The file is deleted when the channel's registration is released (before
// the channel's own file): the launch keeps a started program's launch data
// until the caller is done with the run's channels, since the program may
// read it well after the launch returned.  The channel must be a pipe or
// result-file channel of a slot (else its "Bad chanel id" refusal, under
// KEEP_UNTIL_RELEASE).  A file already gone by then is no error.
void keep_until_release(const canal_descriptor& c, const services_fichiers::file_link& file);

// What processes no longer alive left in the temporary-data directory
// under the names a process makes there with its id and a key (its
// channels, the launch's script "invoke" and launch data "data_invoke"): a
// process killed in the middle of a launch or a run leaves them.  They are
// removed, each traced "REMOVE_DEAD_CHANNELS : <path>, left by the process
// <pid> that has ended, is removed" under INTERNAL_ERROR; a living
// process's are never touched.  The front end at its start and each
// opening of a session call it; a process's first registration makes the
// same sweep.  Nothing before the directories are read.
void remove_ended_processes_files();

// The lowest free slot, taken; none free: "GET_ONE_TUBE : No more file
// descriptor".  free_one_tube gives a slot (1..60) back.
[[nodiscard]] std::int32_t get_one_tube();
void free_one_tube(std::int32_t slot);

// ---- setting a side's channels -------------------------------------------------------

// Checks the kind against the side and direction, opens the channel (a pipe
// for reading or writing, a result file for reading) and installs it.  The
// side becomes set once both its channels are installed, or at once for a
// COMM_STD_OUT client output or server input.  Opening a pipe waits for the
// other end at most the peer-open bound; past it the open is given up with
// CATASTROPHE_AVEC_ENVIRONNEMENT.
void set_client_input_c(const canal_descriptor& c);
void set_client_output_c(const canal_descriptor& c);
void set_server_input_c(const canal_descriptor& c);
void set_server_output_c(const canal_descriptor& c);

// How long opening a pipe waits for the process at its other end (60 s
// until set).  Not below 1 ms.
void set_peer_open_bound_ms(std::int32_t ms);
[[nodiscard]] std::int32_t get_peer_open_bound_ms() noexcept;

// ---- message transport -----------------------------------------------------------------

// One socket frame: the length in 4 bytes, most significant first, then the
// text, written in one call.
void send_to_orvel(std::int32_t socket, std::string_view message);
// Sends to the side's output channel (standalone: only prints "sending to
// <SIDE>\t<message>").  While tracking, a message for the CLIENT side is
// also appended to "ZT_rsession_messages"; once the session is disconnected
// nothing is sent at all.  A session server's router lets its pipes go as
// soon as it has passed the editor's FS on: a message for the CLIENT side
// refused on its pipe while a question is answered reads what the router
// left in the pipe towards this process (FC() there ends the connection,
// DOLV_PARSER.ORVEL_END_OF_CONNEXION) and is otherwise the editor's soft
// disconnection: the answer goes on, the message kept with the stored ones.
void send_dolv_message(communication_side side, std::string_view message);
void send_dolv_message(communication_side side, const zt_strings::vstring& message);
// A session server's command that hands a command file to its router
// (SEND_DOLV_FILE), sent to the CLIENT side as send_dolv_message sends it,
// except that while tracking the stored messages get the file's lines (the
// last without its line end): a replay of the stored messages gives them
// to the editor as they are, and the editor gets the file's lines.
void send_file_command_to_client(std::string_view command, std::string_view lines);
void send_dolv_instruction(communication_side side,
                           const glst_dolv_instructions::dolv_instruction& i);
// Sends the instruction to the CLIENT side as send_dolv_instruction does,
// then frees it, whether the send went well or not.
void send_to_client(glst_dolv_instructions::dolv_instruction i);
// From the program's current element to its end.
void send_dolv_sequence(communication_side side, glst_dolv_instructions::dolv_program p);
// With warning: MO(2, catalogue message 57) first; then the empty message
// (on the socket the four zero bytes).
void close_connexion(bool with_warning);

// What a router tells its session server once it has relayed the server's
// FR (an answer's end) and the editor's system has acknowledged every byte
// sent to it: a bare text, as "Activated", that never goes to the editor
// nor into the stored messages.
inline constexpr std::string_view delivery_told = "Delivered";

// An answer's end, once its FR is sent: waits until the editor has had
// all of it.  On the editor's socket (the front end) that is its system's
// acknowledgement of every byte (wait_editor_acknowledged); in a session
// server it is its router's word (delivery_told), which every FR the
// server sends gets.  The end of the editor's connection meanwhile, the
// editor let go at the send time limit, the router's FS(2) or its pipes
// gone, is the editor's soft disconnection: the answer, whose stored
// messages are still there, is kept for the next connection.  The router's
// FC() ends the connection as ever (DOLV_PARSER.ORVEL_END_OF_CONNEXION);
// any other message of the editor's side read meanwhile came before the
// answer's end and is dropped (a stop with nothing left to stop).  Nothing
// is waited for while the session is disconnected or standalone.
void await_answer_delivered();
// The router's wait: until the editor's system has acknowledged every byte
// sent on its socket, bounded by the send time limit; the connection's end
// meanwhile raises INTERFACE_OS.OS_SOCKET_ERROR.  Any other client channel
// is not waited for.
void wait_editor_acknowledged();

// Batching of what goes to the editor while many messages are relayed at
// once (a tool's result file).  Between begin_client_batch and
// end_client_batch, the frames for an editor on a socket and the lines for
// "ZT_rsession_messages" are kept, in order, and written together: the
// lines in one append, then the frames in one send.  They are written once
// they reach 64 KiB, at flush_client_batch, before anything is read from the
// editor, before a wait on both sides, when a client channel is set, and at
// the end, so the editor never waits for a frame the session holds while
// the session itself waits.  Other client channels are sent as before.
// begin_client_batch answers false (and changes nothing) when a batch is
// open already.  A failed write raises as the send would have.
[[nodiscard]] bool begin_client_batch();
void flush_client_batch();
void end_client_batch();
// Ends the batch on a way out by exception: what it holds is written, and
// a failure to write it is only traced.
void end_client_batch_quietly() noexcept;

// Reads one message from the side into buffer[0..length); buffer.size() is
// its capacity.  A socket frame's announced length is checked against it
// before anything is read into it; a zero length is the empty message.
// Non-blocking reads answer length 0 when nothing came.  "IT()" read by a
// TOOL raises INTERRUPTION_FROM_IU.
void get_dolv_message(communication_side side, std::string& buffer, std::int32_t& length,
                      bool blocking);
// The same with a 350-character buffer.
void get_dolv_message(communication_side side, zt_strings::vstring& message, bool blocking);
// Tells the editor that its frame, longer than a message, is refused (the
// warning get_dolv_message sends for one, naming the command from head, its
// beginning, the password masked), for a reader of the editor's socket that
// takes no further frame after it (the login).
void tell_long_frame_refused(std::string_view head);

// How the reads of the editor's side (its socket, or the pipe from the
// router or the session) take a frame longer than the buffer they read
// into.  Such a frame is read off whole, its beginning kept (as much as
// the buffer holds), so that the next read starts on the next frame.
// PASSED_OVER, as a process starts: it is refused in a warning and the
// next frame is read (between commands): an opening with error 76 and its
// session's name cut, any other command with message 12 and its beginning
// (to a line end, 60 characters, then "...", a password masked); the trace
// names what it was too long for, a message or the smaller buffer.
// RAISED: MESSAGE_TOO_LONG, for the caller to refuse what the frame
// belongs to.  Answers the former way.
enum class long_frames : std::uint8_t { PASSED_OVER, RAISED };
long_frames set_long_frames(long_frames how) noexcept;
// The beginning of the last frame refused.
[[nodiscard]] std::string_view refused_frame() noexcept;
// The warning of the last frame refused, as PASSED_OVER gives it.
void pass_over_refused_frame();

// Whether the message ends a sequence (by its code).
[[nodiscard]] bool ends_a_sequence(std::string_view message) noexcept;
using sequence_end = bool (*)(std::string_view) noexcept;
// Reads one message of a sequence already begun, waiting for it, as
// get_dolv_message does; but a frame too long for the buffer cannot be
// left out of a sequence unseen: the rest of the sequence is read off, up
// to the message that ends it (ends; the refused frame's own beginning
// tells when it ends the sequence itself), the refusal traced under
// INTERNAL_ERROR by the reader's name ("<reader> : the editor's command C
// is longer than a message, the sequence is refused"), the end commands
// of the last message acting as in any sequence, and MESSAGE_TOO_LONG
// raised: the caller refuses the whole sequence, keeping nothing of it,
// and tells the editor with refused_sequence_words.
void get_sequence_message(communication_side side, std::string& buffer, std::int32_t& length,
                          std::string_view reader, sequence_end ends);
// The words that name the command too long (message 12 and its beginning).
[[nodiscard]] std::string refused_sequence_words();

// Whether the side's input can be read within timeout_ms (a message, or
// the end of its writer), for a reader that must not wait without limit: a
// socket or a pipe is waited on; a result file (no wait is possible) answers
// true at once.  An unset side, or one with no input, is refused.
[[nodiscard]] bool wait_for_message(communication_side side, std::int32_t timeout_ms);

// Waits for the next message from either side, serving the CLIENT side
// first: a message from it goes through check_end_session before it is
// answered.  Once the session is disconnected only the SERVER side is
// listened to; a session server's pipe from its router ended while a
// question is answered is taken as send_dolv_message takes a refused
// write (the router's FC() ends the connection, anything else is the soft
// disconnection), and the wait goes on.  Both descriptors are waited on together: the wait costs
// nothing while neither side speaks.  A tool's result file on the SERVER
// side cannot be waited on: the CLIENT side is tested (a socket up to
// 200 ms, a pipe once), and when it gave nothing the call is refused with
// "GET_DOLV_MESSAGE_FROM_BOTH_SIDE : COMM_STD_OUT not yet implemented" and
// CATASTROPHE_AVEC_ENVIRONNEMENT.
void get_dolv_message_from_both_side(communication_side& side, std::string& buffer,
                                     std::int32_t& length);
[[nodiscard]] communication_side get_dolv_message_from_both_side(zt_strings::vstring& message);

// The editor's end commands: "FC(..." raises DOLV_PARSER.ORVEL_END_OF_CONNEXION;
// "FS(n)" acts on n, the whole number between "FS(" and ")": 1 ends a
// mono-session front end (END_SESSION), 2 disconnects softly while a
// question is answered; any other value (or none) is refused.
void check_end_session(const zt_strings::vstring& message);

// Whether the front end runs its sessions itself (mono-session), asked by
// check_end_session on "FS(1)" in the front end.  The front end's mode
// (session/utilitaires_orvel_server_mode) lies in the library above this
// one, which hands the question in at start-up
// (utilitaires_session_manager::install_hooks); the asker's failures pass
// on.  Not installed when asked: "CHECK_END_SESSION : Panique, no front end
// mode asker is installed" under INTERNAL_ERROR and
// FRONT_END_MODE_ASKER_NOT_INSTALLED.  Kept for the rest of the process;
// nullptr uninstalls.
using front_end_mode_asker = bool (*)();
void set_front_end_mode_asker(front_end_mode_asker asker) noexcept;

// Reads messages from the side, blocking, until one that ends a sequence,
// and answers them parsed as one program (the caller destroys it).  On the
// way: a model-date command "MS(value)" is consumed, the value becoming the
// model date when it differs, and never ends the sequence (a tool refuses
// it, and "MS(-2," everywhere); "QQ(" raises MODEL_CHANGE in the front end
// and a session server, and is refused by a tool; the END_CONNECTION text
// alone raises DOLV_PARSER.ORVEL_END_OF_CONNEXION; the last message goes
// through check_end_session; in the front end, a suspend "SS(" is followed
// by the editor's next message: a begin-session "OS(" sends the editor
// warning 13 with the session's name and raises BAD_MULTIPLE_SESSIONS, a
// restart "RS(" sends warning 61, anything else is refused.  The messages
// kept are traced under U_UTILITAIRES_ORVEL_SERVER, passwords masked.  A
// syntax error passes on as DOLV_PARSER.DOLV_SYNTAXIC_ERROR after three
// INTERNAL_ERROR lines.  A frame too long before the sequence's first
// message is refused between commands (set_long_frames); one within it
// refuses the sequence as one that does not parse (get_sequence_message,
// then the editor warned with refused_sequence_words and
// DOLV_SYNTAXIC_ERROR).  The CLIENT side of a disconnected session sends
// nothing, so reading a sequence from it is refused at once (it would never
// end).  Refusals trace under INTERNAL_ERROR and raise
// CATASTROPHE_AVEC_ENVIRONNEMENT.
[[nodiscard]] glst_dolv_instructions::dolv_program get_dolv_sequence(communication_side side);

// ---- suspended sides --------------------------------------------------------------------

struct desc_suspended_communication {
    bool free = true;
    communication_side side = communication_side::CLIENT;
    canal_descriptor input = no_connexion;
    canal_descriptor output = no_connexion;
    zt_strings::vstring session_name{};
};

// The lowest free entry (1..5), taken; none: TOO_MANY_SUSPENDED_COMMUNICATIONS.
[[nodiscard]] std::int32_t get_one_desc_susp_cnx();
// Stores the side's open channels under the current session name and
// leaves the side unset.  A refused suspension gives its entry back.
void suspend_communication_side(communication_side side);
// Makes the entry of that name (the highest such index) the side's channels
// again and frees it.
void resume_communication_side(communication_side side, std::string_view session_name);
// Exchanges the side's channels with those of the suspended entry of that
// name (the highest such index): the side takes the entry's channels, and
// the entry the side's former ones under the current session name.  No
// entry is taken, so a router reaches a suspended session while all five
// are in use.  The side must be set and the entry found, on that side
// (else the refusal, nothing changed).
void exchange_with_suspended(communication_side side, std::string_view session_name);
// "(" descriptor's integer image "-" kind "-" path ")"; no_connexion gives
// "(-1-NONE-)".
[[nodiscard]] std::string canal_descriptor_to_string(const canal_descriptor& c);
void trace_suspended_communication_desc();

// ---- process start and end -----------------------------------------------------------------

// Initialises the process's units in order, answers "-kit_name" and
// "-version", and reads and consumes the platform parameters.
void init_environnement(std::string_view name, classe_executable kind, bool standalone_allowed);
// The program's own arguments: 0 the command name, i > 0 the argument i
// after the consumed platform parameters.
[[nodiscard]] std::string env_arg_value(std::int32_t i);
[[nodiscard]] std::int32_t env_arg_count();

// Orderly end: END_CONNECTION to every suspended session server and, when
// asked, to the active one, their channels released; the editor's socket
// closed (front end); the exec-finished lock of a standard-output tool;
// then the sub-units terminated.
void term_environnement(bool notify_active_server);
// After an error: when asked, the client is told first (the front end
// sends END_SESSION(0) and closes the connection with a warning; any other
// process sends END_CONNECTION); then term_environnement.
void term_env_on_error(bool notify_client, bool notify_active_server);

// Test only: the unit's state of a fresh process (slots, sides, suspended
// entries, key, flags, bound); open pipes and files of the slots are closed.
void reset_for_tests();
// Test only: the registration key.
[[nodiscard]] std::int32_t registration_key_for_tests() noexcept;

}  // namespace interface_environnement
