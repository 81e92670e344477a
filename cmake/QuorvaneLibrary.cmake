# quorvane_add_library(<name> SOURCES <files...> LIBS <targets...> [INCLUDE_DIRS <dirs...>])
#
# One static library of an area. Its folder (and any INCLUDE_DIRS) is its public include
# folder, so headers are included by file name; LIBS are public dependencies.

function(quorvane_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDE_DIRS" ${ARGN})

    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()
