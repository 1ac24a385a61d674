/** @file
  Build settings of the host machine's probe image: it reads none.
**/
#ifndef PROBE_IMAGE_AUTOGEN_PCD_H_
#define PROBE_IMAGE_AUTOGEN_PCD_H_

#endif
