#pragma once
// Disk room for an upload, taken before the merge changes anything.
//
// The room is reserved past the end of each table file that will grow
// (fallocate with FALLOC_FL_KEEP_SIZE): the blocks belong to the file at once,
// so that nothing else on the machine can take them, yet the file keeps its
// size, and with it its record count, until an append writes its records. A
// disk that cannot hold what the merge may add refuses the upload before its
// first change. A file system without such reservations is asked for its
// free room instead (statvfs), which is a check rather than a reservation.
#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

class UploadSpace {
  public:
    UploadSpace() = default;
    ~UploadSpace() { Release(); }
    UploadSpace(const UploadSpace&) = delete;
    UploadSpace& operator=(const UploadSpace&) = delete;

    struct Want {
        std::string path;  // an existing file
        uint64_t bytes;    // room needed past its present end
        bool keep;         // left reserved by Release (consumed later, e.g. an index file)
    };
    // Reserves all or nothing. False, with the file concerned and the errno
    // value, when the disk cannot hold it.
    bool Reserve(const std::vector<Want>& wants, std::string& failedPath, int& error);
    // Gives back the reserved room that no append used.
    void Release();

  private:
    struct Held {
        int fd;
        bool keep;
    };
    std::vector<Held> m_held;
};

}  // namespace tandrel
