#pragma once
// Test support: files of the running test. Tests run in parallel processes,
// so each names its files after itself and its process.

#include <cstdint>
#include <string>
#include <vector>

// A file in the test's temporary folder named after the running test, the
// process and the suffix.
std::string testFileName(const std::string& suffix);
std::vector<uint8_t> readFileBytes(const std::string& name);
void                 writeFileBytes(const std::string& name, const std::vector<uint8_t>& bytes);
