/** @file
  DebugLib: debug messages and assertions.

  The call-site gates live in the macros: a message or check filtered out
  by the build's property mask or fixed level never enters DebugPrint or
  DebugAssert, and its arguments are not evaluated.
**/
#ifndef DEBUG_LIB_H_
#define DEBUG_LIB_H_

#include <Uefi/UefiBaseType.h>

//
// Debug print error levels: a message reaches a sink when its level
// shares a bit with that sink's mask.
//
#define DEBUG_INIT      0x00000001
#define DEBUG_WARN      0x00000002
#define DEBUG_LOAD      0x00000004
#define DEBUG_FS        0x00000008
#define DEBUG_POOL      0x00000010
#define DEBUG_PAGE      0x00000020
#define DEBUG_INFO      0x00000040
#define DEBUG_DISPATCH  0x00000080
#define DEBUG_VARIABLE  0x00000100
#define DEBUG_BM        0x00000400
#define DEBUG_BLKIO     0x00001000
#define DEBUG_NET       0x00004000
#define DEBUG_UNDI      0x00010000
#define DEBUG_LOADFILE  0x00020000
#define DEBUG_EVENT     0x00080000
#define DEBUG_GCD       0x00100000
#define DEBUG_CACHE     0x00200000
#define DEBUG_VERBOSE   0x00400000
#define DEBUG_ERROR     0x80000000

//
// Bits of PcdDebugPropertyMask.
//
#define DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED       0x01
#define DEBUG_PROPERTY_DEBUG_PRINT_ENABLED        0x02
#define DEBUG_PROPERTY_DEBUG_CODE_ENABLED         0x04
#define DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED       0x08
#define DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED  0x10
#define DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED    0x20

extern "C" {

VOID EFIAPI DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...);
VOID EFIAPI DebugVPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, IN VA_LIST VaListMarker);
VOID EFIAPI DebugBPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, IN BASE_LIST BaseListMarker);
VOID EFIAPI DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);
BOOLEAN EFIAPI DebugAssertEnabled (VOID);
BOOLEAN EFIAPI DebugPrintEnabled (VOID);
BOOLEAN EFIAPI DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel);

}

//
// File names in assertion reports are base names: no build-machine path
// reaches the image.
//
#define _ASSERT(Expression)  DebugAssert (__FILE_NAME__, __LINE__, #Expression)

//
// One more expansion step, so that a status check reports its expression
// with the status macros expanded: "!(((INTN)(RETURN_STATUS)(Status)) < 0)".
//
#define _ASSERT_EXPANDED(Expression)  _ASSERT (Expression)

#define ASSERT(Expression)        \
  do {                            \
    if (DebugAssertEnabled ()) {  \
      if (!(Expression)) {        \
        _ASSERT (Expression);     \
      }                           \
    }                             \
  } while (FALSE)

#define _DEBUG_PRINT(PrintLevel, ...)              \
  do {                                             \
    if (DebugPrintLevelEnabled (PrintLevel)) {     \
      DebugPrint (PrintLevel, ##__VA_ARGS__);      \
    }                                              \
  } while (FALSE)

#define _DEBUG(Expression)  _DEBUG_PRINT Expression

#define DEBUG(Expression)        \
  do {                           \
    if (DebugPrintEnabled ()) {  \
      _DEBUG (Expression);       \
    }                            \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                                        \
  do {                                                                           \
    if (DebugAssertEnabled ()) {                                                 \
      if (EFI_ERROR (StatusParameter)) {                                         \
        DEBUG ((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", StatusParameter)); \
        _ASSERT_EXPANDED (!EFI_ERROR (StatusParameter));                             \
      }                                                                          \
    }                                                                            \
  } while (FALSE)

#define ASSERT_RETURN_ERROR(StatusParameter)                                     \
  do {                                                                           \
    if (DebugAssertEnabled ()) {                                                 \
      if (RETURN_ERROR (StatusParameter)) {                                      \
        DEBUG ((DEBUG_ERROR, "\nASSERT_RETURN_ERROR (Status = %r)\n", StatusParameter)); \
        _ASSERT_EXPANDED (!RETURN_ERROR (StatusParameter));                             \
      }                                                                          \
    }                                                                            \
  } while (FALSE)

#endif
