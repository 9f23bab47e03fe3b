#pragma once

// The scripted page's document as the late-binding adapter holds it.

#include <memory>

#include "Native.h"
#include "ScriptedPage.h"

// The scripted page's document object; the page outlives it through the shared pointer.
native::ObjectPtr MakeScriptedDocument(std::shared_ptr<ScriptedPage> page);
