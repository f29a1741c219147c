# Installs the build into a fresh prefix, checks the desktop files are in their FHS places, then
# runs the installed binary headless from an unrelated folder with its own home: it must find its
# data from its own location, report CMake's version and play a short script.
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(elsewhere "${WORK}/elsewhere")
file(MAKE_DIRECTORY "${elsewhere}" "${WORK}/home")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}" OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install exited with ${rc}")
endif()

foreach(f bin/ridgeback share/applications/ridgeback.desktop share/metainfo/ridgeback.metainfo.xml
          share/icons/hicolor/16x16/apps/ridgeback.png share/icons/hicolor/48x48/apps/ridgeback.png
          share/icons/hicolor/256x256/apps/ridgeback.png share/man/man6/ridgeback.6
          share/ridgeback/assets/scenes/build.json share/ridgeback/generated/scenes/garage.json)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "the install lacks ${f}")
  endif()
endforeach()

find_program(DESKTOP_VALIDATE desktop-file-validate)
if(DESKTOP_VALIDATE)
  execute_process(COMMAND ${DESKTOP_VALIDATE} "${prefix}/share/applications/ridgeback.desktop" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the desktop entry does not validate")
  endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic "${prefix}/share/metainfo/ridgeback.metainfo.xml"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  # Pedantic hints are shown; only errors and warnings fail. The game has no domain of its own to
  # build a reverse-DNS id from, so the plain id's warning is expected.
  string(REGEX REPLACE "W: [^\n]*cid-desktopapp-is-not-rdns[^\n]*" "" out "${out}")
  if(out MATCHES "(^|\n)[EW]:")
    message(FATAL_ERROR "the AppStream metadata does not validate:\n${out}")
  endif()
endif()

# Moving the prefix must not matter: the binary looks for its data next to itself.
file(RENAME "${prefix}" "${WORK}/moved")
set(bin "${WORK}/moved/bin/ridgeback")
set(env ${CMAKE_COMMAND} -E env HOME=${WORK}/home XDG_DATA_HOME=${WORK}/home/data XDG_PICTURES_DIR=${WORK}/home/pictures)

execute_process(COMMAND ${bin} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc WORKING_DIRECTORY "${elsewhere}")
if(NOT rc EQUAL 0 OR NOT version STREQUAL "ridgeback ${VERSION}\n")
  message(FATAL_ERROR "--version printed '${version}' (status ${rc}), not 'ridgeback ${VERSION}'")
endif()

execute_process(COMMAND ${env} ${bin} --headless --seed 1 --script "${SCRIPT}"
                WORKING_DIRECTORY "${elsewhere}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed game exited with ${rc}:\n${out}\n${err}")
endif()
# The store and the log land in the XDG data folder, not in the working folder.
foreach(f "${WORK}/home/data/ridgeback/prefs.sqlite" "${WORK}/home/data/ridgeback/ridgeback.log")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "the installed game did not write ${f}")
  endif()
endforeach()
file(READ "${WORK}/home/data/ridgeback/ridgeback.log" log)
if(NOT log MATCHES "assets from ${WORK}/moved/share/ridgeback/assets")
  message(FATAL_ERROR "the installed game did not take its assets from its own prefix:\n${log}")
endif()
file(GLOB strays "${elsewhere}/*")
if(strays)
  message(FATAL_ERROR "the installed game wrote into its working folder: ${strays}")
endif()
