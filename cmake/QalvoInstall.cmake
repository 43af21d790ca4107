# Install rules (cmake --install) and the Debian package made from them (cpack).
# The usual layout: programs in bin/, the pass-through library in the library
# folder and its header in include/qalvo32/, the table files and images in
# share/qalvo-suite/, menu entries and their icons where desktops look, man
# pages, the licence, and the udev rule of the logger's port where udev looks.
include(GNUInstallDirs)

# The FULL_ forms take absolute folders as given (-DCMAKE_INSTALL_DATADIR=/usr/share).
set(QALVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qalvo-suite)
set(QALVO_INSTALL_FULL_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/qalvo-suite)
set(QALVO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qalvo-suite)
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

# The set-up step lies beside the programs in the build folder too, so that
# start-up's message can name it by its path there as well.
configure_file(${PROJECT_SOURCE_DIR}/scripts/ensure-settings.sh ${PROJECT_BINARY_DIR}/qalvosuite-setup COPYONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(program qalvosuite qalvosuite-tray lumtar qalvo-logger-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The programs never create their settings file; as an installer makes the
# registry key on Windows, this does (the menu entry starts the program
# through it).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/ensure-settings.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME qalvosuite-setup)
# libqalvo32.so.1 and the link libqalvo32.so that -lqalvo32 finds.
install(TARGETS qalvo32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/passthru/j2534.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qalvo32)
# A host linked with -lqalvo32 finds the library through the linker's cache:
# an install into the system (no DESTDIR, not a package's staging folder)
# brings the cache up to date.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
    find_program(qalvo_ldconfig ldconfig PATHS /sbin /usr/sbin)
    if(qalvo_ldconfig)
      execute_process(COMMAND \${qalvo_ldconfig} RESULT_VARIABLE qalvo_ldconfig_status OUTPUT_QUIET ERROR_QUIET)
      if(NOT qalvo_ldconfig_status EQUAL 0)
        message(STATUS \"ldconfig could not update the linker's cache (not root?): see README, Install\")
      endif()
    endif()
  endif()")

# The table files and images that the build makes in its data folder.
get_property(qalvo_data_files GLOBAL PROPERTY QALVO_DATA_FILES)
install(FILES ${qalvo_data_files} DESTINATION ${QALVO_INSTALL_DATADIR})

set(linux_dir ${PROJECT_SOURCE_DIR}/data/linux)
install(FILES ${linux_dir}/${QALVO_UDEV_RULE} DESTINATION ${QALVO_UDEV_RULES_DIR})

# Man pages, compressed as Debian wants them; the licence; the change log.
set(man_pages)
foreach(page qalvosuite qalvosuite-tray lumtar qalvo-logger-sim qalvosuite-setup)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${linux_dir}/man/${page}.1 ${gz}
    DEPENDS ${linux_dir}/man/${page}.1
    VERBATIM)
  list(APPEND man_pages ${gz})
endforeach()
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${linux_dir}/debian/changelog ${changelog}
  DEPENDS ${linux_dir}/debian/changelog
  VERBATIM)
add_custom_target(qalvo_docs ALL DEPENDS ${man_pages} ${changelog})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${linux_dir}/debian/copyright ${changelog} DESTINATION ${QALVO_INSTALL_DOCDIR})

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
set(QALVO_PACKAGE_MAINTAINER "Qalvo LLC <support@qalvo.example>" CACHE STRING
  "Maintainer of the Debian package: a name and an e-mail address")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qalvo-suite)
set(CPACK_PACKAGE_VENDOR "Qalvo LLC")
set(CPACK_PACKAGE_CONTACT "${QALVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop software for the Qalvo vehicle data logger")
set(CPACK_PACKAGE_DESCRIPTION
  "QalvoSuite sets up the logger, scans live data and converts recordings to CSV;
Lumtar is a serial terminal for the logger; libqalvo32 is a J2534 pass-through
library over the logger's serial link; qalvo-logger-sim simulates a logger.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger brings the linker's cache up to date. CPack writes
# maintainer scripts of its own that call ldconfig as well (twice then)
# unless the package brings its own: ours only let udev follow the rule.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${linux_dir}/debian/triggers ${linux_dir}/debian/postinst ${linux_dir}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# scantool carries the long trouble-code description table that the live scan tool reads.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, scantool")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
