# Install rules (cmake --install) and the Debian package made from them (cpack).
# The usual layout: programs in bin/, the pass-through library in the library
# folder and its header in include/, the table files and images in
# share/qalvo-suite/, menu entries and their icons where desktops look, and
# the udev rule of the logger's port where udev looks.
include(GNUInstallDirs)

set(QALVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qalvo-suite)
set(QALVO_INSTALL_FULL_DATADIR ${CMAKE_INSTALL_PREFIX}/${QALVO_INSTALL_DATADIR})
# udev reads lib/udev/rules.d below /usr and /usr/local, not below other
# prefixes (see README: Install).
set(QALVO_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
  "Folder of the udev rule for the logger's port, relative to the prefix unless absolute")
set(QALVO_UDEV_RULE 60-qalvo-logger.rules)
if(IS_ABSOLUTE ${QALVO_UDEV_RULES_DIR})
  set(QALVO_UDEV_RULE_FULL_PATH ${QALVO_UDEV_RULES_DIR}/${QALVO_UDEV_RULE})
else()
  set(QALVO_UDEV_RULE_FULL_PATH ${CMAKE_INSTALL_PREFIX}/${QALVO_UDEV_RULES_DIR}/${QALVO_UDEV_RULE})
endif()

# The programs find the data folder from their own place, so that the
# installed tree can move as a whole (DESTDIR, a package's root).
file(RELATIVE_PATH qalvo_data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${QALVO_INSTALL_FULL_DATADIR})
target_compile_definitions(qalvo_platform PRIVATE QALVO_DATA_FROM_BIN="${qalvo_data_from_bin}")

foreach(program qalvosuite lumtar qalvo-logger-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The programs never create their settings file; as an installer makes the
# registry key on Windows, each user runs this once.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/ensure-settings.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME qalvosuite-setup)
install(TARGETS qalvo32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/passthru/j2534.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The table files and images that the build makes in its data folder.
get_property(qalvo_data_files GLOBAL PROPERTY QALVO_DATA_FILES)
install(FILES ${qalvo_data_files} DESTINATION ${QALVO_INSTALL_DATADIR})

set(linux_dir ${PROJECT_SOURCE_DIR}/data/linux)
install(FILES ${linux_dir}/${QALVO_UDEV_RULE} DESTINATION ${QALVO_UDEV_RULES_DIR})

if(QALVO_WITH_GUI)
  set(QALVO_INSTALL_FULL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  foreach(entry qalvosuite lumtar)
    configure_file(${linux_dir}/${entry}.desktop.in ${PROJECT_BINARY_DIR}/desktop/${entry}.desktop @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/desktop/${entry}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${linux_dir}/${entry}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endforeach()
  # Starting the tray program at login is the user's choice: the entry waits
  # here to be copied into ~/.config/autostart.
  install(FILES ${PROJECT_BINARY_DIR}/desktop/qalvosuite.desktop DESTINATION ${QALVO_INSTALL_DATADIR}/autostart)
endif()

# scripts/package.sh configures with the prefix /usr and runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qalvo-suite)
set(CPACK_PACKAGE_VENDOR "Qalvo LLC")
set(CPACK_PACKAGE_CONTACT "Qalvo LLC")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop software for the Qalvo vehicle data logger")
set(CPACK_PACKAGE_DESCRIPTION
  "QalvoSuite sets up the logger, scans live data and converts recordings to CSV;
Lumtar is a serial terminal for the logger; libqalvo32 is a J2534 pass-through
library over the logger's serial link; qalvo-logger-sim simulates a logger.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# scantool carries the long trouble-code description table that the live scan tool reads.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, scantool")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
