#pragma once

// The system's fixed texts, stored as 8-bit Windows-1252 text. They are shown through
// Utf8FromWindows1252, never through the system's code page, so that they read the same
// whatever that code page is.

#include "AnsiString.h"

namespace Messages {
inline const AnsiString Parameters = "Verifiez vos param\xE9tres !\n1. Fichier temp.";
inline const AnsiString UpdateModule = "Veuillez mettre \xE0 jour le module Zelvo.";
inline const AnsiString ManualLogin = "Une erreur est survenue, veuillez vous identifier manuellement";
inline const AnsiString NoExportData = "Erreur : il n'y a aucune donn\xE9" "e \xE0 exporter.";
inline const AnsiString ExportNotWritten = "Erreur : le fichier d'export n'a pas pu \xEAtre \xE9" "crit.";
inline const AnsiString OutOfMemory = "M\xE9moire insuffisante.";
inline const AnsiString UnexpectedError = "Une erreur inattendue est survenue.";
} // namespace Messages
