// The recovery journals the MP4 writer keeps beside the files it records,
// listed in the current user's registry while they exist: a journal still
// listed when the engine starts belongs to a recording that a crash left
// unfinished, and the engine tells the user how to rebuild it.
//
// Threads: any; the registry store has its own lock.
#pragma once

#include <string>
#include <vector>

// Paths are UTF-8.
void RememberRecordingJournal(const std::string& journalPath);
void ForgetRecordingJournal(const std::string& journalPath);
// The listed journals that still exist; entries whose journal is gone are forgotten.
std::vector<std::string> LeftoverRecordingJournals();
// Logs one line for each leftover journal, naming the tool that rebuilds its file.
void ReportLeftoverRecordingJournals();
