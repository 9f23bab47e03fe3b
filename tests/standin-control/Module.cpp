// The stand-in's COM server: the class object of the WebBrowser control's class id.

#include <windows.h>
#include <exdisp.h>

#include "Record.h"
#include "RefCounted.h"
#include "WebBrowser.h"

namespace {

LONG locks = 0;

// One object for the process: it counts no references.
class Factory final : public ComObject<IClassFactory> {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return CreateStandinBrowser(riid, out);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&locks);
        else
            InterlockedDecrement(&locks);
        return S_OK;
    }

private:
    void* Interface(REFIID riid) override
    {
        return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ? static_cast<IClassFactory*>(this)
                                                                                      : nullptr;
    }
};

Factory factory;

} // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_WebBrowser))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return locks == 0 && LiveBrowsers() == 0 ? S_OK : S_FALSE;
}
