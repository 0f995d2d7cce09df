#pragma once
// A start with no Halvoren.ini, or with a Tipo that names no kind, is legal:
// the defaults are taken (Tipo Standard and the directory C:\Sistemas\Dados;
// or, for an unknown Tipo, the Paradox tables of the working directory). The
// command line says so on stderr, naming the kind and the directory, since
// otherwise the only sign is a table found or not found somewhere unexpected.

#include <ostream>

// Nothing when the settings file names a kind, or can't be read at all (the
// connection set-up reports that).
void NoteDefaultSettings(std::ostream& err);
