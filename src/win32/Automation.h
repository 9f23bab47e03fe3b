#pragma once

// Late binding on the real automation objects of the control and its documents, as the
// core's page objects: GetIDsOfNames for one name, then Invoke, both with the system
// default locale. A method gets one VT_I4; a property write one VT_BSTR as the named
// property-put argument. A failed access raises an Exception with its status and the
// object's own description.

#include <windows.h>
#include <oaidl.h>

#include "browser.h"

namespace native {

// `dispatch` as a page object that holds a reference of its own; null stays null.
PageObjectPtr PageObjectOf(IDispatch* dispatch);

// An automation variant as a page value; the variant keeps its own.
PageValue PageValueOf(const VARIANT& v);

// A page value as a new variant, which the caller clears. An omitted argument is VT_ERROR
// holding DISP_E_PARAMNOTFOUND, as automation expects. A page object is never an
// argument: it raises an Exception.
void ToVariant(const PageValue& value, VARIANT* v);

} // namespace native
