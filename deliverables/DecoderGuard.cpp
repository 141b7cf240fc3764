// The one door by which JUCE's wrappers decode a stored state: the LV2 client's restore and the
// standalone program's reload of its settings file both hand the stored text to
// juce::MemoryBlock::fromBase64Encoding, which sizes its block from the text's byte count before it
// reads anything else and throws std::bad_alloc when that count is negative or beyond an int. That
// exception would leave through the host's C call (jalv.gtk3 aborts) or abort the standalone at every
// start, and JUCE's files are not ours to change. The deliverables are linked with
// --wrap=<the decoder's symbol>, so the wrappers' calls arrive here first; a damaged block is refused
// as the decoder refuses a block without a dot, leaving the block as it was: the LV2 instance keeps
// its state and the standalone starts with its defaults.

#include "StateBlock.h"

#include <juce_core/juce_core.h>

#include <exception>

// The decoder itself, under the name the linker gives it for the wrapped calls.
bool realFromBase64Encoding (juce::MemoryBlock* block, juce::StringRef text) asm(
    "__real__ZN4juce11MemoryBlock18fromBase64EncodingENS_9StringRefE");

// The name the linker sends the wrapped calls to; the member function's this is the first argument.
bool guardedFromBase64Encoding (juce::MemoryBlock* block, juce::StringRef text) asm(
    "__wrap__ZN4juce11MemoryBlock18fromBase64EncodingENS_9StringRefE");

bool guardedFromBase64Encoding (juce::MemoryBlock* block, juce::StringRef text)
{
    if (! vorl::isSaneBase64Block (text.text.getAddress()))
        return false;

    try
    {
        return realFromBase64Encoding (block, text);
    }
    catch (const std::exception&)
    {
        // Out of memory for a sane size: an empty block, which every caller takes as no state.
        block->reset();
        return false;
    }
}
