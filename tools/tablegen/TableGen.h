#pragma once
// Building the shipped table files from their plaintext sources.
#include "parameters/PidRecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qalvo {

// Why these records would not get a unique key each, or empty when they do:
// a (mode, PID) run that resumes after another run, a run of 1000 or more
// records, or, in a table of several modes, a PID outside 0 to 9999 (a table
// of one mode cannot collide that way). `badRecord` receives the 0-based
// index of the offending record.
std::string findTableKeyProblem(const std::vector<PidRecord>& records, size_t* badRecord = nullptr);

// The enciphered table file for a source text: the table's lines, plus blank
// lines and comment lines starting with '#', which are left out. Every line is
// parsed as the loader will parse it and the keys are checked; a problem
// throws std::runtime_error naming the source line.
std::string buildTableFile(const std::string& source, int tableType);

} // namespace qalvo
