// A vector whose resize() leaves new elements of a trivial type unset, so
// that a buffer about to be read into is not filled with zeros first (a fill
// pass that would touch every page before the read touches them again).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// A std::allocator whose default construction leaves a value unset.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using UnsetVector = std::vector<T, UnsetAllocator<T>>;
