# What every target of the project's own code gets: the warning flags as errors and, where
# asked for, unity builds. Applied once at the end of the top CMakeLists.txt, after every area has
# defined its targets, so a target added anywhere in the tree needs nothing of its own. A target
# built from code that is not ours is left out with quorvane_mark_not_ours().

# JUCE's module headers take most of the time of compiling one of our sources. A unity build
# compiles a few sources of a target as one, so those headers are read once for them: far less
# work for a one-off build of the whole tree (CI on a small machine), more for a small change.
# The first configure takes the default from the environment variable QUORVANE_UNITY_BUILD.
set(unityDefault OFF)
if(DEFINED ENV{QUORVANE_UNITY_BUILD})
    set(unityDefault $ENV{QUORVANE_UNITY_BUILD})
endif()
option(QUORVANE_UNITY_BUILD "Compile the project's sources a few at a time as one" ${unityDefault})

# Tests join the batches too, so the helpers in a source's anonymous namespace need names its
# neighbours do not use. gcc warns about a class holding a type of an anonymous namespace from
# an included file, which in a batch is every source but the first: that warning is off. A
# target that sets UNITY_BUILD itself keeps its choice.
function(quorvane_add_unity_build target)
    get_target_property(chosen ${target} UNITY_BUILD)
    if(QUORVANE_UNITY_BUILD AND chosen STREQUAL "chosen-NOTFOUND")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

# quorvane_mark_not_ours(<targets...>)
function(quorvane_mark_not_ours)
    set_target_properties(${ARGN} PROPERTIES QUORVANE_NOT_OURS ON)
endfunction()

function(_quorvane_configure_own_targets_in directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(notOurs ${target} QUORVANE_NOT_OURS)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           AND NOT notOurs)
            quorvane_add_warning_flags(${target})
            quorvane_add_unity_build(${target})
        endif()
    endforeach()

    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _quorvane_configure_own_targets_in("${subdirectory}")
    endforeach()
endfunction()

function(quorvane_configure_own_targets)
    _quorvane_configure_own_targets_in("${PROJECT_SOURCE_DIR}")
endfunction()
