/*
 * Checks a saved state block before JUCE parses it. isShallowXmlBlock reads the text length from
 * the block's header, caps it at the bytes actually present and passes that text to
 * xmlNestingWithin, which counts element depth in one forward pass without building anything.
 * isSaneBase64Block looks at one attribute's text on its own. None of the functions allocates,
 * throws or writes outside the given bytes.
 */
#include "StateBlock.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace vorl
{

bool xmlNestingWithin (const char* text, std::size_t bytes, int maxDepth) noexcept
{
    // depth counts elements that are open and not yet closed; the scan ends at bytes or at the
    // first NUL, whichever comes first.
    auto depth = 0;
    std::size_t i = 0;
    while (i < bytes && text[i] != 0)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        const auto next = i + 1 < bytes ? text[i + 1] : '\0';
        // "<!" starts a comment, CDATA or DOCTYPE, so any of them rejects the whole text.
        if (next == '!')
            return false;

        if (next == '?')
        {
            // The declaration <?xml ... ?>: skip to its end.
            for (i += 2; i + 1 < bytes && ! (text[i] == '?' && text[i + 1] == '>'); ++i)
                if (text[i] == 0)
                    return true;
            // If "?>" is never found, i ends past bytes here and the outer loop stops, which
            // accepts the text.
            i += 2;
            continue;
        }

        const auto closing = next == '/';
        // Only an opening tag counts toward the limit: "<a><b/></a>" goes to depth 1, 2, back to 1
        // after "/>", and 0 after "</a>".
        if (! closing && ++depth > maxDepth)
            return false;

        // Find the end of the tag; a '>' inside a quoted attribute value does not end it.
        char quote = 0;
        auto previous = '\0';
        for (++i; i < bytes && text[i] != 0; ++i)
        {
            const auto c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
            previous = c;
        }
        // A closing tag was never counted and a self-closing one was counted on entry, so both
        // take one level off.
        if (closing || previous == '/')
            --depth;
        ++i;
    }
    return true;
}

bool isShallowXmlBlock (const void* data, int sizeInBytes) noexcept
{
    constexpr std::size_t headerBytes = 8;
    if (data == nullptr || sizeInBytes <= static_cast<int> (headerBytes))
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    // The length is read little-endian from bytes 4 to 7.
    const auto textBytes = static_cast<std::uint32_t> (bytes[4]) | static_cast<std::uint32_t> (bytes[5]) << 8
                           | static_cast<std::uint32_t> (bytes[6]) << 16 | static_cast<std::uint32_t> (bytes[7]) << 24;
    const auto available = static_cast<std::size_t> (sizeInBytes) - headerBytes;
    // A length larger than what follows the header is capped, so the scan never reads past
    // sizeInBytes.
    const auto scanned = textBytes < available ? static_cast<std::size_t> (textBytes) : available;
    return xmlNestingWithin (reinterpret_cast<const char*> (bytes + headerBytes), scanned, maxStateNesting);
}

bool isSaneBase64Block (const char* text) noexcept
{
    if (text == nullptr)
        return false;

    std::uint64_t count = 0;
    auto digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits)
    {
        count = count * 10 + static_cast<std::uint64_t> (*text - '0');
        // Checking after each digit stops the count before it can overflow, however many digits
        // follow.
        if (count > INT_MAX)
            return false;
    }
    // A sign, a space or an empty count leaves digits at 0 and rejects the text.
    if (digits == 0 || *text != '.')
        return false;

    // The decoder takes six bits from each character between '+' and 'z' and skips the rest.
    std::uint64_t sextets = 0;
    for (++text; *text != 0; ++text)
        if (*text >= '+' && *text <= 'z')
            ++sextets;
    // Four characters give 24 bits, so "3.abcd" passes and "4.abcd" fails.
    return count <= sextets * 6 / 8;
}

} // namespace vorl
