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

# qalvo_test(name LABEL unit|serial|gui|process|wine SOURCES ... LIBS ... [TIMEOUT s])
# GUI tests use the wx harness main and run under xvfb-run; the others use gtest_main.
function(qalvo_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qalvo_test_support)
  if(T_LABEL STREQUAL "gui")
    target_link_libraries(${name} PRIVATE qalvo_gui_harness)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    # xvfb-run -a races when two start at once.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QALVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};QALVO_BINARY_DIR=${PROJECT_BINARY_DIR};QALVO_DATA_DIR=${QALVO_DATA_DIR}")
endfunction()
