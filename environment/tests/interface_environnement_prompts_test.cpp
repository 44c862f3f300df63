// The prompts for a version and a tool's communication behaviour, answered
// on standard input, and the mail, sent through the recording program of
// the tests in place of the host's mail program.  Every case runs in a
// forked child of its own.
#include "environment/interface_environnement_prompts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "containers/predefined.hpp"
#include "environment/tests/dialogue_test_support.hpp"
#include "system/interface_os.hpp"

namespace interface_environnement_prompts_test {

namespace {

using namespace dialogue_test_support;
using namespace interface_environnement;
using version_number_management::version_descriptor;

// ZT_RECORDER_PATH has to be defined at build time as a string literal, since nothing here
// supplies a default.
constexpr const char* recorder = ZT_RECORDER_PATH;

class Prompts : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so tests do not share files, but the rows
    // looped over inside one test do.
    installation inst;
    // Every row of a test reuses this one file. The exact comparisons therefore rely on it holding
    // only the current row's output.
    std::string out() const { return inst.file("stdout"); }
};

// Collects the bracketed message at the start of each framed line. In "| [302] ..." the ']' is at
// index 6, so five characters are taken from index 2, giving "[302]". An argument inside the
// brackets is kept, as in "[207 xyz]".
std::vector<std::string> framed_messages(const std::string& output) {
    std::vector<std::string> found;
    for (const std::string& l : lines_of(output))
        if (l.rfind("| [", 0) == 0) found.push_back(l.substr(2, l.find(']') - 1));
    return found;
}

struct version_case {
    std::string input;
    version_answer expected;
    std::vector<std::string> shown;  // the catalogue messages framed in the boxes
};

TEST_F(Prompts, AVersionIsAskedUntilItIsOne) {
    const version_descriptor given{4, 5, 6};
    // An empty answer to the version question means 0.0.1, as the second row shows. The empty
    // lines of the first row must therefore be consumed by the boxes that follow each refusal, or
    // the loop would end before reaching 1.2.3. Answering 0 cancels and hands back the given
    // version, 4.5.6.
    const version_case cases[] = {
        {"0.0.0\n\nxyz\n\n1.2.3\n",
         {false, {1, 2, 3}},
         {"[302]", "[206]", "[294]", "[304]", "[302]", "[207 xyz]", "[294]", "[304]", "[302]"}},
        {"\n", {false, {0, 0, 1}}, {"[302]"}},
        {"0\n", {true, given}, {"[302]"}},
    };
    for (const version_case& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            standalone_with_input(c.input, out());
            load_catalogue(inst);
            const version_answer a = get_a_version("Which version?", given);
            EXPECT_EQ(a.cancelled, c.expected.cancelled);
            EXPECT_EQ(a.version, c.expected.version);
            // Messages [295] and [299...] are left out of the comparison, so the rows do not list
            // them.
            std::vector<std::string> shown;
            for (const std::string& m : framed_messages(read_file(out())))
                if (m != "[295]" && m.rfind("[299", 0) != 0) shown.push_back(m);
            EXPECT_EQ(shown, c.shown);
        }) << c.input;
    }
}

TEST_F(Prompts, ATransportBehaviourIsChosen) {
    const struct {
        std::string input;
        comm_behaviour_type expected;
    } cases[] = {
        {"1\n", comm_behaviour_type::COMM_STD_OUT},
        {"2\n", comm_behaviour_type::COMM_NAMMED_PIPE},
        {"0\n", comm_behaviour_type::SOCKET},
    };
    for (const auto& c : cases) {
        IN_CHILD_OK(inst.root(), [&] {
            standalone_with_input(c.input, out());
            load_catalogue(inst);
            EXPECT_EQ(get_a_tool_communication_behaviour("How does it talk?"), c.expected);
            const std::vector<std::string> shown = lines_of(read_file(out()));
            // The title line is 80 columns wide: 36 dashes, the 5 characters of "[220]", then 39
            // dashes.
            EXPECT_EQ(shown[0], std::string(36, '-') + "[220]" + std::string(39, '-'));
            EXPECT_TRUE(contains(read_file(out()), " 1 -> [218]"));
            EXPECT_TRUE(contains(read_file(out()), " 2 -> [219]"));
        }) << c.input;
    }
}

