#pragma once
// The records of the network disk: items, shares, capacity, transfer rows and the event record
// of its listener lists. Texts are UTF-8. Sizes are 64-bit here; the wire keeps 32 bits.
#include <cstdint>
#include <string>

struct tagCloudItemBase {
    uint64_t size = 0;
    uint8_t folder = 0;      // 0 file, 1 folder
    uint8_t folderType = 0;  // the type column
    std::string name;
};

struct tagCloudFileBase : tagCloudItemBase {
    std::string md5;
    std::string path;
    uint32_t baseFileId = 0;
};

struct tagCloudItemInfo : tagCloudFileBase {
    uint32_t id = 0;
    int32_t localTag = 0;
    std::string extra;
    uint32_t parentId = 0;
    int32_t share = 0;
    uint32_t updateTime = 0;
    uint8_t state = 0;
};

struct tagCloudShareInfo : tagCloudItemInfo {
    uint32_t userId = 0;  // sharer
    uint32_t shareType = 0;
    uint32_t friendId = 0;
    std::string shareName;
    std::string shareToName;
    uint8_t shareSex = 0;
    uint8_t shareToSex = 0;
};

struct tagCloudAddFileInfo : tagCloudItemInfo {
    std::string addFileName;
    int32_t flag = 0;
};

struct tagCloudDiskInfo {
    uint32_t maxSize = 0;     // MiB
    uint64_t diskSize = 0;    // bytes in use
    uint32_t singleSize = 0;  // MiB
    std::string fileFormat;
    int32_t reserved = 0;
};

struct tagCloudTransInfo {
    uint32_t fileId = 0;
    uint64_t size = 0;
    std::string name;
    std::string localPath;
    std::string address;
    int64_t progress = 0;
    int32_t transType = 0;
    int32_t state = 0;
    std::string md5;
};

// One event of a listener list: the code, the record it names (or a count), an extra value.
struct tagCloudNotify {
    int code = 0;
    const void* item = nullptr;
    intptr_t extra = 0;  // pointer-sized: the transfer replies pass their packet here
};

// A listener from outside the module.
class DataNotify {
public:
    virtual ~DataNotify() = default;
    // False ends the delivery of this notification (and refuses a write for code 13).
    virtual bool OnDataNotify(tagCloudNotify* notify) = 0;
};
