// The name matcher against a plain reference over random names and patterns: "*" matches any
// run of characters (also one holding "*"), "?" any one character, every other character
// itself without regard to ASCII letter case; "*.*" matches every name.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool reference(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  // matches[i][j]: the first i characters of the name against the first j of the pattern.
  std::vector<std::vector<bool>> m(name.size() + 1, std::vector<bool>(pattern.size() + 1, false));
  m[0][0] = true;
  for (std::size_t j = 1; j <= pattern.size(); ++j) m[0][j] = m[0][j - 1] && pattern[j - 1] == '*';
  for (std::size_t i = 1; i <= name.size(); ++i)
    for (std::size_t j = 1; j <= pattern.size(); ++j) {
      const char p = pattern[j - 1];
      if (p == '*') m[i][j] = m[i][j - 1] || m[i - 1][j];
      else m[i][j] = m[i - 1][j - 1] && (p == '?' || lower(p) == lower(name[i - 1]));
    }
  return m[name.size()][pattern.size()];
}

std::string randomText(std::mt19937& rng, const std::string& alphabet, int maxLength) {
  std::string s(std::uniform_int_distribution<int>(0, maxLength)(rng), ' ');
  for (char& c : s) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return s;
}

}  // namespace

TEST(PatternFuzz, AgreesWithTheReference) {
  std::mt19937 rng(20261227);
  int mismatches = 0, matched = 0;
  for (int n = 0; n < 200000 && mismatches < 10; ++n) {
    // Few letters, so that names and patterns meet often; names may hold "*" and "?" too.
    const std::string name = randomText(rng, "aAbB.*?1", 10);
    const std::string pattern = randomText(rng, "abAB.*?1", 8);
    const bool want = reference(name, pattern);
    matched += want;
    if (plat::matchesPattern(name, pattern) != want) {
      ++mismatches;
      ADD_FAILURE() << "name \"" << name << "\" pattern \"" << pattern << "\": expected " << want;
    }
  }
  EXPECT_GT(matched, 1000);  // the random cases reach the matching side often enough to count
}
