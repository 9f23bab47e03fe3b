#pragma once

// What the Windows side of the platform layer shares: one holder of COM references and
// the reading of automation variants.

#include <windows.h>
#include <oaidl.h>

#include <utility>

#include "Native.h"

namespace native {

// Holds one reference to a COM interface and releases it on every path out of its scope.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For functions that hand out a new reference.
    T** Out()
    {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset()
    {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

// An automation variant as a value of the platform layer; the variant keeps its own.
Value FromVariant(const VARIANT& v);
// A value of the platform layer as a new variant, which the caller clears.
void ToVariant(const Value& value, VARIANT* v);

} // namespace native
