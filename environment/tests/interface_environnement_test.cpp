// The channel value and the enumerations of the environment interface.
#include "environment/interface_environnement.hpp"

#include <gtest/gtest.h>

#include "containers/predefined.hpp"

namespace interface_environnement_test {

namespace {

using namespace interface_environnement;

TEST(InterfaceEnvironnementKinds, ImagesReadBackWhateverTheCaseAndTheBlanks) {
    // The list is written out by hand, so a kind added to the enumeration is covered only once it
    // is added here too.
    for (const auto k :
         {comm_behaviour_type::NONE, comm_behaviour_type::SOCKET, comm_behaviour_type::COMM_STD_OUT,
          comm_behaviour_type::COMM_NAMMED_PIPE, comm_behaviour_type::COMM_NMS})
        EXPECT_EQ(to_comm_behaviour_type(image(k)), k);
    // Blanks at both ends and lower case are accepted together here.
    EXPECT_EQ(to_comm_behaviour_type("  comm_nammed_pipe "), comm_behaviour_type::COMM_NAMMED_PIPE);
    EXPECT_EQ(to_communication_side("server"), communication_side::SERVER);
    EXPECT_EQ(to_classe_executable("Process_Atelier"), classe_executable::PROCESS_ATELIER);
    EXPECT_EQ(image(classe_executable::TOOL), "TOOL");
    // The enumerator is spelt with a double M, and a near miss with one M is refused rather than
    // matched to the closest name.
    EXPECT_THROW((void)to_comm_behaviour_type("COMM_NAMED_PIPE"), predefined::CONSTRAINT_ERROR);
    EXPECT_THROW((void)to_communication_side(""), predefined::CONSTRAINT_ERROR);
}

TEST(InterfaceEnvironnementKinds, ChannelsAreEqualWhenDescriptorKindAndNameAre) {
    const canal_descriptor a{3, comm_behaviour_type::COMM_NAMMED_PIPE,
                             services_fichiers::create_file_link("/t/p.1.0")};
    canal_descriptor b = a;
    EXPECT_EQ(a, b);
    // Only the name changes, from p.1.0 to p.1.1; descriptor 3 and the kind stay as copied, so the
    // name alone must make the two differ.
    b.name = services_fichiers::create_file_link("/t/p.1.1");
    EXPECT_NE(a, b);
    EXPECT_EQ(no_connexion, canal_descriptor{});
    // Zero is a valid descriptor, so the unconnected value has to be negative.
    EXPECT_EQ(no_connexion.low_level_desc, -1);
    EXPECT_EQ(no_connexion.canal_type, comm_behaviour_type::NONE);
}

}  // namespace

}  // namespace interface_environnement_test
