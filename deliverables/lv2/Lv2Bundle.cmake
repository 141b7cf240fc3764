# The LV2 bundle as we ship it: libVorl.so exports the two LV2 entry points and nothing else, and
# the description JUCE writes after each link is put right by FixTurtle.cmake, which runs next.
set(_vorl_lv2_dir ${CMAKE_CURRENT_LIST_DIR})

# Hidden visibility does not reach the standard library's templates that our code instantiates;
# the version script keeps those inside too.
target_link_options(Vorl_LV2 PRIVATE -Wl,--version-script=${_vorl_lv2_dir}/exports.map)

# JUCE writes the .ttl files in a post-build step of its own when the library is linked; a change
# to our script or the export list links again, so the files are always written and then fixed.
set_property(TARGET Vorl_LV2 APPEND PROPERTY LINK_DEPENDS
    ${_vorl_lv2_dir}/exports.map ${_vorl_lv2_dir}/FixTurtle.cmake)
add_custom_command(TARGET Vorl_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=$<TARGET_FILE_DIR:Vorl_LV2> -DPLUGIN_URI=${VORL_LV2_URI}
        -P ${_vorl_lv2_dir}/FixTurtle.cmake
    VERBATIM)
unset(_vorl_lv2_dir)
