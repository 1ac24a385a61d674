// Figures in a form scripts/bench collects into one table: a benchmark run
// with --figures prints, instead of its report for a reader, one line per
// figure,
//   FIGURE <tab> id <tab> value <tab> reference <tab> kind <tab> label
// where the reference is the figure's floor (the least the behaviour can
// cost, or the count its prescribed sequence makes), its peer (another
// implementation doing the same work) or its budget, as kind says; and
// lines of detail for the report below the table,
//   DETAIL <tab> group <tab> name <tab> value
#ifndef TOLVEX_TESTS_BENCH_FIGURES_H_
#define TOLVEX_TESTS_BENCH_FIGURES_H_

#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

enum class Reference { Floor, Peer, Budget };

inline bool FiguresWanted (int argc, char **argv)
{
  for (int Index = 1; Index < argc; ++Index) {
    if (std::strcmp (argv[Index], "--figures") == 0) {
      return true;
    }
  }
  return false;
}

inline void Figure (const std::string &Id, double Value, double ReferenceValue, Reference Kind,
                    const std::string &Label)
{
  const char *Kinds[] = {"floor", "peer", "budget"};
  std::printf ("FIGURE\t%s\t%.6g\t%.6g\t%s\t%s\n", Id.c_str (), Value, ReferenceValue, Kinds[static_cast<int> (Kind)],
               Label.c_str ());
}

inline void Detail (const std::string &Group, const std::string &Name, double Value)
{
  std::printf ("DETAIL\t%s\t%s\t%.6g\n", Group.c_str (), Name.c_str (), Value);
}

} // namespace bench

#endif
