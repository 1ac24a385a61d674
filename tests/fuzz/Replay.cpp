// Runs a fuzz target's harness over saved inputs, without libFuzzer: each
// argument is an input file or a folder of them (taken in name order). The
// host presets use it to replay the seed corpus as a regression test (and
// under valgrind), and scripts/fuzz to measure what a corpus covers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int *Argc, char ***Argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size);

namespace {

bool Replay (const std::filesystem::path &File)
{
  std::ifstream Stream (File, std::ios::binary);
  if (!Stream) {
    std::fprintf (stderr, "replay: cannot read %s\n", File.c_str ());
    return false;
  }
  const std::vector<uint8_t> Bytes ((std::istreambuf_iterator<char> (Stream)), std::istreambuf_iterator<char> ());
  // An exact-size copy, as libFuzzer hands it over, so a read past the
  // input's end is an error under the sanitizers and valgrind.
  std::vector<uint8_t> Input (Bytes);
  LLVMFuzzerTestOneInput (Input.empty () ? nullptr : Input.data (), Input.size ());
  return true;
}

} // namespace

int main (int Argc, char **Argv)
{
  LLVMFuzzerInitialize (&Argc, &Argv);

  size_t Count = 0;
  for (int Index = 1; Index < Argc; Index++) {
    const std::filesystem::path        Argument (Argv[Index]);
    std::vector<std::filesystem::path> Files;
    if (std::filesystem::is_directory (Argument)) {
      for (const auto &Entry : std::filesystem::directory_iterator (Argument)) {
        if (Entry.is_regular_file ()) {
          Files.push_back (Entry.path ());
        }
      }
      std::sort (Files.begin (), Files.end ());
    } else {
      Files.push_back (Argument);
    }
    for (const auto &File : Files) {
      if (!Replay (File)) {
        return 1;
      }
      Count++;
    }
  }
  if (Count == 0) {
    std::fprintf (stderr, "replay: no inputs\n");
    return 1;
  }
  std::printf ("replayed %zu inputs\n", Count);
  return 0;
}
