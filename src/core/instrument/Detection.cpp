#include "instrument/Detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instrument/CardFiles.h"

namespace tandrel {

bool IsInstrumentCard(const std::string& root) {
    const std::string trains = CardPath(root, CardFile::Trains);
    struct stat st {};
    if (::stat(trains.c_str(), &st) != 0) return false;
    return CardFileSize(trains) % CardSpec(CardFile::Trains).recordSize == 0;
}

std::string DetectInstrument(const std::vector<std::string>& userCardFolders,
                             const VolumeSources& sources) {
    std::vector<std::string> candidates;
    for (const auto& volume : UsableRemovableVolumes(sources))
        candidates.push_back(CardRoot(volume));
    for (const auto& folder : userCardFolders)
        if (!folder.empty()) candidates.push_back(CardRoot(folder));

    for (const auto& root : candidates) {
        if (!IsInstrumentCard(root)) continue;
        // Made anew on every detection; what the instrument makes of it is its own affair.
        const int fd = ::open(CardPath(root, kCardDateTimeFile).c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        return root;
    }
    return {};
}

}  // namespace tandrel
