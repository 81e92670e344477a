# quorvane_add_test(<name> SOURCES <files...> LIBS <targets...> [DISPLAY] [PROPERTIES <ctest props...>])
#
# Builds one GoogleTest executable with the shared test main and registers every test with
# ctest. DISPLAY runs the executable under "xvfb-run -a": only tests that need a window. Those
# run one at a time: xvfb-run's choice of a free display number is not safe against itself.

function(quorvane_add_test name)
    cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quorvane_test_support ${ARG_LIBS})

    set(discoverArgs DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    if(ARG_DISPLAY)
        find_program(XVFB_RUN xvfb-run REQUIRED)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${XVFB_RUN};-a")
    endif()
    if(ARG_DISPLAY)
        list(APPEND ARG_PROPERTIES RESOURCE_LOCK xvfb)
    endif()
    if(ARG_PROPERTIES)
        list(APPEND discoverArgs PROPERTIES ${ARG_PROPERTIES})
    endif()

    gtest_discover_tests(${name} ${discoverArgs} TEST_PREFIX "${name}.")
endfunction()
