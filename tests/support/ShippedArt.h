#pragma once

#include <ArtStore.h>
#include <KQArt.h>

namespace kq::test
{

/** The embedded art as the product's editor hands it to the kit: the whole index. */
inline kq::ArtSource shippedSource()
{
    return { KQArt::namedResourceList, KQArt::namedResourceListSize, &KQArt::getNamedResource };
}

} // namespace kq::test
