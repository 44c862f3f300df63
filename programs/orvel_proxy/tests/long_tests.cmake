# Read by CTest after the front end's test cases are found: the cases that
# relay floods of results to an editor that stops reading, with the bound
# they need on a loaded machine.
#
# Each waits for the editor to be let go (the send time limit and a half,
# with a minute to spare), then for the session's answer to end without it
# (600,000 results) before it opens the session again: its own waits come
# to some seven minutes at most.  Under the sanitizers, four tests at once
# on two cores, the cases of a 3 s limit took up to 120 s (the shortest
# limit is now 5 s), and the shipped
# default's (60 s) more.  They start first (a cost above the others'), so
# that the run of every test does not end waiting on one of them alone.
foreach(_zt_case
    "OneMode/VanishedEditorAtTheDefault.AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf/Multi"
    "BothModes/VanishedEditor.AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf/Mono"
    "BothModes/VanishedEditor.AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf/Multi"
    "BothModes/VanishedEditor.AnEditorThatTakesNothingOfAnAnswerAllWrittenIsLetGo/Mono"
    "BothModes/VanishedEditor.AnEditorThatTakesNothingOfAnAnswerAllWrittenIsLetGo/Multi")
  set_tests_properties("${_zt_case}" PROPERTIES TIMEOUT 480 COST 1000)
endforeach()

# The tables of an answer that outlives its editor run their rows at once,
# some of 200,000 results stored and replayed: under the sanitizers on two
# loaded cores they take minutes, within their own bound of 400 s.
foreach(_zt_case VanishedMono VanishedMulti KilledMono KilledMulti)
  set_tests_properties("Tables/AnswerOutlivesItsEditor.KeptAndReplayedWholeUnlessTheEditorHadItAll/${_zt_case}"
    PROPERTIES TIMEOUT 480 COST 1000)
endforeach()
