# orvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
# Builds one test executable, registers it with CTest and runs it headless
# with a fixed locale and time zone.
set(ORVO_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)
function(orvo_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORVO_TEST_BIN_DIR})
    target_link_libraries(${name} PRIVATE orvo_flags Qt5::Test ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        ORVO_BIN_DIR="${ORVO_BIN_DIR}"
        ORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(_sanitizer_env "")
    if(ORVO_SANITIZE)
        # Programs the test starts inherit these too.
        set(_sanitizer_env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;LANGUAGE=C;TZ=UTC;${_sanitizer_env};${T_ENV}")
endfunction()
