# quorvane_add_test(<name> SOURCES <files...> LIBS <targets...> [DISPLAY] [PROPERTIES <ctest props...>])
#
# Builds one GoogleTest executable with the shared test main and registers every test with
# ctest. DISPLAY runs the executable with a virtual display of its own (scripts/with-display.sh:
# Xvfb picks a free display number itself), only for tests that need a window. Each test has
# its own display, so display tests run in parallel like the others.

function(quorvane_add_test name)
    cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quorvane_test_support ${ARG_LIBS})

    set(discoverArgs DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    if(ARG_DISPLAY)
        find_program(XVFB Xvfb REQUIRED)
        set_target_properties(${name} PROPERTIES
            CROSSCOMPILING_EMULATOR "bash;${PROJECT_SOURCE_DIR}/scripts/with-display.sh")
    endif()
    if(NOT ARG_DISPLAY)
        # Display tests run Xvfb servers of their own meanwhile, and JUCE falls back to ":0.0"
        # when DISPLAY is unset or empty: a test without a display must not reach one of those
        # servers, which goes away when its test ends and takes the connected program with it.
        # No server ever listens on the last display number.
        list(APPEND ARG_PROPERTIES ENVIRONMENT "DISPLAY=:65535")
    endif()
    if(ARG_PROPERTIES)
        list(APPEND discoverArgs PROPERTIES ${ARG_PROPERTIES})
    endif()

    gtest_discover_tests(${name} ${discoverArgs} TEST_PREFIX "${name}.")
endfunction()
