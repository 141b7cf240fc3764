#include "StateBlock.h"

#include <cstdint>
#include <cstring>

namespace vorl
{

bool xmlNestingWithin (const char* text, std::size_t bytes, int maxDepth) noexcept
{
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
        if (next == '!')
            return false;

        if (next == '?')
        {
            // The declaration <?xml ... ?>: skip to its end.
            for (i += 2; i + 1 < bytes && ! (text[i] == '?' && text[i + 1] == '>'); ++i)
                if (text[i] == 0)
                    return true;
            i += 2;
            continue;
        }

        const auto closing = next == '/';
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
    const auto textBytes = static_cast<std::uint32_t> (bytes[4]) | static_cast<std::uint32_t> (bytes[5]) << 8
                           | static_cast<std::uint32_t> (bytes[6]) << 16 | static_cast<std::uint32_t> (bytes[7]) << 24;
    const auto available = static_cast<std::size_t> (sizeInBytes) - headerBytes;
    const auto scanned = textBytes < available ? static_cast<std::size_t> (textBytes) : available;
    return xmlNestingWithin (reinterpret_cast<const char*> (bytes + headerBytes), scanned, maxStateNesting);
}

} // namespace vorl
