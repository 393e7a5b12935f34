// The fake's system operations: scripted clock, process id, version and processor; Sleep only
// records.
#include <map>
#include <utility>

#include "fake.h"

namespace fake {
DWORD tick_count = 0;
DWORD process_id = 0;
DWORD platform_id = VER_PLATFORM_WIN32_NT;
bool version_fails = false;
int processor_source = PROCESSOR_ID_CPUID;
uint64_t processor_midr = 0;
uint64_t processor_mvendorid = 0;

namespace {
struct cpuid_answer {
    uint32_t regs[4];
};
std::map<std::pair<uint32_t, uint32_t>, cpuid_answer> cpuid_leaves;
}  // namespace

void script_cpuid_leaf(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx,
                       uint32_t edx) {
    // Leaf and subleaf together form the key, and scripting the same pair again replaces the
    // earlier answer.
    cpuid_leaves[{leaf, subleaf}] = cpuid_answer{{eax, ebx, ecx, edx}};
}

void clear_system() {
    tick_count = 0;
    process_id = 0;
    platform_id = VER_PLATFORM_WIN32_NT;
    version_fails = false;
    processor_source = PROCESSOR_ID_CPUID;
    processor_midr = 0;
    processor_mvendorid = 0;
    cpuid_leaves.clear();
}
}  // namespace fake

extern "C" processor_id query_processor_id(uint32_t leaf, uint32_t subleaf) {
    fake::record("query_processor_id",
                 {static_cast<long long>(leaf), static_cast<long long>(subleaf)});
    processor_id id = {fake::processor_source, {0, 0, 0, 0}, 0, 0};
    if (fake::processor_source == PROCESSOR_ID_CPUID) {
        auto it = fake::cpuid_leaves.find({leaf, subleaf});
        if (it != fake::cpuid_leaves.end()) {
            for (int i = 0; i < 4; ++i) {
                id.regs[i] = it->second.regs[i];
            }
        }
    } else if (fake::processor_source == PROCESSOR_ID_MIDR) {
        id.midr = fake::processor_midr;
    } else if (fake::processor_source == PROCESSOR_ID_MVENDORID) {
        id.mvendorid = fake::processor_mvendorid;
    }
    return id;
}

extern "C" void WINAPI Sleep(DWORD ms) {
    // Returns at once and leaves tick_count alone, so a loop waiting for time to pass needs the
    // test to move the clock.
    fake::record("Sleep", {static_cast<long long>(ms)});
}

extern "C" DWORD WINAPI GetTickCount(void) {
    fake::record("GetTickCount");
    return fake::tick_count;
}

extern "C" DWORD WINAPI GetCurrentProcessId(void) {
    fake::record("GetCurrentProcessId");
    return fake::process_id;
}

extern "C" BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    fake::record("GetVersionExA", {static_cast<long long>(info->dwOSVersionInfoSize)});
    // On failure the caller's structure is left as it was; info must still be valid, since its
    // size was logged.
    if (fake::version_fails) {
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 19045;
    info->dwPlatformId = fake::platform_id;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE h) {
    fake::record("CloseHandle", {static_cast<long long>(reinterpret_cast<intptr_t>(h))});
    // Null and INVALID_HANDLE_VALUE fail by default. Other values succeed, even when closed twice,
    // because open handles are not tracked.
    long long fallback = h == INVALID_HANDLE_VALUE || h == nullptr ? FALSE : TRUE;
    return static_cast<BOOL>(fake::next_result("CloseHandle", fallback));
}

namespace {
// Holds whatever SetLastError stored last; a failing fake call does not set it, and neither
// accessor is logged.
DWORD last_error = 0;
}
extern "C" DWORD WINAPI GetLastError(void) {
    return last_error;
}
extern "C" void WINAPI SetLastError(DWORD code) {
    last_error = code;
}
