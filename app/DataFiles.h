#pragma once

#include <string>
#include <vector>

namespace vyktransfer {

// Where the utility finds its data files ("qt7700.bmp", "qt7700logo.bmp", "_vykkver.pub"):
// the working directory first, then the folder of the program, then the installed data
// folder (the build setting VYKAPP_DATA_DIR, when the build has one).
struct DataFileSearch {
    // The path to open; empty when no place has the file.
    std::string path;
    // Every place looked in, in order (folders, as written in the message).
    std::vector<std::string> places;

    bool Found() const { return !path.empty(); }
    // "NAME" was not found in: PLACE, PLACE, PLACE
    std::string MissingText(const std::string& name) const;
};

DataFileSearch FindDataFile(const std::string& name);

// The folders looked in, in order; the working directory is written as ".".
std::vector<std::string> DataFolders();

} // namespace vyktransfer
