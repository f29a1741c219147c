# Runs one console script in a window on a virtual X display, with its own settings store and log.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x720x24"
                        ${RIDGEBACK} --seed 1 --prefs ${WORK}/prefs.sqlite --log-file ${WORK}/ridgeback.log --script ${SCRIPT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} in a window exited with ${rc}:\n${out}\n${err}")
endif()
