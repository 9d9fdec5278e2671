#pragma once
// Process-level services: named shared memory, hot keys, the crash-report filter and
// facts about the operating system.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace QZ_Base {

// ---- named shared memory ----
// Areas are POSIX shared memory objects named as ShareMemName.h says, readable and writable
// by the user only: an area under the name that another user made, or that others may write,
// is neither written nor read. Texts in them are NUL-terminated UTF-16 (little-endian) from
// the first byte.

constexpr size_t kShareMemSize = 10000;

// Creates or opens the area with at least kShareMemSize bytes, maps all of it and stores
// the address in *view; the mapping stays until the process ends. When the area cannot
// be created *view is left alone; when it cannot be mapped *view becomes null.
bool CreateShareMem(const std::u16string& name, void** view);
// Maps and unmaps an existing area without changing it; a missing area is left missing.
bool ClearShareMem(const std::u16string& name);
// `text` becomes the text at the start of an existing area ("" when there is none or it
// cannot be mapped; a missing area is never created). The text ends at the first NUL
// or at the end of the area. With `clear` the first four bytes are then set to 0.
bool ReadDataFromShareMem(const std::u16string& name, bool clear, std::u16string& text);

// ---- memory ----
// Hands the free pages of every heap arena back to the system. After a burst that freed
// much (the organisation download of a sign-in) those pages would otherwise stay resident.
// True when anything was given back.
bool ReleaseFreeMemory();

// ---- hot keys ----
// Hot-key text: character 1 unused; characters 2, 3 and 4 are "1" to add Ctrl, Shift
// and Alt; the rest is the virtual-key code in decimal.

constexpr uint32_t kHotKeyAlt = 0x1;
constexpr uint32_t kHotKeyControl = 0x2;
constexpr uint32_t kHotKeyShift = 0x4;

struct tagHotKey {
    uint32_t modifiers = 0;  // kHotKey... bits
    uint32_t keyCode = 0;    // virtual-key code
};
tagHotKey ParseHotKeyText(const std::u16string& text);

// Registers system-wide hot keys; supplied by a layer that can grab keys on the display.
class IHotKeyRegistrar {
public:
    virtual ~IHotKeyRegistrar() = default;
    virtual int Register(uintptr_t window, int id, uint32_t modifiers, uint32_t keyCode) = 0;
    virtual int Unregister(uintptr_t window, int id) = 0;
};
void SetHotKeyRegistrar(IHotKeyRegistrar* registrar);

// Non-zero on success. Without a registrar (no display) registration fails, as for a
// hot key another program holds.
int RegHotKey(uintptr_t window, int id, const std::u16string& text);
int UnregHotKey(uintptr_t window, int id);

// ---- crash reports ----

struct tagCrashInfo {
    int signal = 0;
    const void* address = nullptr;  // the faulting address
};

// Writes a crash report (time, signal, stack trace, mapped modules) to
// "<UserPath>/log/%04d-%02d-%02d-%02d-%02d-%02d-<Version>.dmp", with UserPath read from
// ComConfig.ini and Version from conf/config.ini there (only letters, digits, ".", "-"
// and "_" of it are used). With null `info` it reports the running program and returns
// -1; otherwise it returns 1.
long MyUnhandledFilter(const tagCrashInfo* info);
// Installs MyUnhandledFilter for the fatal signals; after writing the report the signal
// takes its default course.
bool InstallCrashFilter();

namespace win {

enum Version {
    VERSION_OTHER = 0,
    VERSION_5_0 = 1,
    VERSION_5_1 = 2,
    VERSION_5_2 = 3,
    VERSION_6_0_WORKSTATION = 4,
    VERSION_6_0_SERVER = 5,
    VERSION_6_1_SERVER = 6,
    VERSION_6_1_WORKSTATION = 7,
    VERSION_6_2_SERVER = 8,
    VERSION_6_2_WORKSTATION = 9,
};

enum WindowsArchitecture { X86_ARCHITECTURE = 0, X64_ARCHITECTURE = 1, IA64_ARCHITECTURE = 2, OTHER_ARCHITECTURE = 3 };

enum WOW64Status { WOW64_DISABLED = 0, WOW64_ENABLED = 1, WOW64_UNKNOWN = 2 };

struct VersionNumber {
    int32_t major = 0, minor = 0, build = 0;
};
struct ServicePack {
    int16_t major = 0, minor = 0;
    std::u16string text;
};

// The operating system: the kernel's release as the version number, the machine's
// architecture, online processors and the mapping granularity.
class OSInfo {
public:
    static OSInfo* GetInstance();

    Version version() const { return m_version; }
    VersionNumber version_number() const { return m_versionNumber; }
    ServicePack service_pack() const { return m_servicePack; }
    WindowsArchitecture architecture() const { return m_architecture; }
    int processors() const { return m_processors; }
    size_t allocation_granularity() const { return m_allocationGranularity; }
    WOW64Status wow64_status() const { return m_wow64; }

    // WOW64_ENABLED for a 32-bit program on a 64-bit system; WOW64_UNKNOWN when the
    // process cannot be inspected.
    static WOW64Status GetWOW64StatusForProcess(pid_t process);

private:
    OSInfo();
    Version m_version = VERSION_OTHER;
    VersionNumber m_versionNumber;
    ServicePack m_servicePack;
    WindowsArchitecture m_architecture = OTHER_ARCHITECTURE;
    int m_processors = 1;
    size_t m_allocationGranularity = 4096;
    WOW64Status m_wow64 = WOW64_DISABLED;
};

}  // namespace win
}  // namespace QZ_Base
