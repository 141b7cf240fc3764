// Draws every embedded picture of Vorl at 1x, 2x and 3x, writes the JSON files beside them, and a
// contact sheet for review. Run it from the repository root after changing the art:
//     build/art/tool/vorl_art_tool art
#include "Pictures.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vorl_art_tool <art folder> [contact sheet file]\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! vorl::art::writeAll (folder))
    {
        std::cerr << "could not write the art into " << folder.getFullPathName() << "\n";
        return 1;
    }
    const auto sheetFile = argc > 2 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])
                                    : folder.getChildFile ("contact-sheet.png");
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        juce::PNGImageFormat().writeImageToStream (vorl::art::contactSheet(), out);
    }
    if (! sheetFile.replaceWithData (bytes.getData(), bytes.getSize()))
    {
        std::cerr << "could not write " << sheetFile.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
