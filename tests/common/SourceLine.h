// Finds the source line an assertion report will name, from the source
// file itself, so tests need no hard-coded line numbers.
#ifndef TOLVEX_TESTS_COMMON_SOURCE_LINE_H_
#define TOLVEX_TESTS_COMMON_SOURCE_LINE_H_

#include <fstream>
#include <string>

namespace tolvex::test {

// The 1-based number of the first line of the file at Path that contains
// Text and comes after a line containing Anchor (an empty Anchor: from the
// first line on); 0 when there is none.
inline unsigned SourceLineAfter (const std::string &Path, const std::string &Anchor, const std::string &Text)
{
  std::ifstream Source (Path);
  std::string   Line;
  unsigned      Number = 0;
  bool          Found = Anchor.empty ();
  while (std::getline (Source, Line)) {
    ++Number;
    if (!Found && Line.find (Anchor) != std::string::npos) {
      Found = true;
    } else if (Found && Line.find (Text) != std::string::npos) {
      return Number;
    }
  }
  return 0;
}

}  // namespace tolvex::test

#endif
