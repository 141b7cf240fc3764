# JUCE from Debian's juce-modules-source, and the codecs Debian strips from it.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE is built to use the system's copies of these instead of its bundled ones.
pkg_check_modules(VORL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    libpng libjpeg zlib flac ogg vorbis vorbisenc vorbisfile)

# libdeflate inflates the kit's pictures several times faster than zlib, which is most of the wait
# before an editor first shows. Debian's static archive is position-independent, so it goes into
# the plug-ins whole, kept private, and hosts' machines need no extra shared library.
find_path(VORL_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(VORL_LIBDEFLATE_LIBRARY NAMES libdeflate.a REQUIRED)
add_library(vorl_libdeflate STATIC IMPORTED)
set_target_properties(vorl_libdeflate PROPERTIES
    IMPORTED_LOCATION ${VORL_LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${VORL_LIBDEFLATE_INCLUDE_DIR}
    INTERFACE_LINK_OPTIONS "LINKER:--exclude-libs,libdeflate.a")
