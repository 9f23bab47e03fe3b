#pragma once

// The scripted page's document as a real automation object.

#include <windows.h>
#include <oleauto.h>

#include <memory>

#include "ScriptedPage.h"

// A new document object with one reference, which the caller owns.
IDispatch* NewScriptedDocument(std::shared_ptr<ScriptedPage> page);
