/** @file
  Build settings. Each image is built with one settings header,
  AutoGenPcd.h, which the build generates from the image's board files
  (cmake/BoardSettings.py) and puts on that image's include path; it defines
  _PCD_GET_<Name> for every setting the image's sources read. A setting
  that is kept in writable data expands to its module variable.
**/
#ifndef PCD_LIB_H_
#define PCD_LIB_H_

#include <Uefi/UefiBaseType.h>
#include <AutoGenPcd.h>

#define FixedPcdGet8(TokenName)     _PCD_GET_##TokenName
#define FixedPcdGet16(TokenName)    _PCD_GET_##TokenName
#define FixedPcdGet32(TokenName)    _PCD_GET_##TokenName
#define FixedPcdGet64(TokenName)    _PCD_GET_##TokenName
#define FixedPcdGetBool(TokenName)  _PCD_GET_##TokenName
#define FixedPcdGetPtr(TokenName)   ((VOID *)_PCD_GET_##TokenName)
#define PcdGet8(TokenName)          _PCD_GET_##TokenName
#define PcdGet16(TokenName)         _PCD_GET_##TokenName
#define PcdGet32(TokenName)         _PCD_GET_##TokenName
#define PcdGet64(TokenName)         _PCD_GET_##TokenName
#define PcdGetBool(TokenName)       _PCD_GET_##TokenName
#define PcdGetPtr(TokenName)        ((VOID *)_PCD_GET_##TokenName)

#endif
