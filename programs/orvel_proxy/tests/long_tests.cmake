# Read by CTest after the front end's test cases are found: the cases that
# wait out a shipped default, with the bound they need on a loaded machine.
#
# The send time limit's default is 60 s: the case waits it out once the
# editor's buffers are full, then waits for the session's answer to end
# without the editor (600,000 results) before it opens the session again.
# Under the sanitizers, four tests at once on two cores, that took more
# than 120 s.
set(_zt_default_send_limit
  "OneMode/VanishedEditorAtTheDefault.AnEditorThatStopsReadingIsLetGoWithinTheLimitAndAHalf/Multi")
set_tests_properties("${_zt_default_send_limit}" PROPERTIES TIMEOUT 360)
