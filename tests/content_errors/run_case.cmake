# Runs the game headless over one broken asset folder. case.cmake sets ARGS (a list), RC (the exit
# status wanted) and MESSAGE (text the one error line on stderr must hold).
include(${CASE}/case.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(script_args)
if(EXISTS ${CASE}/run.script)
  set(script_args --script ${CASE}/run.script)
endif()
execute_process(COMMAND ${RIDGEBACK} --headless --seed 1 --prefs ${WORK}/prefs.sqlite --log-file ${WORK}/ridgeback.log
                        --assets ${CASE}/assets ${ARGS} ${script_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc STREQUAL "${RC}")
  message(FATAL_ERROR "exit status ${rc}, wanted ${RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
string(FIND "${out}${err}" "${MESSAGE}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the output does not say '${MESSAGE}'\nstdout:\n${out}\nstderr:\n${err}")
endif()
# One line names what is broken; the log file holds it too.
string(REGEX MATCHALL "[^\n]*${MESSAGE_LINE_PATTERN}[^\n]*\n" lines "${err}")
list(LENGTH lines n)
if(DEFINED MESSAGE_LINE_PATTERN AND NOT n EQUAL 1)
  message(FATAL_ERROR "${n} lines on stderr match '${MESSAGE_LINE_PATTERN}', wanted one\n${err}")
endif()
