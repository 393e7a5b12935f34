// The processor vendor report: the vendor identification string, printed on one line.
#ifndef CPUVENDOR_H
#define CPUVENDOR_H

#include <stdint.h>

// 12 characters of the vendor string and a zero that nothing writes.
extern char vendor[13];

// Lays the three registers of CPUID leaf 0 into `vendor`: EBX, EDX, ECX, low byte first.
void store_vendor(uint32_t ebx, uint32_t edx, uint32_t ecx);
// Asks the processor (CPUID leaf 0) and stores its answer; elsewhere, the maker that the ARM
// main ID register or the RISC-V vendor id names, or "unknown".
void query_vendor(void);
// The maker named by the implementer field (bits 31..24) of an ARM main ID register.
const char* arm_implementer_name(uint64_t midr);
// The maker named by a RISC-V JEDEC vendor id (mvendorid), or "unknown" (0: none given).
const char* riscv_vendor_name(uint64_t mvendorid);
// One formatted read with the format "?": waits for a line at a console, returns at its end.
void pause_for_enter(void);
// The whole program: query, one line of output, the wait; returns the exit status 0.
int cpuvendor_main(void);

#endif
