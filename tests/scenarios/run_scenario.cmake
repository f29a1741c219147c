# Runs one console scenario with its own empty settings store and log.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${RIDGEBACK} --headless --seed 1 --prefs ${WORK}/prefs.sqlite --log-file ${WORK}/ridgeback.log
                        --script ${SCRIPT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scenario ${SCRIPT} exited with ${rc}")
endif()
