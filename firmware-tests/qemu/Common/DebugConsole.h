/** @file
  Trace output of the QEMU fixtures on the debug console (QEMU's
  isa-debugcon at port 0x402): plain text and numbers, one port write per
  character, so a fixture needs no print library.
**/
#ifndef FIXTURE_DEBUG_CONSOLE_H_
#define FIXTURE_DEBUG_CONSOLE_H_

#include <Uefi.h>
#include <Platform/CpuInstructions.h>

namespace fixture {

constexpr UINT16 DEBUGCON_PORT = 0x402;

inline void TraceText (const char *Text)
{
  while (*Text != '\0') {
    CpuPortOut8 (DEBUGCON_PORT, (UINT8)*Text++);
  }
}

// Value in Radix (10 or 16, lowercase digits), most significant digit first.
inline void TraceNumber (UINT64 Value, UINT32 Radix)
{
  char  Digits[20];
  UINTN Count = 0;
  do {
    Digits[Count++] = "0123456789abcdef"[Value % Radix];
    Value /= Radix;
  } while (Value != 0);
  while (Count != 0) {
    CpuPortOut8 (DEBUGCON_PORT, (UINT8)Digits[--Count]);
  }
}

inline void TraceHex (UINT64 Value) { TraceNumber (Value, 16); }
inline void TraceDecimal (UINT64 Value) { TraceNumber (Value, 10); }

}  // namespace fixture

#endif
