# quorvane_add_installer_resources(<target>
#     MANIFEST <xml>
#     [PAYLOAD_DIR <folder>]                        files to carry, kept with their folders
#     [PAYLOAD_PROGRAMS <stored name> <target> ...] programs of this build, stored under a name
#     [STRIP_PROGRAMS]                              strip those programs' symbols first
#     [CHUNK_SIZE <bytes>]                          size of the payload pieces (8 MiB)
#     [CHUNK_COUNT <n>]                             or: cut the payload into n pieces
#     [NO_ASSETS])                                  leave out the pictures, icon and licence
#
# Builds the resource table of one installer variant as a static library <target>: at build
# time the payload files are zipped, the zip is cut into "Payload.zip.zepChunk<n>" pieces, and
# JUCE's binary-data tool turns the assets, the manifest (as "Manifest.xml") and the pieces into
# one table in namespace BinaryData (header "InstallerResources.h"); the library also defines
# getEmbeddedResourceTable() (InstallerResourceTable.h). Tests use it to build small installers
# of their own.

function(quorvane_add_installer_resources target)
    set(QUORVANE_INSTALLER_CMAKE_DIR ${PROJECT_SOURCE_DIR}/cmake)
    set(QUORVANE_INSTALLER_ASSETS_DIR ${PROJECT_SOURCE_DIR}/installer/resources/assets)

    # The table's order: the manifest goes in as the third resource, the payload pieces last.
    set(QUORVANE_INSTALLER_ASSETS_BEFORE_MANIFEST
        "DestChoose_Hover.svg"
        "DestChoose_Normal.svg")
    set(QUORVANE_INSTALLER_ASSETS_AFTER_MANIFEST
        "BackgroundGradient.png"
        "Close_Hover.svg"
        "Close_Normal.svg"
        "EULA.pdf"
        "Icon check.svg"
        "Icon error-outline.svg"
        "Installer_Icon_512.png"
        "Installer_Icon_1024.png"
        "Loading_Arrow.svg"
        "Loading_Dots.svg"
        "registry.ico"
        "WindowsSecurityIcon.svg"
        "ZEP_46.png")

    cmake_parse_arguments(ARG "STRIP_PROGRAMS;NO_ASSETS" "MANIFEST;PAYLOAD_DIR;CHUNK_SIZE;CHUNK_COUNT" "PAYLOAD_PROGRAMS" ${ARGN})

    if(NOT ARG_MANIFEST)
        message(FATAL_ERROR "quorvane_add_installer_resources: MANIFEST is required")
    endif()
    if(NOT ARG_CHUNK_SIZE)
        set(ARG_CHUNK_SIZE 8388608)
    endif()

    get_filename_component(manifest "${ARG_MANIFEST}" ABSOLUTE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(depends "${manifest}" "${QUORVANE_INSTALLER_CMAKE_DIR}/QuorvaneInstallerPack.cmake")

    # Asset names hold blanks, so they travel to the build step in a list file.
    set(assetLines "")
    if(NOT ARG_NO_ASSETS)
        foreach(name IN LISTS QUORVANE_INSTALLER_ASSETS_BEFORE_MANIFEST)
            string(APPEND assetLines "${QUORVANE_INSTALLER_ASSETS_DIR}/${name}\n")
            list(APPEND depends "${QUORVANE_INSTALLER_ASSETS_DIR}/${name}")
        endforeach()
    endif()
    string(APPEND assetLines "MANIFEST\n")
    if(NOT ARG_NO_ASSETS)
        foreach(name IN LISTS QUORVANE_INSTALLER_ASSETS_AFTER_MANIFEST)
            string(APPEND assetLines "${QUORVANE_INSTALLER_ASSETS_DIR}/${name}\n")
            list(APPEND depends "${QUORVANE_INSTALLER_ASSETS_DIR}/${name}")
        endforeach()
    endif()
    quorvane_write_if_changed("${out}/assets.txt" "${assetLines}")

    set(payloadDir "")
    if(ARG_PAYLOAD_DIR)
        get_filename_component(payloadDir "${ARG_PAYLOAD_DIR}" ABSOLUTE)
        file(GLOB_RECURSE payloadFiles CONFIGURE_DEPENDS LIST_DIRECTORIES false "${payloadDir}/*")
        list(APPEND depends ${payloadFiles})
    endif()

    set(programLines "")
    set(programs ${ARG_PAYLOAD_PROGRAMS})
    while(programs)
        list(POP_FRONT programs storedName programTarget)
        string(APPEND programLines "${storedName}|$<TARGET_FILE:${programTarget}>\n")
        list(APPEND depends ${programTarget})
    endwhile()
    file(GENERATE OUTPUT "${out}/programs.txt" CONTENT "${programLines}")

    set(strip "")
    if(ARG_STRIP_PROGRAMS AND CMAKE_STRIP)
        set(strip "${CMAKE_STRIP}")
    endif()

    add_custom_command(
        OUTPUT "${out}/InstallerResources.h" "${out}/InstallerResources.cpp"
        COMMAND ${CMAKE_COMMAND}
            "-DOUT=${out}"
            "-DMANIFEST=${manifest}"
            "-DPAYLOAD_DIR=${payloadDir}"
            "-DCHUNK_SIZE=${ARG_CHUNK_SIZE}"
            "-DCHUNK_COUNT=${ARG_CHUNK_COUNT}"
            "-DSTRIP=${strip}"
            "-DJUCEAIDE=$<TARGET_FILE:juce::juceaide>"
            -P "${QUORVANE_INSTALLER_CMAKE_DIR}/QuorvaneInstallerPack.cmake"
        DEPENDS ${depends} "${out}/assets.txt" "${out}/programs.txt"
        COMMENT "Packing the installer resources of ${target}"
        VERBATIM)

    add_library(${target} STATIC
        "${out}/InstallerResources.cpp"
        "${PROJECT_SOURCE_DIR}/installer/resources/EmbeddedResourceTable.cpp")
    target_include_directories(${target} PUBLIC "${out}" "${PROJECT_SOURCE_DIR}/installer/resources")
    target_link_libraries(${target} PUBLIC juce_modules)
    # The generated table is JUCE's tool's code, not ours: its warnings are not ours to fix.
    set_source_files_properties("${out}/InstallerResources.cpp" PROPERTIES COMPILE_OPTIONS "-w")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
