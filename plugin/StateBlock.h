#pragma once

#include <cstddef>

namespace vorl
{

// The deepest element nesting a state block may have. Ours is two deep; JUCE's XML parser recurses
// once per level, so a hostile block nested a few hundred thousand deep would overflow the stack.
inline constexpr int maxStateNesting = 16;

// True when the XML text's elements nest no deeper than maxDepth and it holds no comment, CDATA
// or DOCTYPE section (a state block never has one). A quick scan, safe on any bytes.
bool xmlNestingWithin (const char* text, std::size_t bytes, int maxDepth) noexcept;

// True when data is JUCE's XML block (magic number, text length, text) holding text that
// xmlNestingWithin accepts at maxStateNesting; says nothing yet about what the XML means.
bool isShallowXmlBlock (const void* data, int sizeInBytes) noexcept;

// True when text is a block in JUCE's base-64 text form that JUCE's decoder
// (juce::MemoryBlock::fromBase64Encoding) can take: a byte count of plain digits, a dot, and text
// that decodes to at least that many bytes. The decoder sizes its block from the count before it
// reads any text, so a negative count or one beyond an int throws std::bad_alloc out of it: a host
// restoring such a session would abort. Every stored block goes through this check first.
bool isSaneBase64Block (const char* text) noexcept;

} // namespace vorl
