# Runs one console scenario with its own empty settings store and log. A file beside the script with
# the same name and the extension .restart runs next, as the game started again on the same store.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REGEX REPLACE "\\.script$" ".restart" RESTART ${SCRIPT})
set(parts ${SCRIPT})
if(EXISTS ${RESTART})
  list(APPEND parts ${RESTART})
endif()
foreach(part ${parts})
  execute_process(COMMAND ${RIDGEBACK} --headless --seed 1 --prefs ${WORK}/prefs.sqlite --log-file ${WORK}/ridgeback.log
                          --script ${part}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scenario ${part} exited with ${rc}")
  endif()
endforeach()
