# Warnings for our own code only: JUCE's sources are compiled with JUCE's own settings.
option(VORL_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" OFF)

set(VORL_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # JUCE's headers are not ours to fix: seen as system headers, they raise no warnings here.
    -isystem ${JUCE_MODULES_DIR})

# Applies our warnings to the given source files (so JUCE's modules in the same target keep theirs).
function(vorl_warn_sources)
    set(flags ${VORL_WARNING_FLAGS})
    if(VORL_WARNINGS_AS_ERRORS)
        list(APPEND flags -Werror)
    endif()
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${flags})
endfunction()

# Applies our warnings to every source of a target that holds only our code.
function(vorl_warn_target target)
    target_compile_options(${target} PRIVATE ${VORL_WARNING_FLAGS} $<$<BOOL:${VORL_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
