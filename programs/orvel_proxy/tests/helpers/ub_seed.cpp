// A seeded fault, for the tests only: a program that overflows a signed
// integer as soon as it starts (the value comes from its command line, so
// the compiler cannot fold it away).  Installed as a session server, it
// shows that an UndefinedBehaviorSanitizer report of a process the front
// end started reaches the tests' report files in the sanitizer build,
// where the overflow ends the process with its report.  No installation
// holds it: the test puts it in a demo installation's place of tarnhold.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
    volatile int largest = INT_MAX;
    const int beyond = largest + argc;
    std::printf("%d\n", beyond);
    return 0;
}
