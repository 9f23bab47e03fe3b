#pragma once

// The core's late-bound access mapped onto real IDispatch objects of the control and its
// documents.

#include "Native.h"
#include "browser.h"

// The core's form of an automation object of the platform; null stays null.
DispatchPtr WrapAutomationObject(native::ObjectPtr object);

// The core's variant of an automation value, and back.
Variant ToVariant(const native::Value& value);
native::Value FromCoreVariant(const Variant& value);
