# JUCE from Debian's juce-modules-source, and the codecs Debian strips from it.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE is built to use the system's copies of these instead of its bundled ones.
pkg_check_modules(VORL_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    libpng libjpeg zlib flac ogg vorbis vorbisenc vorbisfile)
