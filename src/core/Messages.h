#pragma once

// The system's fixed texts, in UTF-8 like every other text of the program; each platform
// converts them where it shows them.

#include "AnsiString.h"

namespace Messages {
inline const UnicodeString Parameters = u8"Verifiez vos paramétres !\n1. Fichier temp.";
inline const UnicodeString UpdateModule = u8"Veuillez mettre à jour le module Zelvo.";
inline const UnicodeString ManualLogin = u8"Une erreur est survenue, veuillez vous identifier manuellement";
inline const UnicodeString NoExportData = u8"Erreur : il n'y a aucune donnée à exporter.";
inline const UnicodeString ExportNotWritten = u8"Erreur : le fichier d'export n'a pas pu être écrit.";
inline const UnicodeString OutOfMemory = u8"Mémoire insuffisante.";
inline const UnicodeString UnexpectedError = u8"Une erreur inattendue est survenue.";
} // namespace Messages
