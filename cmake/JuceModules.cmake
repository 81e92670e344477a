# Compiles the JUCE modules once into one static library that every program, test and
# benchmark links, instead of once per executable.

add_library(juce_modules STATIC)

# Debian's JUCE leaves out its bundled image and compression code and uses the system's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

target_link_libraries(juce_modules
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        PkgConfig::JUCE_SYSTEM_LIBS
        juce::juce_recommended_config_flags)

# JUCE's units are not ours to fix: they compile without warnings (ours get theirs in
# cmake/QuorvaneWarnings.cmake).
target_compile_options(juce_modules PRIVATE -w)

# One configuration for every binary: JUCE's classes change shape with these flags.
# JUCE_USE_XRENDER lets JUCE find a compositing manager and a 32-bit visual with an alpha
# channel; without it every window's background is made opaque, and the tray's rounded windows
# show black corners wherever a compositor runs. JUCE asks XRender only which formats and
# visuals there are (at start and when a window's background is set) and still draws all
# itself, so an idle program costs no more.
target_compile_definitions(juce_modules
    PUBLIC
        JUCE_USE_XRENDER=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_ALSA=1
        JUCE_JACK=0)

# The module targets are interface libraries: their sources compile here, and only their
# include paths and definitions pass on to whoever links juce_modules. The include paths are
# system folders there, so that warnings raised inside JUCE's headers never fail our build.
target_include_directories(juce_modules SYSTEM
    INTERFACE $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(juce_modules
    INTERFACE $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)

set_target_properties(juce_modules PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN OFF)
