// The ordered list is a class template: every instance is compiled where it
// is declared.  This source compiles the header on its own, so that it keeps
// standing alone.
#include "containers/glistes_ordonnees.hpp"
