/** @file
  CPU instruction layer of the firmware image: each primitive is the one
  x86-64 instruction it names.
**/
#include <Platform/CpuInstructions.h>

extern "C" {

UINT8 CpuPortIn8 (UINT16 Port)
{
  UINT8 Value;
  __asm__ __volatile__ ("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT16 CpuPortIn16 (UINT16 Port)
{
  UINT16 Value;
  __asm__ __volatile__ ("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT32 CpuPortIn32 (UINT16 Port)
{
  UINT32 Value;
  __asm__ __volatile__ ("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID CpuPortOut8 (UINT16 Port, UINT8 Value)
{
  __asm__ __volatile__ ("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

VOID CpuPortOut16 (UINT16 Port, UINT16 Value)
{
  __asm__ __volatile__ ("outw %w0, %w1" : : "a"(Value), "Nd"(Port));
}

VOID CpuPortOut32 (UINT16 Port, UINT32 Value)
{
  __asm__ __volatile__ ("outl %0, %w1" : : "a"(Value), "Nd"(Port));
}

//
// Device registers: volatile accesses of exactly the named width.
//
UINT8 CpuMmioLoad8 (UINTN Address)
{
  return *(volatile UINT8 *)Address;
}

UINT16 CpuMmioLoad16 (UINTN Address)
{
  return *(volatile UINT16 *)Address;
}

UINT32 CpuMmioLoad32 (UINTN Address)
{
  return *(volatile UINT32 *)Address;
}

VOID CpuMmioStore8 (UINTN Address, UINT8 Value)
{
  *(volatile UINT8 *)Address = Value;
}

VOID CpuMmioStore16 (UINTN Address, UINT16 Value)
{
  *(volatile UINT16 *)Address = Value;
}

VOID CpuMmioStore32 (UINTN Address, UINT32 Value)
{
  *(volatile UINT32 *)Address = Value;
}

VOID CpuInt3 (VOID)
{
  __asm__ __volatile__ ("int $3");
}

VOID CpuPauseHint (VOID)
{
  __asm__ __volatile__ ("pause" ::: "memory");
}

}
