# The About panel opens the maker's address in the desktop's browser, and JUCE hands that address
# to a shell command line. Only a plain https address of URL characters gets into the build: no
# quotes, backslashes, dollar signs, backticks or spaces, nothing a shell would read as more than
# one word.
function(vorl_check_maker_url url)
    if(NOT url MATCHES "^https://[-A-Za-z0-9._~:/?#@!&()*+,;=%]+$")
        message(FATAL_ERROR "The maker's address must be a plain https:// address: '${url}'")
    endif()
endfunction()

# Run as a script (cmake -DVORL_MAKER_URL=... -P CheckMakerUrl.cmake), it checks one address.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    vorl_check_maker_url("${VORL_MAKER_URL}")
endif()
