#pragma once

#include <cstddef>

namespace vorl::test
{

// What the watched thread did while an AllocationTrap was alive.
struct TrapCounts
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
};

// Counts heap allocations (operator new, malloc and friends) and mutex locks made by the calling
// thread while the object lives. The program that links this library routes those calls through
// the counters, so code called from the watched scope cannot allocate or lock unseen.
class AllocationTrap
{
public:
    AllocationTrap();
    ~AllocationTrap();

    AllocationTrap (const AllocationTrap&) = delete;
    AllocationTrap& operator= (const AllocationTrap&) = delete;

    TrapCounts counts() const;

private:
    TrapCounts start;
};

} // namespace vorl::test
