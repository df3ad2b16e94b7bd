#include "app/DataFiles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "VYKAPI/platform/ProgramFolder.h"

namespace vyktransfer {

namespace {

bool Readable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    std::fclose(file);
    return true;
}

} // namespace

std::vector<std::string> DataFolders() {
    std::vector<std::string> folders = {"."};
    const std::string program = VYKAPI::GetProgramFolder();
    if (!program.empty()) {
        folders.push_back(program.substr(0, program.size() - 1));
    }
#ifdef VYKAPP_DATA_DIR
    folders.push_back(VYKAPP_DATA_DIR);
#endif
    return folders;
}

DataFileSearch FindDataFile(const std::string& name) {
    DataFileSearch search;
    for (const std::string& folder : DataFolders()) {
        search.places.push_back(folder);
        // The working directory's file keeps its bare name, as the library opens it.
        const std::string path = folder == "." ? name : folder + "/" + name;
        if (Readable(path)) {
            search.path = path;
            break;
        }
    }
    return search;
}

std::string DataFileSearch::MissingText(const std::string& name) const {
    std::string text = "\"" + name + "\" was not found in: ";
    for (size_t i = 0; i < places.size(); ++i) {
        std::string place = places[i];
        if (place == ".") {
            std::error_code error;
            const std::filesystem::path current = std::filesystem::current_path(error);
            place = error ? std::string("the working directory") : current.string();
        }
        text += (i ? ", " : "") + place;
    }
    return text;
}

} // namespace vyktransfer