// ---- mail ---------------------------------------------------------------------------------

std::vector<std::string> recorded_arguments(const std::string& dir) {
    // Each argument ends with a NUL, so spaces and newlines inside one survive and an empty
    // argument still counts as a word. Anything after the last NUL is dropped.
    std::vector<std::string> words;
    const std::string raw = read_file(dir + "/args");
    std::size_t start = 0;
    for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(raw.substr(start, end - start));
    return words;
}

// start_mailer changes the environment and the mail program of the whole process, so it is called
// inside the forked child, where the changes end with it.
class Mail : public Prompts {
  protected:
    // A standalone process whose mail program is the recorder, writing in
    // the installation's root.
    void start_mailer() {
        ::setenv("ZT_RECORDER_DIR", inst.root().c_str(), 1);
        ::setenv("ZT_RECORDER_READ_STDIN", "1", 1);
        standalone_with_input("", out());
        interface_os::set_mail_program(recorder);
        interface_os::set_pauses_for_tests(0, 0);
    }
};

using chv = glst_chaine_variables::internal_glst_chv;

TEST_F(Mail, TheLinesFromTheCurrentOneGoToTheMailProgramsInput) {
    IN_CHILD_OK(inst.root(), [&] {
        start_mailer();
        chv::liste lines{};
        for (const char* l : {"x", "y", "z"})
            lines = chv::ajouter_queue(zt_strings::to_vstring(l), lines);
        // Makes "y" the current element, so "x" must be missing from the body checked below.
        lines = chv::nieme_element(lines, 2);
        // A shell would split this subject or run its substitutions, creating the file pwned. It
        // must arrive as one unchanged argument.
        const std::string subject = "two words $(touch pwned) `x` 'q'";
        send_mail(zt_strings::to_vstring("someone@example.org"), zt_strings::to_vstring(subject),
                  lines);
        EXPECT_EQ(recorded_arguments(inst.root()),
                  (std::vector<std::string>{"-s", subject, "--", "someone@example.org"}));
        EXPECT_EQ(read_file(inst.root() + "/stdin"), "y\nz\n");
        EXPECT_FALSE(exists(inst.root() + "/pwned"));
        // The body file's name carries the process id. getpid() matches here because send_mail
        // runs in this same child.
        const std::string body = inst.tmp() + "/mail_content." + std::to_string(::getpid());
        struct stat st {};
        // lstat does not follow a symbolic link, so the mode checked is that of the entry itself.
        ASSERT_EQ(::lstat(body.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        chv::erase_lst(lines);
        // No line: an empty body.
        send_mail(zt_strings::to_vstring("a@b"), zt_strings::to_vstring("s"), chv::empty_list);
        // The first mail left "y\nz\n" in this file, so an empty result shows that the recorder
        // ran again and replaced it.
        EXPECT_EQ(read_file(inst.root() + "/stdin"), "");
    });
}

TEST_F(Mail, AnAddressBeginningWithADashIsRefused) {
    IN_CHILD_OK(inst.root(), [&] {
        start_mailer();
        EXPECT_THROW(send_mail(zt_strings::to_vstring("-oQ/tmp/x"), zt_strings::to_vstring("s"),
                               chv::empty_list),
                     predefined::USE_ERROR);
        // The recorder writes its arguments to this file, so its absence shows that the mail
        // program was not started.
        EXPECT_FALSE(exists(inst.root() + "/args"));
        EXPECT_TRUE(contains(trace_of("Tool"), "SEND_MAIL : an address may not begin with '-'"));
    });
    // This second child does not call start_mailer and inherits nothing from the first. The
    // address is acceptable, so the exception comes from the missing initialisation.
    IN_CHILD_OK(inst.root(), [&] {
        EXPECT_THROW(
            send_mail(zt_strings::to_vstring("a@b"), zt_strings::to_vstring("s"), chv::empty_list),
            INTERFACE_ENVIRONNEMENT_NOT_INITIALIZED);
    });
}

}  // namespace

}  // namespace interface_environnement_prompts_test
