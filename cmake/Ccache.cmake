# Rebuilds in CI and on a fresh clone are mostly cache hits.
find_program(VORL_CCACHE ccache)
if(VORL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${VORL_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VORL_CCACHE}")
endif()
