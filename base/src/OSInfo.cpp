/*
 * Collects the kernel version, architecture, processor count and page size in the OSInfo
 * constructor, and shares them through one process-wide object that GetInstance creates on first
 * use. The version and architecture come from uname, the processor count and page size from
 * sysconf. The WOW64 status is read separately, from the first bytes of a process's executable
 * under /proc.
 */
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseInternal.h"
#include "qzbase/QZSystem.h"

namespace QZ_Base::win {

namespace detail {

// The WOW64 status of a program image: a 32-bit ELF image on a 64-bit system is WOW64_ENABLED.
WOW64Status WOW64StatusOfImage(const std::string& image, bool system64) {
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return WOW64_UNKNOWN;
    unsigned char ident[5] = {};
    ssize_t n = ::read(fd, ident, sizeof ident);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof ident)) return WOW64_UNKNOWN;
    if (std::memcmp(ident, "\x7F" "ELF", 4) != 0) return WOW64_DISABLED;
    // The fifth byte of an ELF file is its class: 1 means 32-bit, 2 means 64-bit.
    return ident[4] == 1 && system64 ? WOW64_ENABLED : WOW64_DISABLED;
}

WindowsArchitecture ArchitectureOf(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return X64_ARCHITECTURE;
    if (machine == "ia64") return IA64_ARCHITECTURE;
    // Matches i386 to i686; the second character is not checked.
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return X86_ARCHITECTURE;
    if (machine == "x86") return X86_ARCHITECTURE;
    return OTHER_ARCHITECTURE;
}

}  // namespace detail

namespace {

bool System64() {
    utsname u {};
    // Without uname, the pointer size of this build decides.
    if (::uname(&u) != 0) return sizeof(void*) == 8;
    std::string m = u.machine;
    return m == "x86_64" || m == "amd64" || m == "aarch64" || m == "ia64" || m == "ppc64le" || m == "s390x" ||
           m == "riscv64";
}

std::atomic<OSInfo*> g_instance{nullptr};

}  // namespace

OSInfo::OSInfo() {
    m_wow64 = GetWOW64StatusForProcess(::getpid());
    utsname u {};
    if (::uname(&u) == 0) {
        // "6.1.0-18-amd64": major, minor and the third number as the build
        const char* p = u.release;
        char* end = nullptr;
        m_versionNumber.major = static_cast<int32_t>(std::strtol(p, &end, 10));
        // strtol leaves end behind the number it read, and parsing goes on only at a dot:
        // "6.1-rc1" gives 6 and 1 and leaves build as it was.
        if (end && *end == '.') m_versionNumber.minor = static_cast<int32_t>(std::strtol(end + 1, &end, 10));
        if (end && *end == '.') m_versionNumber.build = static_cast<int32_t>(std::strtol(end + 1, &end, 10));
        m_architecture = detail::ArchitectureOf(u.machine);
    }
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    m_processors = cpus > 0 ? static_cast<int>(cpus) : 1;
    long page = ::sysconf(_SC_PAGESIZE);
    m_allocationGranularity = page > 0 ? static_cast<size_t>(page) : 4096;
}

OSInfo* OSInfo::GetInstance() {
    OSInfo* info = g_instance.load(std::memory_order_acquire);
    if (info) return info;
    OSInfo* fresh = new OSInfo();
    // On failure the exchange loads the winner's pointer into info, which is returned below.
    // Nothing here deletes the published object, so the pointer stays usable.
    if (g_instance.compare_exchange_strong(info, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread won
    return info;
}

WOW64Status OSInfo::GetWOW64StatusForProcess(pid_t process) {
    return detail::WOW64StatusOfImage("/proc/" + std::to_string(process) + "/exe", System64());
}

}  // namespace QZ_Base::win
