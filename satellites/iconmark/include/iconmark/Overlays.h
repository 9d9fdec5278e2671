#pragma once
// The three overlay handlers: each claims an item whose state is its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "iconmark/OverlayClient.h"

namespace iconmark {

enum class Result { Ok, False, InvalidArg, Pointer };

// Flags of GetOverlayInfo: icon file and icon index given.
constexpr uint32_t kOverlayIconFile = 1;
constexpr uint32_t kOverlayIconIndex = 2;

class COverlayBase {
public:
    virtual ~COverlayBase() = default;
    // `path` NUL-terminated; the attributes are not used.
    Result IsMemberOf(const char16_t* path, uint32_t attributes);
    // Writes this module's folder + "/Res/icons/" + the icon file into `iconFile` of
    // `size` bytes (its NUL included); a path that does not fit is refused.
    Result GetOverlayInfo(char* iconFile, int size, int* index, uint32_t* flags) const;
    Result GetPriority(int* priority) const;

    virtual int OwnState() const = 0;
    virtual const char* IconFile() const = 0;

protected:
    explicit COverlayBase(COverlayClient* client) : m_client(client ? client : &COverlayClient::Instance()) {}

private:
    COverlayClient* m_client;
};

class CComplete : public COverlayBase {
public:
    explicit CComplete(COverlayClient* client = nullptr) : COverlayBase(client) {}
    int OwnState() const override { return 4; }
    const char* IconFile() const override { return "Complete.ico"; }
};

class CLocked : public COverlayBase {
public:
    explicit CLocked(COverlayClient* client = nullptr) : COverlayBase(client) {}
    int OwnState() const override { return 3; }
    const char* IconFile() const override { return "Locked.ico"; }
};

class Cupdating : public COverlayBase {
public:
    explicit Cupdating(COverlayClient* client = nullptr) : COverlayBase(client) {}
    int OwnState() const override { return 2; }
    const char* IconFile() const override { return "Updating.ico"; }
};

// The full path of this library's file, links resolved; empty when unknown.
std::string ModulePath();

}  // namespace iconmark
