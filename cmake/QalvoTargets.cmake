# Helpers shared by the subsystem folders.

# qalvo_logic_library(name SOURCES ... LIBS ...): a static library of logic (no wx).
function(qalvo_logic_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# qalvo_view_library(name SOURCES ... LIBS ...): a static library of wx views.
function(qalvo_view_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC qalvo_wx ${L_LIBS})
endfunction()

# A test's time-out ends a test that hangs; it is no measure of speed. The
# sanitizer build runs several times slower, and more so on a busy machine.
if(QALVO_SANITIZE)
  set(QALVO_TIMEOUT_SCALE 3)
else()
  set(QALVO_TIMEOUT_SCALE 1)
endif()

# qalvo_test(name LABEL unit|serial|gui|process|wine|wine64 SOURCES ... LIBS ... [TIMEOUT s])
# GUI tests use the wx harness main and run under xvfb-run; the others use gtest_main.
# wine tests run 32-bit Windows programs: where the probe of tests/CMakeLists.txt
# (QALVO_IA32_GUARD) finds the machine cannot run 32-bit programs, they are
# reported skipped with the reason. wine64 tests run 64-bit ones, everywhere.
function(qalvo_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${QALVO_TIMEOUT_SCALE}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qalvo_test_support)
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE qalvo_gui_harness)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    # xvfb-run -a races when two start at once.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  elseif(T_LABEL STREQUAL "wine" AND QALVO_IA32_GUARD)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${QALVO_IA32_GUARD} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 FIXTURES_REQUIRED ia32_probe)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QALVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};QALVO_BINARY_DIR=${PROJECT_BINARY_DIR};QALVO_DATA_DIR=${QALVO_DATA_DIR}")
endfunction()

# qalvo_glob_tests(LIBS ...): one test program per *Test.cpp in the current
# folder, labelled by its name: *GuiTest.cpp gui, *SerialTest.cpp serial,
# *ProcessTest.cpp process, *Wine64Test.cpp wine64, *WineTest.cpp wine, any
# other *Test.cpp unit.
function(qalvo_glob_tests)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(label unit)
    if(base MATCHES "GuiTest$")
      set(label gui)
      if(NOT QALVO_WITH_GUI)
        continue()
      endif()
    elseif(base MATCHES "SerialTest$")
      set(label serial)
    elseif(base MATCHES "ProcessTest$")
      set(label process)
    elseif(base MATCHES "Wine64Test$")
      set(label wine64)
    elseif(base MATCHES "WineTest$")
      set(label wine)
    endif()
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake ${base})
    string(TOLOWER ${snake} snake)
    qalvo_test(${snake} LABEL ${label} SOURCES ${src} LIBS ${G_LIBS})
  endforeach()
endfunction()

# qalvo_test_runs_suite(test): the test program starts the built qalvosuite,
# whose path it gets as QALVO_SUITE_PROGRAM.
function(qalvo_test_runs_suite test)
  if(TARGET ${test} AND TARGET qalvosuite)
    target_compile_definitions(${test} PRIVATE QALVO_SUITE_PROGRAM="$<TARGET_FILE:qalvosuite>")
    add_dependencies(${test} qalvosuite)
  endif()
endfunction()

# qalvo_benchmark(name SOURCES ... LIBS ...): a Google Benchmark program that
# is run by hand for measured figures, not by CTest. Skipped without the library.
function(qalvo_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  endif()
endfunction()
