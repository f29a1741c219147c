# Installing the game: an FHS layout under the prefix, relocatable (the game finds its data from
# its own location), with the desktop entry, the icon theme, AppStream metadata and a man page.
include(GNUInstallDirs)

set(RB_INSTALL_DATA "${CMAKE_INSTALL_DATADIR}/ridgeback")
# The data folder as seen from the binary's folder, so a moved prefix still finds it.
file(RELATIVE_PATH rb_data_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${RB_INSTALL_DATA}")
target_compile_definitions(ridgeback PRIVATE RB_DATA_FROM_BIN="${rb_data_from_bin}")

# The man page is the --help text set as a page, rebuilt whenever the binary is.
set(rb_man "${CMAKE_BINARY_DIR}/desktop/ridgeback.6")
add_custom_command(
  OUTPUT "${rb_man}"
  COMMAND ${CMAKE_COMMAND} -DRIDGEBACK=$<TARGET_FILE:ridgeback> -DOUT=${rb_man} -DVERSION=${PROJECT_VERSION}
          -P "${CMAKE_SOURCE_DIR}/cmake/manpage.cmake"
  DEPENDS ridgeback "${CMAKE_SOURCE_DIR}/cmake/manpage.cmake"
  COMMENT "Writing the man page from --help"
  VERBATIM)
add_custom_target(rb_manpage ALL DEPENDS "${rb_man}")

configure_file("${CMAKE_SOURCE_DIR}/dist/ridgeback.desktop.in" "${CMAKE_BINARY_DIR}/desktop/ridgeback.desktop" @ONLY)
string(TIMESTAMP rb_release_date "%Y-%m-%d" UTC)
configure_file("${CMAKE_SOURCE_DIR}/dist/ridgeback.metainfo.xml.in" "${CMAKE_BINARY_DIR}/desktop/ridgeback.metainfo.xml" @ONLY)

install(TARGETS ridgeback RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Hand-written assets (scene bases are build inputs only) and everything the generators wrote.
install(DIRECTORY "${RB_ASSET_DIR}/" DESTINATION "${RB_INSTALL_DATA}/assets"
        PATTERN "*.base.json" EXCLUDE PATTERN "vehicles" EXCLUDE)
install(DIRECTORY "${RB_GENERATED_DIR}/" DESTINATION "${RB_INSTALL_DATA}/generated"
        PATTERN ".*" EXCLUDE PATTERN "*_preview.png" EXCLUDE)
install(FILES "${CMAKE_BINARY_DIR}/desktop/ridgeback.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_BINARY_DIR}/desktop/ridgeback.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY "${RB_ICON_DIR}/hicolor" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES "${rb_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")

if(RB_BUILD_TESTS)
  # Installs into a fresh prefix and plays a short script with the installed binary from elsewhere.
  add_test(NAME install.relocatable
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_BINARY_DIR}/install-test
            -DVERSION=${PROJECT_VERSION} -DSCRIPT=${CMAKE_SOURCE_DIR}/tests/install/installed.script
            -P "${CMAKE_SOURCE_DIR}/tests/install/install_test.cmake")
  set_tests_properties(install.relocatable PROPERTIES TIMEOUT 300 ENVIRONMENT "SDL_AUDIODRIVER=dummy")
endif()
