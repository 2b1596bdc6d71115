// Listing a batch's inputs: folders read in name order, outputs named after their inputs.
#include "tools/pitool/batch_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace mirelbok::pitool {
namespace {

std::string NameOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// `folder` and `name` with one slash between them.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EndsWithAny(const std::string& name, const std::vector<std::string>& extensions) {
    for (const std::string& ending : extensions) {
        if (name.size() <= ending.size()) continue;
        if (std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

// The file a name leads to, through its links: the device and inode, which every name of one
// file shares (./x, dir/../x, a hard link, a symbolic link). False when there is none.
using FileIdentity = std::pair<dev_t, ino_t>;
bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

struct Found {
    std::string path;      // as it is opened
    std::string relative;  // below the folder that was given, for the output's place
    std::string problem;   // why a folder cannot be read
};

// The files of `folder` whose names fit, in name order, with those of its subfolders when
// `recursive` (each subfolder's files where its name sorts). Links to folders are not
// followed, so that a link back up cannot make the walk go round for ever. A folder that
// cannot be read is an entry of its own, which fails.
void ListFolder(const std::string& folder, const std::string& relative, bool recursive,
                const std::vector<std::string>& extensions, std::vector<Found>& files) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        files.push_back({folder, relative,
                         std::string("cannot read the folder (") + std::strerror(errno) + ")"});
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat info {};
        const std::string path = Join(folder, name);
        if (::lstat(path.c_str(), &info) != 0) {
            entries.emplace_back(name, false);  // opening it will say why it is gone
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (recursive) entries.emplace_back(name, true);
        } else if (EndsWithAny(name, extensions)) {
            entries.emplace_back(name, false);
        }
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
        const std::string path = Join(folder, name);
        const std::string below = relative.empty() ? name : relative + "/" + name;
        if (isFolder)
            ListFolder(path, below, recursive, extensions, files);
        else
            files.push_back({path, below, ""});
    }
}

}  // namespace

std::string WithExtension(const std::string& name, const std::string& extension) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot <= start) return name + extension;
    return name.substr(0, dot) + extension;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<BatchItem> PlanBatch(const BatchPlanRequest& request) {
    std::vector<BatchItem> items;
    auto outputFor = [&](const std::string& input, const std::string& relative) {
        if (request.extension.empty()) return std::string();
        const std::string place = request.outputFolder ? Join(*request.outputFolder, relative)
                                                       : Join(FolderOf(input), NameOf(relative));
        return WithExtension(place, request.extension);
    };
    for (const std::string& input : request.inputs) {
        if (!IsFolder(input)) {
            items.push_back({input, outputFor(input, NameOf(input)), ""});
            continue;
        }
        std::vector<Found> files;
        ListFolder(input, "", request.recursive, request.folderExtensions, files);
        if (files.empty()) {
            std::string kinds;
            for (const std::string& extension : request.folderExtensions)
                kinds += (kinds.empty() ? "" : " or ") + extension;
            // Named last, it may have been meant as the destination, which only -o names.
            const bool last = &input == &request.inputs.back() && request.inputs.size() > 1 &&
                              !request.extension.empty() && !request.outputFolder;
            items.push_back({input, "",
                             "a folder without files ending in " + kinds +
                                 (request.recursive ? "" : " (-r takes its subfolders' too)") +
                                 (last ? "; to write the outputs into it, give -o " + input
                                       : std::string())});
            continue;
        }
        for (const Found& file : files) {
            if (!file.problem.empty()) {
                items.push_back({file.path, "", file.problem});
                continue;
            }
            // Beside its input, a file from a subfolder stays in that subfolder.
            const std::string output =
                request.outputFolder ? outputFor(file.path, file.relative)
                                     : (request.extension.empty()
                                            ? std::string()
                                            : WithExtension(file.path, request.extension));
            items.push_back({file.path, output, ""});
        }
    }

    // Two inputs that would get the same output: the first keeps it. An output that is one of
    // the inputs would replace a file the batch reads: files are told apart by device and
    // inode, not by name, so that no other name of an input passes as a new file. (Each
    // command checks its own input once more when it has it open.)
    std::map<FileIdentity, std::string> inputs;  // the first input that is the file
    for (const BatchItem& item : items) {
        FileIdentity identity;
        if (IdentityOf(item.input, identity)) inputs.emplace(identity, item.input);
    }
    std::map<std::string, std::string> taken;  // output, the input that has it
    for (BatchItem& item : items) {
        if (item.output.empty() || !item.problem.empty()) continue;
        auto [at, added] = taken.emplace(item.output, item.input);
        FileIdentity output, own;
        const bool exists = IdentityOf(item.output, output);
        if (!added) {
            item.problem = "its output " + item.output + " is also the output of " + at->second +
                           ", which comes first";
        } else if (exists && IdentityOf(item.input, own) && output == own) {
            item.problem = "its output would be the file itself";
        } else if (const auto input = exists ? inputs.find(output) : inputs.end();
                   input != inputs.end()) {
            item.problem = "its output " + item.output + " is the same file as the input " +
                           input->second + ", which the batch reads";
        }
    }
    return items;
}

}  // namespace mirelbok::pitool
