#pragma once

// The system's fixed texts, stored as 8-bit Windows-1252 text and converted with the ANSI
// code page when shown.

#include "AnsiString.h"

namespace Messages {
inline const AnsiString Parameters = "Verifiez vos param\xE9tres !\n1. Fichier temp.";
inline const AnsiString UpdateModule = "Veuillez mettre \xE0 jour le module Zelvo.";
inline const AnsiString ManualLogin = "Une erreur est survenue, veuillez vous identifier manuellement";
inline const AnsiString NoExportData = "Erreur : il n'y a aucune donn\xE9" "e \xE0 exporter.";
inline const AnsiString ExportNotWritten = "Erreur : le fichier d'export n'a pas pu \xEAtre \xE9" "crit.";
} // namespace Messages
