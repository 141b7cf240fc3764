# JUCE's modules compiled once, into a static library of their own that every part of Vorl links:
# the kit, the product, the art tool, the deliverables, the tests and the benchmarks.
#
# JUCE's modules are interface libraries that compile their sources into whoever links them. Linked
# privately here, their sources land in this library only; their include paths and definitions are
# passed on below, so that everything that links vorl_juce sees JUCE configured exactly as it was
# compiled.
add_library(vorl_juce STATIC)
target_link_libraries(vorl_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::VORL_SYSTEM_CODECS
        juce::juce_recommended_config_flags)
target_compile_definitions(vorl_juce
    PUBLIC
        # The system makes no web requests and shows no web pages.
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
target_include_directories(vorl_juce INTERFACE $<TARGET_PROPERTY:vorl_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vorl_juce INTERFACE $<TARGET_PROPERTY:vorl_juce,COMPILE_DEFINITIONS>)
