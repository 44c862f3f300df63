#include "system/interface_os.hpp"

#include "containers/predefined.hpp"
#include "system/zt_encapsulation.hpp"

namespace interface_os {

// ---- TCP sockets and message framing ---------------------------------------

// ---- named pipes ---------------------------------------------------------

// ---- processes, shell commands, files and directories, mail ----

}  // namespace interface_os
