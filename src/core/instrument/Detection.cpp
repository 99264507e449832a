#include "instrument/Detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "instrument/CardFiles.h"
#include "platform/MappedFile.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

bool IsInstrumentCard(const std::string& root) {
    const std::string trains = CardPath(root, CardFile::Trains);
    struct stat st {};
    if (::stat(trains.c_str(), &st) != 0) return false;
    return CardFileSize(trains) % CardSpec(CardFile::Trains).recordSize == 0;
}

std::string DetectInstrument(const std::vector<std::string>& userCardFolders,
                             const VolumeSources& sources, std::string* notTaken) {
    std::vector<std::string> candidates;
    for (const auto& volume : UsableRemovableVolumes(sources))
        candidates.push_back(CardRoot(volume));
    for (const auto& folder : userCardFolders)
        if (!folder.empty()) candidates.push_back(CardRoot(folder));

    if (notTaken) notTaken->clear();
    for (const auto& root : candidates) {
        if (!IsInstrumentCard(root)) continue;
        // Made anew on every detection; what the instrument makes of it is its
        // own affair. Only a regular file is emptied: a link would have its
        // target cut to nothing and a named pipe would hold the program.
        const std::string clock = CardPath(root, kCardDateTimeFile);
        const int fd = OpenRegularFile(clock, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) ::close(fd);
        if (fd < 0 && errno == EINVAL) {
            if (notTaken && notTaken->empty())
                *notTaken = FormatText(LoadString(str::kCardFileNotRegular).c_str(), root.c_str(),
                                       clock.c_str());
            continue;
        }
        return root;
    }
    return {};
}

}  // namespace tandrel
