#pragma once
// Handle<T>: a non-owning reference to a scene object or component.
//
// A handle reads as empty once its target has been removed from the scene (at the end
// of the frame in which it was destroyed). Dereferencing an empty handle throws
// NullReference, which the frame loop catches like any failing operation: the hook
// that used it ends for this frame. Handles are cheap to copy and compare.

#include <memory>
#include <stdexcept>
#include <string>

namespace halocast {

class NullReference : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(const std::shared_ptr<T>& p) : ptr_(p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : ptr_(other.weak()) {}

    // The target, or nullptr when empty.
    T* get() const {
        auto p = ptr_.lock();
        return p.get();
    }
    std::shared_ptr<T> lock() const { return ptr_.lock(); }
    const std::weak_ptr<T>& weak() const { return ptr_; }

    explicit operator bool() const { return !ptr_.expired(); }
    bool empty() const { return ptr_.expired(); }

    // Throws NullReference when empty.
    T* operator->() const { return &require(); }
    T& operator*() const { return require(); }
    T& require(const char* what = nullptr) const {
        T* p = get();
        if (!p)
            throw NullReference(what ? std::string(what) + " is not set (or its object was destroyed)"
                                     : std::string("reference is not set (or its object was destroyed)"));
        return *p;
    }

    void reset() { ptr_.reset(); }

    friend bool operator==(const Handle& a, const Handle& b) { return a.get() == b.get(); }
    friend bool operator==(const Handle& a, std::nullptr_t) { return a.empty(); }

private:
    std::weak_ptr<T> ptr_;
};

}  // namespace halocast
