#pragma once

// The IUnknown of the tests' own COM objects, written once.
//
// ComObject<I...>: QueryInterface over the interfaces that the object names in Interface();
// the object counts its references as it needs to (one kept alive by another, one on a
// test's stack, one that lives as long as the process).
// RefCounted<I...>: that, and a count of references that starts at one, the creator's; the
// object deletes itself when the last is released.

#include <windows.h>
#include <unknwn.h>

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = Interface(riid);
        if (!*out)
            return E_NOINTERFACE;
        static_cast<First*>(this)->AddRef();
        return S_OK;
    }

protected:
    ~ComObject() = default;

    // The pointer that QueryInterface hands out for `riid` (IUnknown included), or null.
    virtual void* Interface(REFIID riid) = 0;
};

template <typename... Interfaces>
class RefCounted : public ComObject<Interfaces...> {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++count_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    ULONG count_ = 1;
};
