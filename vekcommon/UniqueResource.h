// The one owner of the tree's handles: a resource of a C interface (a stream, a descriptor, a
// Windows handle) released by its own call when its owner goes. Each handle type is one alias
// line naming that call and the value that owns nothing: the portable and POSIX ones are
// below, the Windows kernel handles in vekcommon/win32/UniqueKernelHandle.h and the Windows
// user-interface ones in platform/win32/UniqueHandle.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vekcommon {

// `Close` releases a value; `Empty` (as an integer) is the value that owns nothing. A pointer
// that is null owns nothing either, whatever `Empty` says.
template <typename T, auto Close, std::intptr_t Empty = 0>
class UniqueResource {
public:
    UniqueResource() = default;
    explicit UniqueResource(T value) : m_value(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : m_value(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        reset(other.release());
        return *this;
    }

    static T empty() {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(Empty);
        } else {
            return static_cast<T>(Empty);
        }
    }
    static bool Owns(T value) {
        if constexpr (std::is_pointer_v<T>) {
            return value != nullptr && value != empty();
        } else {
            return value != empty();
        }
    }

    T get() const { return m_value; }
    explicit operator bool() const { return Owns(m_value); }
    // Gives the value up without releasing it.
    T release() { return std::exchange(m_value, empty()); }
    void reset(T value = empty()) {
        const T old = std::exchange(m_value, value);
        if (Owns(old)) {
            Close(old);
        }
    }

private:
    T m_value = empty();
};

using UniqueFile = UniqueResource<std::FILE*, &std::fclose>;
#ifndef _WIN32
using UniqueFd = UniqueResource<int, &::close, -1>;
#endif

}  // namespace vekcommon
