/*
 * Gives each running test its own temporary file names, and reads and writes whole files as bytes.
 */
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

std::string testFileName(const std::string& suffix)
{
  // A parameterised test's name holds a "/".
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // For example, test "Case/2" in process 123 with suffix ".bin" becomes the temporary folder
  // followed by "Case_2_123.bin".
  return testing::TempDir() + name + "_" + std::to_string(getpid()) + suffix;
}

std::vector<uint8_t> readFileBytes(const std::string& name)
{
  std::ifstream in(name, std::ios::binary);
  // A file that cannot be opened yields an empty vector, since the failed stream reads nothing.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& name, const std::vector<uint8_t>& bytes)
{
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
