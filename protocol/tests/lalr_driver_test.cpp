/*
 * Drives the probe grammar's parser over token lists made by hand and checks its return value and
 * the counters it leaves in the input. The tests cover the two sides of the stack limit, the
 * discarding of tokens after an error, and the silence between close errors. The overflow runs in
 * a child, whose trace output and exception are then compared.
 */
#include "protocol/lalr_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/dolv_parser_tokens.hpp"
#include "protocol/tests/capture_output.hpp"
#include "protocol/tests/lalr_driver_probe.hpp"
#include "system/utilitaires_traces.hpp"

namespace lalr_driver_test {

namespace {

using namespace lalr_driver_probe;

probe_input tokens(std::vector<int> t) {
    probe_input in;
    in.tokens = std::move(t);
    return in;
}

TEST(LalrDriver, TheStackHoldsTheInitialStateAndThreeHundredMore) {
    // The list is right-recursive, so no A is reduced before the end is seen: 300 tokens put 300
    // states on top of the initial one.
    probe_input fits = tokens(std::vector<int>(300, A));
    EXPECT_EQ(parse(fits), 0);
    const auto r = capture_output::run_in_child([] {
        utilitaires_traces::enable_trace(utilitaires_traces::categorie_de_traces::U_DEFAULT);
        probe_input over = tokens(std::vector<int>(301, A));
        (void)parse(over);
    });
    EXPECT_EQ(r.output, " Stack size exceeded on state_stack\n");
    EXPECT_EQ(r.exception, "DOLV_PARSER_TOKENS.SYNTAX_ERROR");
}

TEST(LalrDriver, RecoveryDiscardsTokensUntilOneHasAnAction) {
    // The second B is the error: it and the third B are dropped until SEMI fits, and the last two
    // tokens form the one normal statement.
    probe_input in = tokens({B, B, B, SEMI, B, SEMI});
    EXPECT_EQ(parse(in), 0);
    EXPECT_EQ(in.reports, 1);
    EXPECT_EQ(in.recovered, 1);
    EXPECT_EQ(in.statements, 1);
}

TEST(LalrDriver, TheEndOfTheInputWhileDiscardingEndsTheParse) {
    probe_input in = tokens({B, B, B});
    EXPECT_EQ(parse(in), 1);
    EXPECT_EQ(in.reports, 1);
}

TEST(LalrDriver, AnErrorWithinThreeTokensOfTheLastIsNotReported) {
    // error, SEMI, B shifted: the second error comes two shifts short.
    probe_input close = tokens({B, B, SEMI, B, B, SEMI});
    EXPECT_EQ(parse(close), 0);
    EXPECT_EQ(close.reports, 1);
    EXPECT_EQ(close.recovered, 2);
    // error, SEMI, B, SEMI shifted: the next error is reported again.
    probe_input later = tokens({B, B, SEMI, B, SEMI, B, B, SEMI});
    EXPECT_EQ(parse(later), 0);
    EXPECT_EQ(later.reports, 2);
}

TEST(LalrDriver, NoStateTakingTheErrorTokenEndsTheParse) {
    probe_input in = tokens({A, B});
    EXPECT_EQ(parse(in), 1);
    EXPECT_EQ(in.reports, 1);
}

}  // namespace

}  // namespace lalr_driver_test
