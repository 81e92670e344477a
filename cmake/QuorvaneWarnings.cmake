# Warnings for the project's own code only. JUCE's units compile quietly in juce_modules, and
# JUCE's module folders reach our targets as system include folders, so that what JUCE's
# headers raise never fails our build. Our targets get JUCE's recommended warning flags, as
# errors unless QUORVANE_WARNINGS_AS_ERRORS is OFF (see QuorvaneOwnTargets.cmake for which
# targets are ours).

option(QUORVANE_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own code" ON)

add_library(quorvane_warning_flags INTERFACE)
target_link_libraries(quorvane_warning_flags INTERFACE juce::juce_recommended_warning_flags)
if(QUORVANE_WARNINGS_AS_ERRORS)
    target_compile_options(quorvane_warning_flags INTERFACE -Werror)
endif()

function(quorvane_add_warning_flags target)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:quorvane_warning_flags,INTERFACE_COMPILE_OPTIONS>)
endfunction()
