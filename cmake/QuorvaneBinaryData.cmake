# quorvane_add_binary_data(<target> [NAMESPACE <name>] [HEADER_NAME <file>] SOURCES <files...>)
#
# A static library with the files embedded by JUCE's binary-data tool, as JUCE's own
# juce_add_binary_data makes it, with two differences: the tool's input list is rewritten only
# when the list changes, so that an unchanged tree rebuilds nothing at the next configure, and
# the tables are made again when one of the files changes. The generated code is not ours and
# compiles without our warning flags.

# quorvane_write_if_changed(<file> <content>): leaves the file and its time alone when it
# already holds the content, so that nothing depending on it is rebuilt.
function(quorvane_write_if_changed file content)
    if(EXISTS "${file}")
        file(READ "${file}" current)
        if(current STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${file}" "${content}")
endfunction()

function(quorvane_add_binary_data target)
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "quorvane_add_binary_data(${target}): SOURCES is required")
    endif()
    if(NOT ARG_NAMESPACE)
        set(ARG_NAMESPACE BinaryData)
    endif()
    if(NOT ARG_HEADER_NAME)
        set(ARG_HEADER_NAME BinaryData.h)
    endif()

    set(folder "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode")
    file(MAKE_DIRECTORY "${folder}")

    set(inputs "")
    set(files "")
    set(outputs "")
    set(index 0)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        if(NOT EXISTS "${source}")
            message(FATAL_ERROR "quorvane_add_binary_data(${target}): ${source} does not exist")
        endif()
        string(APPEND inputs "${source}\n")
        list(APPEND files "${source}")
        math(EXPR index "${index} + 1")
        list(APPEND outputs "${folder}/BinaryData${index}.cpp")
    endforeach()
    list(APPEND outputs "${folder}/${ARG_HEADER_NAME}")

    set(inputList "${folder}/input_file_list")
    quorvane_write_if_changed("${inputList}" "${inputs}")

    add_custom_command(OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${folder}" "${inputList}"
        DEPENDS "${inputList}" ${files}
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        VERBATIM)

    add_library(${target} STATIC ${outputs})
    target_include_directories(${target} INTERFACE "${folder}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(ARG_HEADER_NAME STREQUAL "BinaryData.h")
        target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    endif()
    quorvane_mark_not_ours(${target})
endfunction()
