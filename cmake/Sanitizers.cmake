# One sanitizer for the whole build, JUCE included, so that what is checked is what ships.
set(VORL_SANITIZER "" CACHE STRING "Sanitizer for the whole build: thread, address, undefined or empty")

if(VORL_SANITIZER)
    add_compile_options(-fsanitize=${VORL_SANITIZER} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${VORL_SANITIZER})
endif()
