#pragma once
// Opening the journal, which holds personal data (CPF numbers) and which
// --undo writes back into the table: never through a symbolic link, never a
// FIFO or a device, only the user's own regular file that no one else may
// write, never one of the table's own files, and, when it holds anything,
// only a file that starts with the journal's header line; to append to, only
// one whose last line is whole. Created 0600.

#include <string>
#include <vector>

#include "platform/base/SafeFile.h"

// Throws platform::Exception naming the file and the reason.
platform::PrivateFile OpenJournalFile(const std::string& file, bool forWriting,
                                      const std::string& header,
                                      const std::vector<std::string>& tableFiles);

// Removes the journal we created, when the name still leads to it.
void RemoveCreatedJournal(const std::string& file, const platform::PrivateFile& opened);
