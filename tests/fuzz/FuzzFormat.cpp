// Any format string and any buffer size: the print library writes at most
// size - 1 characters and a NUL inside the buffer (an exact-size heap
// block), returns the length of what it wrote, and finishes.
//
// Input: byte 0 is the buffer size; the rest is the format. Every argument
// slot holds the address of a small block that is valid as an ASCII
// string, a UCS-2 string and a GUID, so any conversion may read its
// argument; a format names at most three arguments per character, and
// there are more slots than that.
#include <Board.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using BSPrint = UINTN EFIAPI (CHAR8 *, UINTN, const CHAR8 *, BASE_LIST);

tolvex::test::Board *gBoard;
BSPrint             *gAsciiBSPrint;

constexpr size_t kMaxFormat = 64;
alignas (8) UINT8 gArgument[32] = { 'a', 0, 'b', 0, 0, 0 };
UINTN gSlots[3 * kMaxFormat + 8];

[[noreturn]] void Fail (const char *What)
{
  std::fprintf (stderr, "FuzzFormat: %s\n", What);
  std::abort ();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize (int *, char ***)
{
  gBoard        = new tolvex::test::Board;
  gAsciiBSPrint = gBoard->LoadImage ().Get<BSPrint> ("AsciiBSPrint");
  if (gAsciiBSPrint == nullptr) {
    Fail ("AsciiBSPrint not exported");
  }
  for (auto &Slot : gSlots) {
    Slot = reinterpret_cast<UINTN> (gArgument);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size == 0) {
    return 0;
  }

  const UINTN BufferSize = Data[0];
  std::string Format (reinterpret_cast<const char *> (Data + 1), std::min (Size - 1, kMaxFormat));
  Format = Format.c_str ();   // up to the first NUL

  CHAR8 *Buffer = static_cast<CHAR8 *> (std::malloc (BufferSize == 0 ? 1 : BufferSize));
  UINTN  Count  = gAsciiBSPrint (BufferSize == 0 ? nullptr : Buffer, BufferSize, Format.c_str (), gSlots);

  if (BufferSize == 0) {
    if (Count != 0) {
      Fail ("a zero-size buffer reported characters");
    }
  } else {
    if (Count >= BufferSize) {
      Fail ("count not below the buffer size");
    }
    if (std::strlen (Buffer) != Count) {
      Fail ("count differs from the string written");
    }
  }

  std::free (Buffer);
  return 0;
}
