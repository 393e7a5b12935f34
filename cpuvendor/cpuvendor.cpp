#include "cpuvendor.h"

#include <stdio.h>
#include <string.h>

#include "win32.h"

char vendor[13];

void store_vendor(uint32_t ebx, uint32_t edx, uint32_t ecx) {
    const uint32_t regs[3] = {ebx, edx, ecx};
    for (int r = 0; r < 3; ++r) {
        for (int b = 0; b < 4; ++b) {
            // Byte b of register r lands at r * 4 + b: EBX 0x756E6547 becomes "Genu" in vendor[0]
            // to vendor[3]. Index 12 keeps its static zero, which ends the string for printf.
            vendor[r * 4 + b] = static_cast<char>((regs[r] >> (8 * b)) & 0xFF);
        }
    }
}

const char* arm_implementer_name(uint64_t midr) {
    static const struct {
        unsigned code;
        const char* name;
    } makers[] = {
        {0x41, "ARM"},       {0x42, "Broadcom"},  {0x43, "Cavium"},   {0x44, "DEC"},
        {0x46, "Fujitsu"},   {0x48, "HiSilicon"}, {0x49, "Infineon"}, {0x4D, "Freescale"},
        {0x4E, "NVIDIA"},    {0x50, "APM"},       {0x51, "Qualcomm"}, {0x53, "Samsung"},
        {0x56, "Marvell"},   {0x61, "Apple"},     {0x66, "Faraday"},  {0x69, "Intel"},
        {0x6D, "Microsoft"}, {0x70, "Phytium"},   {0xC0, "Ampere"},
    };
    const unsigned code = static_cast<unsigned>((midr >> 24) & 0xFF);
    for (const auto& m : makers) {
        if (m.code == code) {
            return m.name;
        }
    }
    return "unknown";
}

const char* riscv_vendor_name(uint64_t mvendorid) {
    // The JEDEC code as mvendorid holds it: the number of continuation codes (the bank less
    // one) above the last code's seven bits, its parity bit dropped.
    static const struct {
        uint64_t id;
        const char* name;
    } makers[] = {
        {0x31E, "Andes"},   // bank 7, 0x1E
        {0x489, "SiFive"},  // bank 10, 0x09
        {0x5B7, "T-Head"},  // bank 12, 0x37
    };
    for (const auto& m : makers) {
        if (m.id == mvendorid) {
            return m.name;
        }
    }
    return "unknown";
}

void query_vendor(void) {
    const processor_id id = query_processor_id(0, 0);
    if (id.source == PROCESSOR_ID_CPUID) {
        store_vendor(id.regs[1], id.regs[3], id.regs[2]);
        return;
    }
    // No CPUID here: the maker that the ARM main ID register or the RISC-V vendor id names,
    // or "unknown".
    const char* name = id.source == PROCESSOR_ID_MIDR        ? arm_implementer_name(id.midr)
                       : id.source == PROCESSOR_ID_MVENDORID ? riscv_vendor_name(id.mvendorid)
                                                             : "unknown";
    strncpy(vendor, name, 12);
}

void pause_for_enter(void) {
    int ignored = scanf("?");
    (void)ignored;
}

int cpuvendor_main(void) {
    query_vendor();
    printf("Vyrobca: %s\n", vendor);
    pause_for_enter();
    return 0;
}
