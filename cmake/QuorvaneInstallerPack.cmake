# Build step of quorvane_add_installer_resources (run with cmake -P): zips the payload, cuts
# the zip into pieces and runs JUCE's binary-data tool over assets, manifest and pieces.
# Inputs: OUT, MANIFEST, PAYLOAD_DIR, CHUNK_SIZE, CHUNK_COUNT, STRIP, JUCEAIDE; OUT/assets.txt and
# OUT/programs.txt.

cmake_minimum_required(VERSION 3.22)

set(stage "${OUT}/stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/payload" "${stage}/chunks" "${stage}/generated")

# Payload: the folder's files with their folders, then the programs under their stored names.
if(PAYLOAD_DIR)
    file(COPY "${PAYLOAD_DIR}/" DESTINATION "${stage}/payload")
endif()

file(STRINGS "${OUT}/programs.txt" programs)
foreach(line IN LISTS programs)
    string(FIND "${line}" "|" bar)
    string(SUBSTRING "${line}" 0 ${bar} storedName)
    math(EXPR pathStart "${bar} + 1")
    string(SUBSTRING "${line}" ${pathStart} -1 programPath)
    file(COPY_FILE "${programPath}" "${stage}/payload/${storedName}")
    if(STRIP)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${stage}/payload/${storedName}"
            RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR "Cannot strip ${programPath}")
        endif()
    endif()
endforeach()

set(chunkFiles "")
file(GLOB_RECURSE payloadFiles LIST_DIRECTORIES false "${stage}/payload/*")
if(payloadFiles)
    execute_process(COMMAND zip -q -r -X -D "${stage}/Payload.zip" .
        WORKING_DIRECTORY "${stage}/payload" RESULT_VARIABLE zipped)
    if(NOT zipped EQUAL 0)
        message(FATAL_ERROR "Cannot zip the payload (zip exited with ${zipped})")
    endif()

    set(cutBy -b ${CHUNK_SIZE})
    if(CHUNK_COUNT)
        set(cutBy -n ${CHUNK_COUNT})
    endif()
    execute_process(COMMAND split ${cutBy} -d -a 6 "${stage}/Payload.zip" "${stage}/chunks/part."
        RESULT_VARIABLE cut)
    if(NOT cut EQUAL 0)
        message(FATAL_ERROR "Cannot cut the payload into pieces")
    endif()

    file(GLOB parts "${stage}/chunks/part.*")
    list(SORT parts)
    set(index 0)
    foreach(part IN LISTS parts)
        set(chunk "${stage}/chunks/Payload.zip.zepChunk${index}")
        file(RENAME "${part}" "${chunk}")
        list(APPEND chunkFiles "${chunk}")
        math(EXPR index "${index} + 1")
    endforeach()
endif()

# The table's inputs in order: assets with the manifest in its place, then the pieces.
file(COPY_FILE "${MANIFEST}" "${stage}/Manifest.xml")
file(STRINGS "${OUT}/assets.txt" assets)
set(inputs "")
foreach(asset IN LISTS assets)
    if(asset STREQUAL "MANIFEST")
        string(APPEND inputs "${stage}/Manifest.xml\n")
    else()
        string(APPEND inputs "${asset}\n")
    endif()
endforeach()
foreach(chunk IN LISTS chunkFiles)
    string(APPEND inputs "${chunk}\n")
endforeach()
file(WRITE "${stage}/inputs.txt" "${inputs}")

execute_process(COMMAND "${JUCEAIDE}" binarydata BinaryData InstallerResources.h
        "${stage}/generated" "${stage}/inputs.txt"
    RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
    message(FATAL_ERROR "JUCE's binary-data tool failed")
endif()

# One source of a fixed name holds the tool's numbered sources.
file(GLOB sources "${stage}/generated/BinaryData*.cpp")
set(combined "// Generated: the installer's resource table.\n")
foreach(source IN LISTS sources)
    string(APPEND combined "#include \"${source}\"\n")
endforeach()
file(WRITE "${stage}/InstallerResources.cpp" "${combined}")
file(COPY_FILE "${stage}/InstallerResources.cpp" "${OUT}/InstallerResources.cpp")
file(COPY_FILE "${stage}/generated/InstallerResources.h" "${OUT}/InstallerResources.h")
