#pragma once

// The scripted page's document as the program's late binding reaches it.

#include <memory>

#include "ScriptedPage.h"
#include "browser.h"

// The scripted page's document object; the page outlives it through the shared pointer.
PageObjectPtr MakeScriptedDocument(std::shared_ptr<ScriptedPage> page);
