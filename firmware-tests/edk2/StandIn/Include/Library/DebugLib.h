/** @file
  Stand-in for the DebugLib library class, as far as the example uses it:
  the DEBUG macro and its levels. DebugPrint (StandIn.c) formats as EDK
  II's print library does for the conversions %a, %d, %u, %x, %X, %p and
  %% with the flags 0, a width and l (64 bits), and writes whole lines to
  the scenario runner.
**/

#ifndef STAND_IN_DEBUG_LIB_H_
#define STAND_IN_DEBUG_LIB_H_

#define DEBUG_INFO   0x00000040
#define DEBUG_ERROR  0x80000000

VOID
EFIAPI
DebugPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  ...
  );

#define DEBUG(Expression)  DebugPrint Expression

#endif
