# Puts right what JUCE 7.0.5 writes into an LV2 bundle's description. Run after JUCE's own writer:
#   cmake -DBUNDLE=<dir>/Vorl.lv2 -DPLUGIN_URI=<uri> -P FixTurtle.cmake
# Running it again on fixed files changes nothing.
if(NOT IS_DIRECTORY "${BUNDLE}" OR NOT PLUGIN_URI)
    message(FATAL_ERROR "FixTurtle.cmake needs BUNDLE (the .lv2 folder) and PLUGIN_URI")
endif()

# dsp.ttl: the parameter's range comes as integer literals on a float parameter, which validators
# reject; the maintainer has an empty mailbox, which hosts show as the file's own path; and the
# class is plain lv2:Plugin. Typing the plug-in as a doap:Project as well makes its maintainer and
# release valid where they are.
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX REPLACE "(lv2:(default|minimum|maximum) -?[0-9]+)([ \t\n;,])" "\\1.0\\3" dsp "${dsp}")
string(REGEX REPLACE "\n[ \t]*foaf:mbox <> ;" "" dsp "${dsp}")
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:CompressorPlugin , doap:Project ;" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

# ui.ttl: ui:noUserResize is a feature, not extension data (the editor answers null for it anyway),
# and opts:interface is extension data, not a feature; hosts look up neither list.
file(READ "${BUNDLE}/ui.ttl" ui)
string(REGEX REPLACE "(lv2:extensionData[^;]*)\n[ \t]*ui:noUserResize ," "\\1" ui "${ui}")
string(REGEX REPLACE "(lv2:optionalFeature[^;]*)\n[ \t]*opts:interface ," "\\1" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")

# manifest.ttl: JUCE's program preset stores its program number under a property of the plug-in's
# own that nothing defines; define it beside the preset.
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "<${PLUGIN_URI}:Program>\n" defined)
if(defined EQUAL -1)
    string(APPEND manifest
        "<${PLUGIN_URI}:Program>\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:range xsd:int .\n")
    file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
endif()
