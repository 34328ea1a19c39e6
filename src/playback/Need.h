#pragma once
// The references the scene utility components need: a missing one throws
// std::runtime_error("<what> is not set"), which ends the calling hook with one logged
// line.

#include <stdexcept>
#include <string>

namespace halocast {

template <class T>
T& need(T* p, const char* what) {
    if (!p) throw std::runtime_error(std::string(what) + " is not set");
    return *p;
}

}  // namespace halocast
