# Helpers shared by every folder.

# veredod_add_test(<name> SOURCES <files...> LIBS <targets...> [X11] [RESOURCES] [TIMEOUT s])
# One QtTest executable per subsystem, run by CTest. Widgets run offscreen unless the
# test asks for a real X server (X11), which the test command provides through Xvfb.
function(veredod_add_test name)
  cmake_parse_arguments(T "X11;RESOURCES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  if(T_RESOURCES)
    target_link_libraries(${name} PRIVATE veredod_resources)
  endif()
  target_compile_definitions(${name} PRIVATE
    VEREDOD_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    VEREDOD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VEREDOD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_LOGGING_RULES=qt.qpa.*=false")
  if(T_X11)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(VEREDOD_SANITIZE)
    # Qt and fontconfig keep a few process-lifetime allocations.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=0"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_X11)
    set_tests_properties(${name} PROPERTIES LABELS x11)
  endif()
endfunction()

# veredod_add_library(<name> <sources...> LIBS <targets...>)
function(veredod_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()
